// A local stand-in of the Remote Config service for tests and the demo, on 127.0.0.1 at a port the
// system picks. It answers every fetch ("POST /v1/projects/<project>/namespaces/<ns>:fetch?key=…")
// as the behaviour set last tells it: a state with entries, another status, a body of its own,
// a delay, a connection dropped, or no answer until the service stops. Other requests get 404.
// While it holds, every fetch is read and recorded but answered only when it is released (then
// as the behaviour set by that time says), or once kHoldLimit has passed, so that nothing waits
// for ever. Every request is recorded. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http_test_server.h"

namespace quillamore_tools {

class LocalRemoteConfigService {
 public:
  struct Behaviour {
    int status = 200;
    std::string state = "UPDATE";
    std::string entries_json = "{}";  // the JSON value sent as "entries"; empty: no member
    std::string body;                 // when not empty, sent instead of the JSON above
    int delay_ms = 0;                 // before answering
    bool hang = false;                // answer only when the service stops
    bool drop = false;                // close the connection without an answer
  };
  using Request = firebase_test::HttpTestServer::Received;
  static constexpr std::chrono::seconds kHoldLimit{60};

  LocalRemoteConfigService();
  ~LocalRemoteConfigService();

  int port() const { return server_->port(); }
  // "http://127.0.0.1:PORT": the value of QUILLAMORE_REMOTE_CONFIG_BASE that reaches it.
  std::string base_url() const;

  void Set(const Behaviour& behaviour);
  std::vector<Request> requests() const;

  // From now on every fetch that comes is held.
  void Hold();
  // Stops holding and answers every fetch held so far.
  void Release();
  // Waits until `count` fetches are held at once; false when `limit` passes first.
  bool WaitUntilHeld(int count, std::chrono::milliseconds limit);
  int held() const;

 private:
  firebase_test::HttpTestServer::Reply Answer(const Request& request);

  mutable std::mutex mutex_;
  std::condition_variable held_changed_;
  Behaviour behaviour_;    // guarded by mutex_
  bool holding_ = false;   // guarded by mutex_
  int held_ = 0;           // guarded by mutex_
  uint64_t releases_ = 0;  // guarded by mutex_; a held fetch waits for it to change
  bool stopping_ = false;  // guarded by mutex_
  std::unique_ptr<firebase_test::HttpTestServer> server_;
};

}  // namespace quillamore_tools
