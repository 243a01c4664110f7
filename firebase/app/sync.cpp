#include "firebase/mutex.h"
#include "firebase/semaphore.h"

namespace firebase {

void Mutex::Acquire() {
  if (mode_ == kModeRecursive) {
    recursive_.lock();
    return;
  }
  std::unique_lock<std::mutex> lock(binary_mutex_);
  binary_released_.wait(lock, [this] { return !binary_held_; });
  binary_held_ = true;
}

void Mutex::Release() {
  if (mode_ == kModeRecursive) {
    recursive_.unlock();
    return;
  }
  // Notified under the lock: a waiter may destroy the mutex as soon as it gets it.
  std::lock_guard<std::mutex> lock(binary_mutex_);
  binary_held_ = false;
  binary_released_.notify_one();
}

void Semaphore::Post() {
  // Notified under the lock: the waiter may destroy the semaphore as soon as it wakes.
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ < kMaxCount) ++count_;
  available_.notify_one();
}

void Semaphore::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  available_.wait(lock, [this] { return count_ > 0; });
  --count_;
}

bool Semaphore::TryWait() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == 0) return false;
  --count_;
  return true;
}

bool Semaphore::TimedWait(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!available_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return count_ > 0; })) {
    return false;
  }
  --count_;
  return true;
}

}  // namespace firebase
