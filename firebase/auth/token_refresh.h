// The signed-in user's ID token: when it counts as fresh, the token operation every remote
// operation uses, the public get-token operation, and the refresh thread that keeps the token
// current while somebody wants it.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "firebase/auth/auth.h"
#include "firebase/auth/auth_error.h"
#include "firebase/future.h"
#include "firebase/mutex.h"
#include "firebase/semaphore.h"

namespace firebase {
namespace auth {

struct AuthData;
struct UserData;

// A token with more than this many seconds left is used as it is.
constexpr int64_t kTokenFreshnessSeconds = 300;
// The refresh thread renews the token this long after it last saw the token change.
constexpr int64_t kTokenRefreshPeriodMs = 3480000;  // 58 minutes
// After a refresh that brought no new token (no network, a 5xx) the thread tries again after
// 1 s, 2 s, 4 s ..., never more than this long apart, until the token changes.
constexpr int64_t kMaxRefreshRetryDelayMs = 30000;

// True when the record's ID token may be used without a refresh: not forced, not empty, and
// more than kTokenFreshnessSeconds before its expiry at `now_seconds`.
bool IsTokenFresh(const UserData& user, bool force_refresh, int64_t now_seconds);

// Applies tokens from a reply to the record: a non-empty ID token that differs from the stored
// one replaces it, with the access token and `expiration_date` (seconds since 1970); a non-empty
// refresh token replaces the stored one. True when the ID token changed. Under the user-data lock.
bool ApplyTokens(UserData* user, const std::string& id_token, const std::string& refresh_token,
                 int64_t expiration_date);

struct TokenResult {
  AuthError error = kAuthErrorNone;
  std::string token;
};

// On the Auth's scheduler thread only (it performs the secure-token exchange on the calling
// thread): the signed-in user's ID token, refreshed first when it is not fresh. A new token is
// applied to the record and, when it differs and `notify_listeners`, ID-token listeners hear of
// it. A refresh answered with a disabled, unknown or expired account signs the user out.
TokenResult GetTokenInternal(AuthData* auth_data, bool force_refresh, bool notify_listeners);

// The get-token operation in future slot `slot`: an invalid future when nobody is signed in (the
// slot's last result is reset too); a
// future completed before the return when the token is fresh; otherwise one that completes after
// a forced refresh on the scheduler thread. Any thread.
Future<std::string> StartGetToken(AuthData* auth_data, int slot, bool force_refresh);

// The wall clock of the refresh thread and its waits; tests put a clock of their own in place.
class RefreshClock {
 public:
  static constexpr int64_t kNoDeadline = INT64_MAX;

  virtual ~RefreshClock() = default;
  // Milliseconds since 1970.
  virtual int64_t NowMs() = 0;
  // Waits for one count of `wake` until NowMs() reaches `deadline_ms` (kNoDeadline: without a
  // limit). True when a count ended the wait, false on time-out.
  virtual bool WaitUntil(Semaphore* wake, int64_t deadline_ms) = 0;
};

// The clock of Auths created from now on; null restores the system clock. For tests.
void SetRefreshClockForTesting(RefreshClock* clock);

// Records each change of the signed-in user's ID token, with its time, and wakes the refresh
// thread for it.
class IdTokenRefreshListener : public IdTokenListener {
 public:
  IdTokenRefreshListener(Semaphore* wake, RefreshClock* clock) : wake_(wake), clock_(clock) {}

  void OnIdTokenChanged(Auth* auth) override;
  // The token last seen; empty after a change to nobody signed in.
  std::string token() const;
  // When the token last changed to a signed-in user's (0: never).
  int64_t last_change_ms() const;

 private:
  Semaphore* wake_;
  RefreshClock* clock_;
  mutable Mutex mutex_{Mutex::kModeRecursive};
  int64_t last_change_ms_ = 0;  // guarded by mutex_
  std::string token_;           // guarded by mutex_
};

// One per Auth. Its thread sleeps on the wake semaphore while nobody is signed in or nobody
// wants fresh tokens kept; otherwise it forces a refresh kTokenRefreshPeriodMs after the last
// token change, through the get-token operation on the scheduler thread.
//
// Locks: callers may hold the Auth's listeners mutex; the refresher's mutex comes before the
// listener's, which comes before the user-data lock.
class TokenRefresher {
 public:
  TokenRefresher();
  ~TokenRefresher();
  TokenRefresher(const TokenRefresher&) = delete;
  TokenRefresher& operator=(const TokenRefresher&) = delete;

  // At Auth creation: registers the listener with the Auth (which counts as a party), sets the
  // count back to 0, so that only other parties count, and starts the thread.
  void Start(AuthData* auth_data);
  // At tear-down: ends the thread and joins it. The listener must already be unregistered.
  void Stop();
  // Adds `change` to the number of parties that want fresh tokens; an increase wakes the thread.
  void ChangeWanted(int change);
  // How many parties want fresh tokens.
  int wanted() const;

  IdTokenRefreshListener& listener() { return listener_; }

 private:
  void Run();
  // Forces a refresh in the thread's slot and waits until it has completed or the refresher stops.
  void RefreshAndWait();

  RefreshClock* clock_;
  Semaphore wake_;
  Semaphore refreshed_;  // the thread's own refresh completed, or the refresher stops
  IdTokenRefreshListener listener_;
  mutable Mutex mutex_{Mutex::kModeRecursive};
  int reference_count_ = 0;  // guarded by mutex_
  bool shutdown_ = false;    // guarded by mutex_
  AuthData* auth_data_ = nullptr;
  std::thread thread_;
};

}  // namespace auth
}  // namespace firebase
