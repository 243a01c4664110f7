// Mutexes of the Firebase client. A recursive mutex may be locked again by its owner; a
// non-recursive one is a binary semaphore: locking it twice on one thread blocks, and any thread
// may release it.
#pragma once

#include <condition_variable>
#include <mutex>

namespace firebase {

class Mutex {
 public:
  enum Mode { kModeNonRecursive, kModeRecursive };

  explicit Mutex(Mode mode = kModeRecursive) : mode_(mode) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Acquire();
  void Release();

 private:
  Mode mode_;
  std::recursive_mutex recursive_;
  std::mutex binary_mutex_;
  std::condition_variable binary_released_;
  bool binary_held_ = false;  // guarded by binary_mutex_
};

// Locks in its constructor and unlocks in its destructor.
class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.Acquire(); }
  ~MutexLock() { mutex_.Release(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace firebase
