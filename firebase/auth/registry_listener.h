// What the Auth publishes to other Firebase modules through its app's function registry. They
// call by number, with the app, and find the app's Auth (if any) each time:
//   0  out std::string*: the latest ID token
//   1  start keeping tokens fresh (a reference); 2 release that reference
//   3  in const bool* force_refresh (may be null), out Future<std::string>*: a token request;
//      false when nobody is signed in
//   4  out std::string*: the signed-in user's uid; false when nobody is signed in
//   5  in AuthStateCallback*, out void* context: call back on every auth-state change
//   6  in AuthStateCallback*, out void* context: stop calling back (the first equal entry)
// Every function returns false when the app has no Auth.
#pragma once

#include <utility>
#include <vector>

#include "firebase/auth/auth.h"
#include "firebase/mutex.h"

namespace firebase {
namespace auth {

using AuthStateCallback = void (*)(void* context);

enum AuthRegistryFunction {
  kAuthRegistryGetCurrentToken = 0,
  kAuthRegistryStartTokenListener = 1,
  kAuthRegistryStopTokenListener = 2,
  kAuthRegistryGetToken = 3,
  kAuthRegistryGetCurrentUserUid = 4,
  kAuthRegistryAddAuthStateListener = 5,
  kAuthRegistryRemoveAuthStateListener = 6,
};

// Calls the registered (callback, context) pairs in registration order.
class FunctionRegistryAuthStateListener : public AuthStateListener {
 public:
  void OnAuthStateChanged(Auth* auth) override;
  void Add(AuthStateCallback callback, void* context);
  void Remove(AuthStateCallback callback, void* context);

 private:
  Mutex mutex_{Mutex::kModeRecursive};
  std::vector<std::pair<AuthStateCallback, void*>> callbacks_;  // guarded by mutex_
};

}  // namespace auth
}  // namespace firebase
