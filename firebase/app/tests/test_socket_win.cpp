/*
 * Does the same loopback TCP work through Winsock, where a socket is a SOCKET rather than an int
 * and is cast to and from Handle. The library has to be started before the first socket is made,
 * which ListenOnLoopback sees to; the other socket functions take handles that already exist and
 * do not start it themselves.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#include "test_socket.h"

namespace firebase_test {
namespace test_socket {
namespace {

// Winsock is started once for the test process and left running until it ends.
bool StartWinsock() {
  // The static's initializer runs once even with several threads calling, and a failed start is
  // remembered, not retried.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Winsock takes lengths as int. A larger size is cut to INT_MAX, so one call may move less than
// was asked and the caller goes by the returned count.
int ChunkSize(size_t size) { return static_cast<int>(std::min<size_t>(size, INT_MAX)); }

}  // namespace

Handle ListenOnLoopback(int* port) {
  if (!StartWinsock()) return kInvalid;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener == INVALID_SOCKET) return kInvalid;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    closesocket(listener);
    return kInvalid;
  }
  *port = ntohs(address.sin_port);
  return static_cast<Handle>(listener);
}

Handle Accept(Handle listener) {
  SOCKET connection = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (connection == INVALID_SOCKET) return kInvalid;
  BOOL on = TRUE;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
  return static_cast<Handle>(connection);
}

bool WaitReadable(Handle socket, int milliseconds) {
  WSAPOLLFD pfd = {static_cast<SOCKET>(socket), POLLRDNORM, 0};
  return WSAPoll(&pfd, 1, milliseconds) > 0;
}

long Receive(Handle socket, char* buffer, size_t size) {
  return recv(static_cast<SOCKET>(socket), buffer, ChunkSize(size), 0);
}

long Send(Handle socket, const char* data, size_t size) {
  return send(static_cast<SOCKET>(socket), data, ChunkSize(size), 0);
}

void Shutdown(Handle socket) { shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

void Close(Handle socket) { closesocket(static_cast<SOCKET>(socket)); }

std::tm UtcTime(std::time_t time) {
  std::tm utc = {};
  // The Windows gmtime_s takes the result first, the reverse of gmtime_r.
  gmtime_s(&utc, &time);
  return utc;
}

}  // namespace test_socket
}  // namespace firebase_test
