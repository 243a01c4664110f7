// Captures what the process log receives, for the duration of a test.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "firebase/log.h"

namespace firebase_test {

// The log has a single callback, so captures must not overlap: a second one takes over the
// messages, and its end brings back the default callback, not the first capture.
class LogCapture {
 public:
  LogCapture() {
    previous_level_ = firebase::LogGetLevel();
    firebase::LogSetCallback(&LogCapture::Receive, this);
  }
  ~LogCapture() {
    firebase::LogSetCallback(nullptr, nullptr);
    firebase::LogSetLevel(previous_level_);
  }

  // "LEVEL: message" lines, in order.
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool Contains(const std::string& line) const {
    // lines() returns a copy, so the search runs without holding the lock.
    for (const auto& l : lines()) {
      if (l == line) return true;
    }
    return false;
  }

 private:
  static void Receive(firebase::LogLevel level, const char* message, void* self) {
    auto* capture = static_cast<LogCapture*>(self);
    // Code under test may log from several threads, so lines are added under the lock.
    std::lock_guard<std::mutex> lock(capture->mutex_);
    capture->lines_.push_back(std::string(firebase::LogLevelPrefix(level)) + message);
  }

  firebase::LogLevel previous_level_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace firebase_test
