#include "firebase/cleanup_notifier.h"

#include <algorithm>

namespace firebase {
namespace {

// Owner -> notifier, created with the first registration and deleted when it becomes empty.
// Its mutex is taken inside a notifier's mutex, never the other way round.
Mutex& ownersMutex() {
  static Mutex* mutex = new Mutex(Mutex::kModeRecursive);
  return *mutex;
}
std::map<void*, CleanupNotifier*>* notifiers_by_owner = nullptr;  // guarded by ownersMutex()

}  // namespace

CleanupNotifier::~CleanupNotifier() {
  CleanupAll();
  MutexLock lock(mutex_);
  while (!owners_.empty()) UnregisterOwnerLocked(owners_.front());
}

void CleanupNotifier::RegisterObject(void* object, CleanupCallback callback) {
  MutexLock lock(mutex_);
  callbacks_[object] = callback;
}

void CleanupNotifier::UnregisterObject(void* object) {
  MutexLock lock(mutex_);
  callbacks_.erase(object);
}

void CleanupNotifier::CleanupAll() {
  // Each function runs without the notifier's mutex: functions take their object's own locks,
  // which other threads hold while they register objects here.
  for (;;) {
    void* object;
    CleanupCallback callback;
    {
      MutexLock lock(mutex_);
      if (callbacks_.empty()) {
        cleaned_up_ = true;
        return;
      }
      object = callbacks_.begin()->first;
      callback = callbacks_.begin()->second;
      callbacks_.erase(callbacks_.begin());
    }
    callback(object);
  }
}

bool CleanupNotifier::cleaned_up() const {
  MutexLock lock(mutex_);
  return cleaned_up_;
}

void CleanupNotifier::RegisterOwner(void* owner) {
  CleanupNotifier* previous = FindByOwner(owner);
  if (previous != nullptr && previous != this) previous->UnregisterOwner(owner);
  MutexLock lock(mutex_);
  MutexLock owners_lock(ownersMutex());
  if (notifiers_by_owner == nullptr) notifiers_by_owner = new std::map<void*, CleanupNotifier*>();
  (*notifiers_by_owner)[owner] = this;
  if (std::find(owners_.begin(), owners_.end(), owner) == owners_.end()) owners_.push_back(owner);
}

void CleanupNotifier::UnregisterOwner(void* owner) {
  MutexLock lock(mutex_);
  UnregisterOwnerLocked(owner);
}

void CleanupNotifier::UnregisterOwnerLocked(void* owner) {
  owners_.erase(std::remove(owners_.begin(), owners_.end(), owner), owners_.end());
  MutexLock owners_lock(ownersMutex());
  if (notifiers_by_owner == nullptr) return;
  auto it = notifiers_by_owner->find(owner);
  if (it != notifiers_by_owner->end() && it->second == this) notifiers_by_owner->erase(it);
  if (notifiers_by_owner->empty()) {
    delete notifiers_by_owner;
    notifiers_by_owner = nullptr;
  }
}

CleanupNotifier* CleanupNotifier::FindByOwner(void* owner) {
  MutexLock owners_lock(ownersMutex());
  if (notifiers_by_owner == nullptr) return nullptr;
  auto it = notifiers_by_owner->find(owner);
  return it == notifiers_by_owner->end() ? nullptr : it->second;
}

}  // namespace firebase
