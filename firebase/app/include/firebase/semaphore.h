// A counting semaphore: initial count 0, maximum 0x7FFFFFFF. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace firebase {

class Semaphore {
 public:
  static constexpr int kMaxCount = 0x7FFFFFFF;

  explicit Semaphore(int initial_count = 0) : count_(initial_count) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Adds one, up to the maximum.
  void Post();
  // Waits without time-out.
  void Wait();
  // Takes one when available now; false otherwise.
  bool TryWait();
  // Waits at most `milliseconds`; false on time-out.
  bool TimedWait(int milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable available_;
  int count_;  // guarded by mutex_
};

}  // namespace firebase
