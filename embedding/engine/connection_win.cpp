// The bridge connection over Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iostream>
#include <limits>

#include "connection.h"

namespace engine {
namespace {

std::string SocketError() { return "Winsock error " + std::to_string(WSAGetLastError()); }

int ChunkSize(size_t size) {
  return static_cast<int>(std::min<size_t>(size, std::numeric_limits<int>::max()));
}

}  // namespace

std::unique_ptr<Connection> Connection::Open(const std::string& address) {
  std::string host, port;
  if (!SplitAddress(address, &host, &port)) return nullptr;
  // Each connection holds one reference on Winsock; the destructor gives it back.
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    std::cerr << "Cannot start Winsock for the bridge" << std::endl;
    return nullptr;
  }
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    std::cerr << "Bridge address " << address << " is not a numeric host and port" << std::endl;
    WSACleanup();
    return nullptr;
  }
  SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  int result = s == INVALID_SOCKET
                   ? SOCKET_ERROR
                   : connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen));
  freeaddrinfo(found);
  if (result != 0) {
    std::cerr << "Cannot connect the bridge to " << address << ": " << SocketError() << std::endl;
    if (s != INVALID_SOCKET) closesocket(s);
    WSACleanup();
    return nullptr;
  }
  BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
  return std::unique_ptr<Connection>(new Connection(static_cast<intptr_t>(s)));
}

Connection::~Connection() {
  std::lock_guard<std::mutex> lock(write_mutex_);
  if (!socket_closed_) closesocket(static_cast<SOCKET>(socket_));
  WSACleanup();
}

long Connection::ReceiveSome(char* buffer, size_t size) {
  return recv(static_cast<SOCKET>(socket_), buffer, ChunkSize(size), 0);
}

long Connection::SendSome(const char* data, size_t size) {
  if (socket_closed_) return -1;  // the caller holds write_mutex_
  return send(static_cast<SOCKET>(socket_), data, ChunkSize(size), 0);
}

// Winsock's shutdown leaves a receive blocked in another thread waiting; closing the socket ends it
// with an error. Writers hold the same lock, so none is inside send meanwhile.
void Connection::Shutdown() {
  std::lock_guard<std::mutex> lock(write_mutex_);
  if (socket_closed_) return;
  shutdown(static_cast<SOCKET>(socket_), SD_BOTH);
  closesocket(static_cast<SOCKET>(socket_));
  socket_closed_ = true;
}

}  // namespace engine
