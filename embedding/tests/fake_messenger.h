// A BinaryMessenger for the client wrapper's own tests, in place of an engine: it delivers
// messages to the installed handlers, keeps every reply, and keeps every message sent. Thread-safe
// for replies and sends; handlers are installed and messages delivered on the test's thread.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "flutter/binary_messenger.h"

namespace flutter_test {

class FakeMessenger : public flutter::BinaryMessenger {
 public:
  FakeMessenger() = default;
  FakeMessenger(const FakeMessenger&) = delete;
  FakeMessenger& operator=(const FakeMessenger&) = delete;

  void Send(const std::string& channel, const uint8_t* message, size_t size,
            flutter::BinaryReply reply) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back({channel, std::vector<uint8_t>(message, message + size)});
    if (reply) pending_replies_.push_back(reply);
  }
  void SetMessageHandler(const std::string& channel,
                         flutter::BinaryMessageHandler handler) override {
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

  // Delivers a message; the replies it gets are appended to replies().
  void Deliver(const std::string& channel, const std::vector<uint8_t>& message) {
    Deliver(channel, message, [this](const uint8_t* data, size_t size) {
      std::lock_guard<std::mutex> lock(mutex_);
      replies_.push_back(std::vector<uint8_t>(data, data + size));
    });
  }
  // Delivers a message whose replies go to `reply` alone.
  void Deliver(const std::string& channel, const std::vector<uint8_t>& message,
               flutter::BinaryReply reply) {
    handlers_.at(channel)(message.data(), message.size(), std::move(reply));
  }

  std::vector<std::vector<uint8_t>> replies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return replies_;
  }
  std::vector<std::pair<std::string, std::vector<uint8_t>>> sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  bool HasHandler(const std::string& channel) const { return handlers_.count(channel) > 0; }

  // The replies of messages sent with one, in order, for the test to answer as the Dart side.
  mutable std::vector<flutter::BinaryReply> pending_replies_;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, flutter::BinaryMessageHandler> handlers_;
  std::vector<std::vector<uint8_t>> replies_;
  mutable std::vector<std::pair<std::string, std::vector<uint8_t>>> sent_;
};

}  // namespace flutter_test
