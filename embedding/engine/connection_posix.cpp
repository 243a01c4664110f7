/*
 * Implements the connection over POSIX sockets. Open resolves a numeric address and connects;
 * Shutdown ends the traffic but keeps the descriptor, which the destructor closes.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "connection.h"

namespace engine {

std::unique_ptr<Connection> Connection::Open(const std::string& address) {
  std::string host, port;
  if (!SplitAddress(address, &host, &port)) return nullptr;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    std::cerr << "Bridge address " << address << " is not a numeric host and port" << std::endl;
    return nullptr;
  }
  // Close-on-exec keeps the socket from leaking into programs this process starts.
  int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  int result = fd < 0 ? -1 : connect(fd, found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  if (result != 0) {
    std::cerr << "Cannot connect the bridge to " << address << ": " << std::strerror(errno)
              << std::endl;
    if (fd >= 0) close(fd);
    return nullptr;
  }
  int on = 1;
  // Sends small lines at once instead of holding them back to merge with later ones.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return std::unique_ptr<Connection>(new Connection(fd));
}

Connection::~Connection() { close(static_cast<int>(socket_)); }

long Connection::ReceiveSome(char* buffer, size_t size) {
  for (;;) {
    ssize_t n = recv(static_cast<int>(socket_), buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

long Connection::SendSome(const char* data, size_t size) {
  for (;;) {
    // Without MSG_NOSIGNAL, writing after the driver has gone would raise SIGPIPE, which by
    // default ends the process; this way send returns an error.
    ssize_t n = send(static_cast<int>(socket_), data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

// Wakes a blocked recv. The descriptor stays open, so its number cannot be reused while the reader
// still holds it.
void Connection::Shutdown() { shutdown(static_cast<int>(socket_), SHUT_RDWR); }

}  // namespace engine
