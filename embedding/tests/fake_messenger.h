// A BinaryMessenger for tests that plays the engine: it delivers messages to the installed
// handlers, keeps every reply, and keeps every message the host sends. Thread-safe for replies
// and sends; handlers are installed and messages delivered on the test's thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "flutter/binary_messenger.h"

namespace flutter_test {

class FakeMessenger : public flutter::BinaryMessenger {
 public:
  FakeMessenger() : link_(std::make_shared<Link>()) { link_->target = this; }
  // Shared messengers drop their messages from now on, as when the engine goes.
  ~FakeMessenger() override {
    std::lock_guard<std::mutex> lock(link_->mutex);
    link_->target = nullptr;
  }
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

  std::shared_ptr<flutter::BinaryMessenger> Share() const override {
    return std::make_shared<Shared>(link_);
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
  void RemoveHandlers() { handlers_.clear(); }

  std::vector<std::vector<uint8_t>> replies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return replies_;
  }
  std::vector<std::pair<std::string, std::vector<uint8_t>>> sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  bool HasHandler(const std::string& channel) const { return handlers_.count(channel) > 0; }

  mutable std::vector<flutter::BinaryReply> pending_replies_;

 private:
  // What shared messengers reach: this fake while it lives.
  struct Link {
    std::mutex mutex;
    FakeMessenger* target = nullptr;  // guarded by mutex
  };
  class Shared : public flutter::BinaryMessenger {
   public:
    explicit Shared(std::shared_ptr<Link> link) : link_(std::move(link)) {}
    void Send(const std::string& channel, const uint8_t* message, size_t size,
              flutter::BinaryReply reply) const override {
      std::lock_guard<std::mutex> lock(link_->mutex);
      if (link_->target != nullptr) link_->target->Send(channel, message, size, std::move(reply));
    }
    // Handlers are installed on the test's thread, where the fake also goes, so the target is
    // called outside the lock: a replaced handler is destroyed there and may take locks (an
    // Auth's listener lock) under which other threads send through this link.
    void SetMessageHandler(const std::string& channel,
                           flutter::BinaryMessageHandler handler) override {
      FakeMessenger* target;
      {
        std::lock_guard<std::mutex> lock(link_->mutex);
        target = link_->target;
      }
      if (target != nullptr) target->SetMessageHandler(channel, std::move(handler));
    }
    std::shared_ptr<flutter::BinaryMessenger> Share() const override {
      return std::make_shared<Shared>(link_);
    }

   private:
    std::shared_ptr<Link> link_;
  };

  std::shared_ptr<Link> link_;
  mutable std::mutex mutex_;
  std::map<std::string, flutter::BinaryMessageHandler> handlers_;
  std::vector<std::vector<uint8_t>> replies_;
  mutable std::vector<std::pair<std::string, std::vector<uint8_t>>> sent_;
};

}  // namespace flutter_test
