/*
 * Carries the test server's loopback TCP over POSIX sockets. Descriptors travel as Handle values
 * and are cast back to int at each call; nothing else is kept between calls, so the caller owns a
 * handle until it passes it to Close. WaitReadable puts a time limit on the wait that Accept or
 * Receive would otherwise spend blocked.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "test_socket.h"

namespace firebase_test {
namespace test_socket {

Handle ListenOnLoopback(int* port) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return kInvalid;
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The zeroed address asks for port 0, so bind picks a free port and getsockname, which must
  // follow it, reads the choice back.
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listener);
    return kInvalid;
  }
  *port = ntohs(address.sin_port);
  return listener;
}

Handle Accept(Handle listener) {
  int connection = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return kInvalid;
  int on = 1;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return connection;
}

bool WaitReadable(Handle socket, int milliseconds) {
  pollfd pfd = {static_cast<int>(socket), POLLIN, 0};
  // A timeout (0) and an error (-1) both give false.
  return poll(&pfd, 1, milliseconds) > 0;
}

long Receive(Handle socket, char* buffer, size_t size) {
  return static_cast<long>(recv(static_cast<int>(socket), buffer, size, 0));
}

long Send(Handle socket, const char* data, size_t size) {
  return static_cast<long>(send(static_cast<int>(socket), data, size, MSG_NOSIGNAL));
}

void Shutdown(Handle socket) { shutdown(static_cast<int>(socket), SHUT_RDWR); }

void Close(Handle socket) { close(static_cast<int>(socket)); }

std::tm UtcTime(std::time_t time) {
  std::tm utc = {};
  gmtime_r(&time, &utc);
  return utc;
}

}  // namespace test_socket
}  // namespace firebase_test
