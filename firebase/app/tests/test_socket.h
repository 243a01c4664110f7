// Loopback TCP for the test HTTP server: POSIX sockets on Linux, Winsock on Windows
// (test_socket_posix.cpp / test_socket_win.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace firebase_test {
namespace test_socket {

using Handle = intptr_t;
constexpr Handle kInvalid = -1;

// A listening socket on 127.0.0.1 at a free port, which `port` receives; kInvalid on failure.
Handle ListenOnLoopback(int* port);
// The next waiting connection (with Nagle's delay off), or kInvalid.
Handle Accept(Handle listener);
// Whether the socket becomes readable (data, a connection or the peer's end) within the time.
bool WaitReadable(Handle socket, int milliseconds);
// One receive or send: the byte count, 0 at the end of the stream, negative on an error. A send
// to a peer that has gone fails instead of raising a signal.
long Receive(Handle socket, char* buffer, size_t size);
long Send(Handle socket, const char* data, size_t size);
// Ends both directions, waking a thread that waits on the socket; Close releases it.
void Shutdown(Handle socket);
void Close(Handle socket);

// The UTC calendar time of `time`, from any thread.
std::tm UtcTime(std::time_t time);

}  // namespace test_socket
}  // namespace firebase_test
