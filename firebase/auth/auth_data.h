// The state behind an Auth handle and the internal operations the sign-in, token and user
// operations build on.
//
// Locks, in the order a thread may take them: the global Auth registry mutex; destructing_mutex;
// listeners_mutex (held during notification callbacks); the token refresher's mutex, then its
// listener's; user_mutex; the lock inside initial_user. user_mutex is never held while listeners
// are notified.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "firebase/auth/auth.h"
#include "firebase/auth/auth_error.h"
#include "firebase/future.h"
#include "firebase/mutex.h"
#include "firebase/reference_counted_future_impl.h"
#include "firebase/scheduler.h"
#include "firebase/semaphore.h"
#include "rpc/auth_request.h"
#include "token_refresh.h"

namespace firebase {
namespace auth {

class UserDataPersist;
class FunctionRegistryAuthStateListener;

// The future slots of the Auth and User operations; each keeps its operation's last result.
enum AuthFunction {
  kAuthFnFetchProvidersForEmail = 0,
  kAuthFnSignInWithCustomToken = 1,
  kAuthFnSignInWithCredential = 2,
  kAuthFnSignInAndRetrieveDataWithCredential = 3,
  kAuthFnSignInAnonymously = 4,
  kAuthFnSignInWithEmailAndPassword = 5,
  kAuthFnSignInWithProvider = 6,
  kAuthFnCreateUserWithEmailAndPassword = 7,
  kAuthFnSendPasswordResetEmail = 8,
  kUserFnGetToken = 9,
  kUserFnUpdatePassword = 11,
  kUserFnReauthenticate = 12,
  kUserFnReauthenticateAndRetrieveData = 13,
  kUserFnSendEmailVerification = 14,
  kUserFnSendEmailVerificationBeforeUpdatingEmail = 15,
  kUserFnUpdateUserProfile = 17,
  kUserFnLinkWithCredential = 18,
  kUserFnLinkWithProvider = 19,
  kUserFnReauthenticateWithProvider = 20,
  kUserFnUnlink = 21,
  kUserFnUpdatePhoneNumberCredential = 22,
  kUserFnReload = 23,
  kUserFnDelete = 24,
  kAuthFnRefreshThreadToken = 25,
  kAuthFnRegistryToken = 26,
  kAuthFnCount = 27,
};

// The wait for the user an Auth starts with. The user is decided once the stored user has been
// taken in, or a sign-in or sign-out made while it loaded has set the user. Tear-down ends the wait
// without deciding it: the restore is then skipped, so the record says nothing about the stored
// user. Thread-safe.
class InitialUserGate {
 public:
  void Decide();
  // Ends every wait, present and later; the user stays as decided or undecided as it was.
  void Abandon();
  bool decided() const;
  // Returns once the user is decided (true) or the wait abandoned (false).
  bool Wait() const;

 private:
  enum class State { kPending, kDecided, kAbandoned };
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  State state_ = State::kPending;  // guarded by mutex_
};

struct AuthImpl {
  std::string api_key;
  std::string app_name;
  TokenRefresher token_refresher;
  std::unique_ptr<UserDataPersist> persistence;
  std::unique_ptr<FunctionRegistryAuthStateListener> registry_listener;
  // Every remote operation of this Auth, in submission order.
  Scheduler scheduler;
  std::string language_code;  // guarded by AuthData::user_mutex
};

struct AuthData {
  App* app = nullptr;  // null after tear-down
  Auth* auth = nullptr;
  ReferenceCountedFutureImpl future_impl{kAuthFnCount};
  User current_user{this};
  std::unique_ptr<AuthImpl> auth_impl;

  Mutex user_mutex{Mutex::kModeRecursive};
  std::unique_ptr<UserData> user_data;            // guarded by user_mutex; null: nobody signed in
  std::vector<UserInfoInterfaceImpl> user_infos;  // guarded by user_mutex
  // Decided once the stored user has been taken in or a sign-in or sign-out made while it loaded
  // has set the user (the restore yields to such a change, which is newer than the stored user);
  // abandoned at tear-down. CurrentUser and SignInAnonymously wait for it. The load that decides
  // it is a local read on the storage thread, which takes this Auth's destructing mutex and
  // user-data lock only briefly, and waits for nothing queued on this Auth. Decided under
  // user_mutex only, so that the restore's look at it and its ResetUser are one step.
  InitialUserGate initial_user;

  Mutex listeners_mutex{Mutex::kModeRecursive};
  std::vector<AuthStateListener*> listeners;         // guarded by listeners_mutex, not owned
  std::vector<IdTokenListener*> id_token_listeners;  // guarded by listeners_mutex, not owned
  // Until the first notification a new auth-state listener is not called at once: the one that
  // announces the stored user, queued on the worker, calls it. A new ID-token listener is not
  // called at once until the first ID-token notification: one added after the auth-state
  // listeners have been told, but before the ID-token ones, is then called once, by that
  // notification.
  bool initial_state_pending = true;  // guarded by listeners_mutex
  bool initial_token_pending = true;  // guarded by listeners_mutex

  Mutex token_mutex{Mutex::kModeRecursive};

  Mutex destructing_mutex{Mutex::kModeRecursive};
  bool destructing = false;  // guarded by destructing_mutex; stops late work
};

// Holds the user-data lock for its lifetime.
class UserDataLock {
 public:
  explicit UserDataLock(AuthData* auth_data)
      : auth_data_(auth_data), lock_(auth_data->user_mutex) {}
  // The record, null when nobody is signed in.
  UserData* user() const { return auth_data_->user_data.get(); }

 private:
  AuthData* auth_data_;
  MutexLock lock_;
};

// Replaces the record with a copy of `user` (copying the previous one to `previous` when given)
// and returns it, still under `lock`, for the caller to complete. Decides initial_user.
UserData* ResetUser(AuthData* auth_data, const UserDataLock& lock, const UserData& user,
                    UserData* previous = nullptr);
// Replaces the provider entries as a whole.
void SetUserInfos(AuthData* auth_data, const UserDataLock& lock,
                  std::vector<UserInfoInterfaceImpl> infos);
// Forgets the record and its provider entries; notifies nobody. True when someone was signed in.
// Decides initial_user, also when nobody was.
bool ClearUser(AuthData* auth_data, UserData* previous = nullptr);

// Clears the initial state and calls every listener in registration order, under
// listeners_mutex; a listener removed by an earlier callback is skipped.
void NotifyAuthStateListeners(AuthData* auth_data);
void NotifyIdTokenListeners(AuthData* auth_data);

// One remote operation on its way to the scheduler thread: the future to complete, the request
// (owned, destroyed after the callback) and the callback that performs it.
struct AuthDataHandle;
using AuthOperation = std::function<void(AuthDataHandle* handle)>;
struct AuthDataHandle {
  AuthData* auth_data;
  FutureHandle future;
  std::unique_ptr<AuthRequest> request;
  AuthOperation callback;
};

// Queues the operation on the Auth's scheduler and returns at once. A null auth_data or callback
// is a programming error ("auth_data && callback").
void CallAsync(AuthData* auth_data, FutureHandle future, std::unique_ptr<AuthRequest> request,
               AuthOperation callback);
// The same, but on the scheduler thread it first obtains the signed-in user's ID token
// (GetTokenInternal, refreshed when not fresh, listeners notified of a new one); on failure the
// future fails with that error and the callback does not run, otherwise the token is written
// into the request before the callback runs.
void CallAsyncWithFreshToken(AuthData* auth_data, FutureHandle future,
                             std::unique_ptr<AuthRequest> request, AuthOperation callback);

// Completes the future with `error` (kAuthErrorNone for success) and its message, or `message`
// when given.
void FailPromise(AuthData* auth_data, const FutureHandle& future, AuthError error,
                 const char* message = nullptr);

// Registers the functions other modules reach the Auth through, in the app's function registry.
void RegisterAuthFunctions(App* app);
// Holds the global Auth registry mutex for its lifetime, so that the Auth it finds cannot be torn
// down while the holder uses it.
class AuthRegistryLock {
 public:
  AuthRegistryLock();
  ~AuthRegistryLock();
  AuthRegistryLock(const AuthRegistryLock&) = delete;
  AuthRegistryLock& operator=(const AuthRegistryLock&) = delete;
  // The Auth of `app`, or null.
  Auth* Find(App* app) const;
};

}  // namespace auth
}  // namespace firebase
