// Tears registered objects down when their owner goes: an app's services when the app is
// deleted, a future issuer's outstanding futures when the issuer is deleted. Thread-safe.
#pragma once

#include <map>
#include <vector>

#include "firebase/mutex.h"

namespace firebase {

class CleanupNotifier {
 public:
  typedef void (*CleanupCallback)(void* object);

  CleanupNotifier() = default;
  // Cleans up everything still registered and leaves every owner.
  ~CleanupNotifier();
  CleanupNotifier(const CleanupNotifier&) = delete;
  CleanupNotifier& operator=(const CleanupNotifier&) = delete;

  // Registers `object` with its cleanup function, replacing an earlier entry for it.
  void RegisterObject(void* object, CleanupCallback callback);
  void UnregisterObject(void* object);

  // Calls the cleanup function of every registered object, first entry first; a function may
  // unregister objects. Afterwards the notifier is cleaned up and empty.
  void CleanupAll();
  bool cleaned_up() const;

  // Makes this the notifier of `owner` (leaving any other notifier of that owner).
  void RegisterOwner(void* owner);
  void UnregisterOwner(void* owner);
  // The notifier registered for `owner`, or null.
  static CleanupNotifier* FindByOwner(void* owner);

 private:
  void UnregisterOwnerLocked(void* owner);

  mutable Mutex mutex_{Mutex::kModeRecursive};
  std::map<void*, CleanupCallback> callbacks_;  // guarded by mutex_
  bool cleaned_up_ = false;                     // guarded by mutex_
  std::vector<void*> owners_;                   // guarded by mutex_
};

}  // namespace firebase
