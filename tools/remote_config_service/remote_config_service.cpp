/*
 * Turns each HTTP request into a reply through Answer, which the server calls back. Tests steer it
 * from other threads: Set swaps the behaviour, Hold and Release park and free fetches. All this
 * state sits under mutex_, and one condition variable serves both the parked fetches and
 * WaitUntilHeld.
 */
#include "remote_config_service.h"

#include <regex>

namespace quillamore_tools {

LocalRemoteConfigService::LocalRemoteConfigService()
    : server_(std::make_unique<firebase_test::HttpTestServer>(
          [this](const Request& request) { return Answer(request); })) {}

LocalRemoteConfigService::~LocalRemoteConfigService() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  held_changed_.notify_all();  // held fetches end before the server waits for its connections
  server_.reset();
}

std::string LocalRemoteConfigService::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

void LocalRemoteConfigService::Set(const Behaviour& behaviour) {
  std::lock_guard<std::mutex> lock(mutex_);
  behaviour_ = behaviour;
}

std::vector<LocalRemoteConfigService::Request> LocalRemoteConfigService::requests() const {
  return server_->received();
}

void LocalRemoteConfigService::Hold() {
  std::lock_guard<std::mutex> lock(mutex_);
  holding_ = true;
}

void LocalRemoteConfigService::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
    // A count, not holding_, frees the fetches: if Hold follows at once, a waiter that wakes late
    // still sees 0 become 1 and leaves.
    ++releases_;
  }
  held_changed_.notify_all();
}

bool LocalRemoteConfigService::WaitUntilHeld(int count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Wakes are shared with Release, so the predicate rechecks held_; a count of 0 succeeds at once.
  return held_changed_.wait_for(lock, limit, [&] { return held_ >= count; });
}

int LocalRemoteConfigService::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

firebase_test::HttpTestServer::Reply LocalRemoteConfigService::Answer(const Request& request) {
  static const std::regex kFetchPath(R"(/v1/projects/[^/]+/namespaces/[^/:]+:fetch\?key=.*)");
  firebase_test::HttpTestServer::Reply reply;
  reply.headers.emplace_back("Content-Type", "application/json");
  if (request.method != "POST" || !std::regex_match(request.path, kFetchPath)) {
    reply.status = 404;
    reply.body = R"({"error": {"code": 404, "message": "not found"}})";
    return reply;
  }
  Behaviour behaviour;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (holding_) {
      ++held_;
      held_changed_.notify_all();
      uint64_t releases = releases_;
      // Waiting gives up mutex_, so Set, Release and further fetches can proceed meanwhile.
      held_changed_.wait_for(lock, kHoldLimit, [&] { return releases_ != releases || stopping_; });
      --held_;
    }
    // Copied after the hold, so a Set made before Release applies to fetches already held.
    behaviour = behaviour_;
  }
  reply.status = behaviour.status;
  reply.delay_ms = behaviour.hang ? 24 * 3600 * 1000 : behaviour.delay_ms;
  reply.drop = behaviour.drop;
  if (!behaviour.body.empty()) {
    reply.body = behaviour.body;
  } else if (behaviour.status != 304) {
    reply.body = "{\"appName\": \"quillamore\", \"state\": \"" + behaviour.state + "\"";
    // Inserted unescaped, so entries_json must already be valid JSON.
    if (!behaviour.entries_json.empty()) reply.body += ", \"entries\": " + behaviour.entries_json;
    reply.body += "}";
  }
  return reply;
}

}  // namespace quillamore_tools
