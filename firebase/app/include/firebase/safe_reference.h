// A weak reference through which deferred work reaches its target. The target creates it and
// clears it in its destructor; a holder locks it for as long as it uses the target, so the
// target's destructor waits for a running call and no call runs after it.
#pragma once

#include <memory>

#include "firebase/mutex.h"

namespace firebase {

template <typename T>
class SafeReference {
 public:
  explicit SafeReference(T* target) : record_(std::make_shared<Record>(target)) {}

  // Called by the target's destructor; waits for holders that are using it.
  void ClearReference() {
    MutexLock lock(record_->mutex);
    record_->target = nullptr;
  }

 private:
  template <typename U>
  friend class SafeReferenceLock;

  struct Record {
    explicit Record(T* target) : target(target) {}
    Mutex mutex{Mutex::kModeRecursive};
    T* target;  // guarded by mutex
  };
  std::shared_ptr<Record> record_;
};

// Holds the reference locked for its own lifetime.
template <typename T>
class SafeReferenceLock {
 public:
  explicit SafeReferenceLock(const SafeReference<T>& reference) : record_(reference.record_) {
    record_->mutex.Acquire();
  }
  ~SafeReferenceLock() { record_->mutex.Release(); }
  SafeReferenceLock(const SafeReferenceLock&) = delete;
  SafeReferenceLock& operator=(const SafeReferenceLock&) = delete;

  // The target, or null once it has gone.
  T* GetReference() const { return record_->target; }

 private:
  std::shared_ptr<typename SafeReference<T>::Record> record_;
};

}  // namespace firebase
