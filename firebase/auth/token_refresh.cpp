#include "token_refresh.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>

#include "auth_data.h"
#include "firebase/log.h"
#include "rpc/auth_response.h"
#include "rpc/requests.h"
#include "sign_in.h"

namespace firebase {
namespace auth {
namespace {

class SystemRefreshClock : public RefreshClock {
 public:
  int64_t NowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  bool WaitUntil(Semaphore* wake, int64_t deadline_ms) override {
    if (deadline_ms == kNoDeadline) {
      wake->Wait();
      return true;
    }
    int64_t left = deadline_ms - NowMs();
    if (left <= 0) return wake->TryWait();
    return wake->TimedWait(static_cast<int>(std::min<int64_t>(left, INT_MAX)));
  }
};

std::atomic<RefreshClock*> test_clock{nullptr};

RefreshClock* CurrentClock() {
  static auto* system_clock = new SystemRefreshClock();
  RefreshClock* clock = test_clock.load();
  return clock != nullptr ? clock : system_clock;
}

// When the next refresh falls due for a token last changed at `change_ms`. A time since the
// change that is negative as a signed number (the clock was set back) is huge as an unsigned one,
// so the refresh is due at once.
int64_t RefreshDueMs(int64_t now_ms, int64_t change_ms) {
  uint64_t since_change = static_cast<uint64_t>(now_ms) - static_cast<uint64_t>(change_ms);
  return since_change >= static_cast<uint64_t>(kTokenRefreshPeriodMs)
             ? now_ms
             : change_ms + kTokenRefreshPeriodMs;
}

int64_t RetryDelayMs(int failures) {
  int64_t delay = 1000;
  for (int i = 1; i < failures && delay < kMaxRefreshRetryDelayMs; ++i) delay *= 2;
  return std::min(delay, kMaxRefreshRetryDelayMs);
}

}  // namespace

bool IsTokenFresh(const UserData& user, bool force_refresh, int64_t now_seconds) {
  return !force_refresh && !user.id_token.empty() &&
         now_seconds + kTokenFreshnessSeconds < user.access_token_expiration_date;
}

bool ApplyTokens(UserData* user, const std::string& id_token, const std::string& refresh_token,
                 int64_t expiration_date) {
  bool changed = !id_token.empty() && id_token != user->id_token;
  if (changed) {
    user->id_token = id_token;
    user->access_token = id_token;
    user->access_token_expiration_date = expiration_date;
  }
  if (!refresh_token.empty()) user->refresh_token = refresh_token;
  return changed;
}

TokenResult GetTokenInternal(AuthData* auth_data, bool force_refresh, bool notify_listeners) {
  std::string refresh_token;
  {
    UserDataLock lock(auth_data);
    const UserData* user = lock.user();
    if (user == nullptr) return {kAuthErrorNoSignedInUser, std::string()};
    if (IsTokenFresh(*user, force_refresh, std::time(nullptr))) {
      return {kAuthErrorNone, user->id_token};
    }
    refresh_token = user->refresh_token;
  }

  SecureTokenRequest request(*auth_data->app, auth_data->auth_impl->api_key.c_str(),
                             refresh_token.c_str());
  SecureTokenResponse response;
  Perform(request, response);
  if (response.status() != 200) {
    AuthError error = response.ResultError();
    if (EndsSession(error)) auth_data->auth->SignOut();
    return {error, std::string()};
  }

  const fbs::ResponseT& reply = *response.application_data();
  bool changed = false;
  if (!reply.id_token.empty() || !reply.refresh_token.empty()) {
    UserDataLock lock(auth_data);
    UserData* user = lock.user();
    // A sign-out while the exchange ran wins over its tokens.
    if (user == nullptr) return {kAuthErrorNoSignedInUser, std::string()};
    changed = ApplyTokens(user, reply.id_token, reply.refresh_token,
                          response.ExpirationDate(reply.expires_in));
  }
  if (changed && notify_listeners) NotifyIdTokenListeners(auth_data);
  if (reply.id_token.empty()) {
    // A reply that parsed to nothing (a proxy's page, a cut-off body): without a token, the
    // caller would go on as nobody instead of as the signed-in user.
    LogError("The token service's reply carried no ID token; the operation fails.");
    return {kAuthErrorFailure, std::string()};
  }
  return {kAuthErrorNone, reply.id_token};
}

Future<std::string> StartGetToken(AuthData* auth_data, int slot, bool force_refresh) {
  if (auth_data == nullptr) return Future<std::string>();
  FutureHandle handle;
  std::string fresh_token;
  {
    UserDataLock lock(auth_data);
    const UserData* user = lock.user();
    if (user == nullptr) {
      auth_data->future_impl.ResetLastResult(slot);
      return Future<std::string>();
    }
    handle = auth_data->future_impl.AllocTyped<std::string>(slot);
    if (IsTokenFresh(*user, force_refresh, std::time(nullptr))) fresh_token = user->id_token;
  }
  Future<std::string> future(&auth_data->future_impl, handle);
  if (!fresh_token.empty()) {
    auth_data->future_impl.CompleteWithResult(handle, kAuthErrorNone,
                                              AuthErrorMessage(kAuthErrorNone), fresh_token);
    return future;
  }
  // Once queued, the token is always renewed: an earlier queued request may have renewed it
  // already, but the caller asked at a time it was not fresh.
  CallAsync(auth_data, handle, nullptr, [](AuthDataHandle* operation) {
    TokenResult result = GetTokenInternal(operation->auth_data, true, true);
    operation->auth_data->future_impl.CompleteWithResult(
        operation->future, result.error, AuthErrorMessage(result.error), result.token);
  });
  return future;
}

void SetRefreshClockForTesting(RefreshClock* clock) { test_clock.store(clock); }

void IdTokenRefreshListener::OnIdTokenChanged(Auth* auth) {
  MutexLock lock(mutex_);
  AuthData* auth_data = auth->auth_data();
  if (auth_data == nullptr) return;
  UserDataLock user_lock(auth_data);
  if (user_lock.user() == nullptr) {
    token_.clear();
    return;
  }
  wake_->Post();
  token_ = user_lock.user()->id_token;
  last_change_ms_ = clock_->NowMs();
}

std::string IdTokenRefreshListener::token() const {
  MutexLock lock(mutex_);
  return token_;
}

int64_t IdTokenRefreshListener::last_change_ms() const {
  MutexLock lock(mutex_);
  return last_change_ms_;
}

TokenRefresher::TokenRefresher() : clock_(CurrentClock()), listener_(&wake_, clock_) {}

TokenRefresher::~TokenRefresher() { Stop(); }

void TokenRefresher::Start(AuthData* auth_data) {
  auth_data_ = auth_data;
  auth_data->auth->AddIdTokenListener(&listener_);
  {
    MutexLock lock(mutex_);
    reference_count_ = 0;
  }
  thread_ = std::thread([this] { Run(); });
}

void TokenRefresher::Stop() {
  {
    MutexLock lock(mutex_);
    shutdown_ = true;
  }
  wake_.Post();
  refreshed_.Post();
  if (thread_.joinable()) thread_.join();
}

void TokenRefresher::ChangeWanted(int change) {
  MutexLock lock(mutex_);
  reference_count_ += change;
  if (change > 0) wake_.Post();
}

int TokenRefresher::wanted() const {
  MutexLock lock(mutex_);
  return reference_count_;
}

void TokenRefresher::Run() {
  int64_t seen_change_ms = listener_.last_change_ms();
  int failures = 0;         // refreshes in a row that brought no new token
  int64_t retry_at_ms = 0;  // after such a refresh, the next one not before this
  // A new token ends a series of failed refreshes.
  auto note_change = [&](int64_t change_ms) {
    if (change_ms == seen_change_ms) return;
    seen_change_ms = change_ms;
    failures = 0;
    retry_at_ms = 0;
  };
  for (;;) {
    bool idle = false;
    Future<std::string> refresh;
    {
      MutexLock lock(mutex_);
      if (shutdown_) return;
      note_change(listener_.last_change_ms());
      UserDataLock user_lock(auth_data_);
      idle = user_lock.user() == nullptr || reference_count_ <= 0;
      if (!idle) {
        int64_t now = clock_->NowMs();
        if (retry_at_ms - now > kMaxRefreshRetryDelayMs) retry_at_ms = now;  // clock set back
        if (RefreshDueMs(now, seen_change_ms) <= now && now >= retry_at_ms) {
          refresh = StartGetToken(auth_data_, kAuthFnRefreshThreadToken, true);
        }
      }
    }
    if (idle) {
      clock_->WaitUntil(&wake_, RefreshClock::kNoDeadline);
      continue;
    }
    if (refresh.status() != kFutureStatusInvalid) {
      refresh.OnCompletion([this](const Future<std::string>&) { refreshed_.Post(); });
      refreshed_.Wait();
      if (listener_.last_change_ms() == seen_change_ms) {
        ++failures;
        retry_at_ms = clock_->NowMs() + RetryDelayMs(failures);
        LogDebug("Auth: the token refresh brought no new token; next try in %lld ms.",
                 static_cast<long long>(RetryDelayMs(failures)));
      }
      continue;
    }
    // Waits until the refresh falls due; a new token moves the deadline, and a wake-up with
    // nobody wanting refresh any more goes back to the top, which then sleeps.
    for (;;) {
      int64_t deadline_ms;
      {
        MutexLock lock(mutex_);
        if (shutdown_ || reference_count_ <= 0) break;
        note_change(listener_.last_change_ms());
        deadline_ms = std::max(RefreshDueMs(clock_->NowMs(), seen_change_ms), retry_at_ms);
      }
      if (!clock_->WaitUntil(&wake_, deadline_ms)) break;
    }
  }
}

}  // namespace auth
}  // namespace firebase
