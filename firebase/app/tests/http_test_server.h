// A small HTTP/1.1 server for tests, on 127.0.0.1 only. Each request is answered by a handler
// that chooses the status, headers, body (plain or chunked), a delay, or a dropped connection;
// every request is recorded. Connections stay open between requests (keep-alive). Destruction
// stops the server and ends every connection; an idle connection is closed after 30 seconds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace firebase_test {

class HttpTestServer {
 public:
  struct Received {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;                                          // de-chunked
    // The first value of a header, compared without regard to case; empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
  };
  struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool date_header = true;  // a "Date" header with the current time
    bool chunked = false;     // the body in chunked transfer encoding
    int delay_ms = 0;         // before answering
    bool drop = false;        // close the connection without answering
    bool close = false;       // close the connection after answering, without saying so first
    bool cut_off = false;     // send half the body under the full length, then close
  };
  using Handler = std::function<Reply(const Received&)>;

  // The default handler answers 200 with the body "{}".
  HttpTestServer();
  explicit HttpTestServer(Handler handler);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  void SetHandler(Handler handler);
  int port() const { return port_; }
  std::string Url(const std::string& path = "/") const;
  std::vector<Received> received() const;
  // Connections accepted so far.
  int connections_accepted() const;

 private:
  void AcceptLoop();
  void Serve(intptr_t connection);
  bool Wait(int milliseconds);  // false when stopping

  intptr_t listener_ = -1;  // a test_socket handle
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stop_signal_;
  Handler handler_;                    // guarded by mutex_
  std::vector<Received> received_;     // guarded by mutex_
  int connections_accepted_ = 0;       // guarded by mutex_
  std::vector<intptr_t> connections_;  // guarded by mutex_
  std::vector<std::thread> workers_;   // guarded by mutex_
  std::thread acceptor_;
};

}  // namespace firebase_test
