// The Auth client of one app: the signed-in user, the auth-state and ID-token listeners, and the
// worker on which every remote operation runs. GetAuth finds or creates it; destroying the handle,
// or deleting its app, tears it down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "firebase/auth/credential.h"
#include "firebase/auth/user.h"
#include "firebase/future.h"
#include "firebase/mutex.h"

namespace firebase {
class App;

namespace auth {

class Auth;

// Observers of an Auth. A listener may observe several Auths; it keeps the list so that its
// destructor unregisters it from all of them. Callbacks run on whatever thread notifies, with the
// Auth's listeners mutex held (recursive: they may add and remove listeners).
class AuthStateListener {
 public:
  virtual ~AuthStateListener();
  // The signed-in user changed (another uid), or the initial state became known.
  virtual void OnAuthStateChanged(Auth* auth) = 0;

 private:
  friend class Auth;
  Mutex auths_mutex_{Mutex::kModeNonRecursive};
  std::vector<Auth*> auths_;  // guarded by auths_mutex_
};

class IdTokenListener {
 public:
  virtual ~IdTokenListener();
  // The stored ID token changed, or the initial state became known.
  virtual void OnIdTokenChanged(Auth* auth) = 0;

 private:
  friend class Auth;
  Mutex auths_mutex_{Mutex::kModeNonRecursive};
  std::vector<Auth*> auths_;  // guarded by auths_mutex_
};

enum InitResult { kInitResultSuccess = 0, kInitResultFailedMissingDependency };

class Auth {
 public:
  // The Auth of `app`, created on first use (then the stored user starts loading). A null app is
  // a programming error and yields null. Every later call records a heartbeat of the app.
  static Auth* GetAuth(App* app, InitResult* init_result = nullptr);

  // Tears the Auth down: waits for pending operations, unregisters every listener, stops its
  // threads. The stored user stays stored. No other thread may be inside a call of this Auth
  // meanwhile, nor when its app is deleted (which tears it down too); its own threads are waited
  // for.
  ~Auth();
  Auth(const Auth&) = delete;
  Auth& operator=(const Auth&) = delete;

  // Null once torn down (for instance by deleting the app first).
  App* app() const;

  // The signed-in user, or an invalid handle. Blocks until the stored user has been loaded or a
  // sign-in or sign-out made meanwhile has decided the user. The load is a local read that waits
  // for no operation queued on this Auth, so the Auth's own worker may call this (a completion
  // callback). The storage thread may not (a completion callback of a store), since the load is
  // queued there, nor a thread holding a UserRecordLock of this Auth, which the load takes.
  // Tear-down that begins before the load ends the wait: the handle is then invalid, as once torn
  // down, and the stored user stays stored.
  User CurrentUser();
  // Forgets the signed-in user (listeners hear of it); never fails, sends nothing.
  void SignOut();

  // Adding twice or removing an unknown listener has no effect. A listener added after the initial
  // state is known is called at once, on the adding thread.
  void AddAuthStateListener(AuthStateListener* listener);
  void RemoveAuthStateListener(AuthStateListener* listener);
  void AddIdTokenListener(IdTokenListener* listener);
  void RemoveIdTokenListener(IdTokenListener* listener);

  // Sent as "X-Firebase-Locale" when not empty. Null stores the empty code.
  std::string LanguageCode() const;
  void SetLanguageCode(const char* language_code);
  void UseDefaultLanguage();

  // Sends every later identity request of this app to a local emulator at host:port.
  void UseEmulator(const std::string& host, uint32_t port);

  // Sign-in and account operations that need no signed-in user. Each returns at once; the work
  // runs on the Auth's worker, one operation at a time in submission order. A missing argument or
  // an unusable credential fails the future before the call returns. A torn-down Auth returns
  // invalid futures.
  Future<FetchProvidersResult> FetchProvidersForEmail(const char* email);
  Future<AuthResult> SignInWithCustomToken(const char* token);
  Future<User> SignInWithCredential(const Credential& credential);
  Future<AuthResult> SignInAndRetrieveDataWithCredential(const Credential& credential);
  // A signed-in anonymous user is kept: the future completes at once with it, nothing is sent.
  // Waits for the stored user as CurrentUser does, so that a stored anonymous user is kept too;
  // when tear-down ends that wait, fails at once with kAuthErrorFailure and sends nothing.
  Future<AuthResult> SignInAnonymously();
  Future<AuthResult> SignInWithEmailAndPassword(const char* email, const char* password);
  // Not offered on the desktop: fails at once with kAuthErrorUnsupportedOnPlatform.
  Future<AuthResult> SignInWithProvider(FederatedAuthProvider* provider);
  Future<AuthResult> CreateUserWithEmailAndPassword(const char* email, const char* password);
  Future<void> SendPasswordResetEmail(const char* email);

  // The state shared by the client's operations; null once torn down.
  AuthData* auth_data() const { return auth_data_; }

 private:
  friend struct AuthData;
  explicit Auth(AuthData* auth_data) : auth_data_(auth_data) {}
  // Runs the tear-down once; the handle is inert afterwards.
  void DeleteInternal();
  static void CleanupFromApp(void* auth);

  AuthData* auth_data_;
};

}  // namespace auth
}  // namespace firebase
