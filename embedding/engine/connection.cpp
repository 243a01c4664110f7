/*
 * Turns the byte stream into lines and writes whole texts, on top of the per-platform ReceiveSome
 * and SendSome. Bytes received past a newline wait in pending_ for the next ReadLine.
 */
#include "connection.h"

#include <iostream>

namespace engine {

bool Connection::SplitAddress(const std::string& address, std::string* host, std::string* port) {
  // The last colon, so "::1:8080" splits into "::1" and "8080".
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) {
    std::cerr << "Bridge address must be HOST:PORT, got " << address << std::endl;
    return false;
  }
  *host = address.substr(0, colon);
  *port = address.substr(colon + 1);
  return true;
}

bool Connection::ReadLine(std::string* line) {
  for (;;) {
    size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      line->assign(pending_, 0, newline);
      pending_.erase(0, newline + 1);
      return true;
    }
    // Reached only without a newline in pending_, so an endless line cannot grow it without bound.
    if (pending_.size() > kMaxLine) {
      std::cerr << "Bridge line longer than " << kMaxLine << " bytes; closing" << std::endl;
      return false;
    }
    char buffer[65536];
    long n = ReceiveSome(buffer, sizeof(buffer));
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

bool Connection::Write(const std::string& text) {
  // Held across the loop, since a text may take several sends and another thread's bytes must not
  // land between them.
  std::lock_guard<std::mutex> lock(write_mutex_);
  size_t sent = 0;
  while (sent < text.size()) {
    long n = SendSome(text.data() + sent, text.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace engine
