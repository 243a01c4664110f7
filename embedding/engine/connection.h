// The bridge's TCP connection to the Dart-side driver on loopback.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace engine {

class Connection {
 public:
  // Connects to "HOST:PORT"; null (with the reason on standard error) when that fails.
  static std::unique_ptr<Connection> Open(const std::string& address);
  ~Connection();

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Blocks for the next newline-terminated line (without the newline). False at the end of the
  // stream, on an error, after Shutdown, or for a line longer than kMaxLine.
  bool ReadLine(std::string* line);

  // Writes all of `text`; any thread. False once the connection is broken.
  bool Write(const std::string& text);

  // Ends both directions; a blocked ReadLine returns false.
  void Shutdown();

  static constexpr size_t kMaxLine = 256u << 20;

 private:
  explicit Connection(intptr_t socket) : socket_(socket) {}

  // Splits "HOST:PORT" at its last colon; false (with the reason on standard error) without one.
  static bool SplitAddress(const std::string& address, std::string* host, std::string* port);

  // One receive or send on the socket, retried when a signal interrupts it: the byte count, 0 at
  // the end of the stream, negative on an error.
  long ReceiveSome(char* buffer, size_t size);
  long SendSome(const char* data, size_t size);

  intptr_t socket_;
  std::string pending_;  // read but not yet returned; reader thread only
  std::mutex write_mutex_;
  // Closed by Shutdown, on systems where only closing wakes a blocked receive; guarded by
  // write_mutex_.
  bool socket_closed_ = false;
};

}  // namespace engine
