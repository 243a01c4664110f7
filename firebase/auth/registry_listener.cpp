/*
 * Serves calls that arrive by number through an app's function registry. Once
 * RegisterAuthFunctions has bound the numbers, a call takes the registry lock, looks up the app's
 * Auth and casts the untyped in and out pointers to the types its number implies, so both sides
 * must agree on them. Token calls go to the token refresher or StartGetToken, the uid comes from
 * the user record, and callbacks go into the listener object, which runs them on auth-state
 * changes. Narrower locks are taken after the registry lock, in that order.
 */
#include "registry_listener.h"

#include <string>

#include "auth_data.h"
#include "firebase/app.h"

namespace firebase {
namespace auth {
namespace {

// Each function holds the registry lock while it uses the Auth, so a tear-down on another thread
// waits until it is done.
AuthData* AuthDataOf(const AuthRegistryLock& registry, App* app) {
  Auth* auth = registry.Find(app);
  return auth ? auth->auth_data() : nullptr;
}

bool GetCurrentToken(App* app, void*, void* out) {
  AuthRegistryLock registry;
  AuthData* auth_data = AuthDataOf(registry, app);
  if (auth_data == nullptr) return false;
  // The lock covers the copy of the token into the caller's string, which must not be null.
  MutexLock lock(auth_data->token_mutex);
  *static_cast<std::string*>(out) = auth_data->auth_impl->token_refresher.listener().token();
  return true;
}

// Start passes 1 and stop passes -1, so two starts and one stop leave a net change of 1. Each
// successful start therefore needs its own stop.
bool ChangeTokenListeners(App* app, int change) {
  AuthRegistryLock registry;
  AuthData* auth_data = AuthDataOf(registry, app);
  if (auth_data == nullptr) return false;
  auth_data->auth_impl->token_refresher.ChangeWanted(change);
  return true;
}

bool StartTokenListener(App* app, void*, void*) { return ChangeTokenListeners(app, 1); }
bool StopTokenListener(App* app, void*, void*) { return ChangeTokenListeners(app, -1); }

bool GetToken(App* app, void* in, void* out) {
  AuthRegistryLock registry;
  AuthData* auth_data = AuthDataOf(registry, app);
  if (auth_data == nullptr) return false;
  auto* future = static_cast<Future<std::string>*>(out);
  // Drops whatever the caller's future held before, so on a false return below it does not still
  // show an earlier request. A null out is accepted: the request starts, but its result is not
  // handed back.
  if (future != nullptr) future->Release();
  bool force_refresh = in != nullptr && *static_cast<const bool*>(in);
  Future<std::string> started = StartGetToken(auth_data, kAuthFnRegistryToken, force_refresh);
  if (started.status() == kFutureStatusInvalid) return false;
  if (future != nullptr) *future = started;
  return true;
}

bool GetCurrentUserUid(App* app, void*, void* out) {
  AuthRegistryLock registry;
  AuthData* auth_data = AuthDataOf(registry, app);
  if (auth_data == nullptr) return false;
  auto* uid = static_cast<std::string*>(out);
  // Cleared before the user check, so a caller reusing its string does not keep the previous uid
  // when nobody is signed in. Without an Auth the string stays untouched.
  uid->clear();
  UserDataLock lock(auth_data);
  if (lock.user() == nullptr) return false;
  *uid = lock.user()->uid;
  return true;
}

bool AddAuthStateCallback(App* app, void* in, void* context) {
  AuthRegistryLock registry;
  AuthData* auth_data = AuthDataOf(registry, app);
  if (auth_data == nullptr) return false;
  auth_data->auth_impl->registry_listener->Add(*static_cast<AuthStateCallback*>(in), context);
  return true;
}

bool RemoveAuthStateCallback(App* app, void* in, void* context) {
  AuthRegistryLock registry;
  AuthData* auth_data = AuthDataOf(registry, app);
  if (auth_data == nullptr) return false;
  auth_data->auth_impl->registry_listener->Remove(*static_cast<AuthStateCallback*>(in), context);
  return true;
}

}  // namespace

void FunctionRegistryAuthStateListener::OnAuthStateChanged(Auth*) {
  std::vector<std::pair<AuthStateCallback, void*>> callbacks;
  {
    MutexLock lock(mutex_);
    // Callbacks run from a copy with mutex_ released. An Add or Remove made meanwhile changes the
    // next round, not this one, and cannot invalidate the loop's iterators.
    callbacks = callbacks_;
  }
  for (const auto& entry : callbacks) entry.first(entry.second);
}

void FunctionRegistryAuthStateListener::Add(AuthStateCallback callback, void* context) {
  MutexLock lock(mutex_);
  callbacks_.emplace_back(callback, context);
}

void FunctionRegistryAuthStateListener::Remove(AuthStateCallback callback, void* context) {
  MutexLock lock(mutex_);
  for (auto entry = callbacks_.begin(); entry != callbacks_.end(); ++entry) {
    // Both parts must match, since one callback may be registered with several contexts. A pair
    // added twice needs two removals.
    if (entry->first == callback && entry->second == context) {
      callbacks_.erase(entry);
      return;
    }
  }
}

void RegisterAuthFunctions(App* app) {
  // The numbers stay registered while the app lives; a later Auth of the app relies on them, and
  // each function looks the Auth up again.
  FunctionRegistry* registry = app->function_registry();
  registry->RegisterFunction(kAuthRegistryGetCurrentToken, &GetCurrentToken);
  registry->RegisterFunction(kAuthRegistryGetCurrentUserUid, &GetCurrentUserUid);
  registry->RegisterFunction(kAuthRegistryStartTokenListener, &StartTokenListener);
  registry->RegisterFunction(kAuthRegistryStopTokenListener, &StopTokenListener);
  registry->RegisterFunction(kAuthRegistryGetToken, &GetToken);
  registry->RegisterFunction(kAuthRegistryAddAuthStateListener, &AddAuthStateCallback);
  registry->RegisterFunction(kAuthRegistryRemoveAuthStateListener, &RemoveAuthStateCallback);
}

}  // namespace auth
}  // namespace firebase
