#include <ctime>
#include <memory>

#include "auth_data.h"
#include "firebase/log.h"

namespace firebase {
namespace auth {
namespace {

// A token that expires within this many seconds is refreshed before use.
constexpr int64_t kTokenFreshnessSeconds = 300;

void Schedule(AuthData* auth_data, std::shared_ptr<AuthDataHandle> handle, bool fresh_token) {
  auth_data->auth_impl->scheduler.Schedule([handle, fresh_token] {
    if (fresh_token) {
      std::string token;
      AuthError error = GetFreshIdToken(handle->auth_data, false, &token);
      if (error != kAuthErrorNone) {
        FailPromise(handle->auth_data, handle->future, error);
        handle->request.reset();
        return;
      }
      handle->request->SetIdToken(token);
    }
    handle->callback(handle.get());
    handle->request.reset();
  });
}

}  // namespace

void CallAsync(AuthData* auth_data, FutureHandle future, std::unique_ptr<AuthRequest> request,
               AuthOperation callback) {
  if (auth_data == nullptr || !callback) {
    LogAssert("auth_data && callback");
    return;
  }
  Schedule(auth_data,
           std::make_shared<AuthDataHandle>(
               AuthDataHandle{auth_data, future, std::move(request), std::move(callback)}),
           false);
}

void CallAsyncWithFreshToken(AuthData* auth_data, FutureHandle future,
                             std::unique_ptr<AuthRequest> request, AuthOperation callback) {
  if (auth_data == nullptr || !request || !callback) {
    LogAssert("auth_data && request && callback");
    return;
  }
  Schedule(auth_data,
           std::make_shared<AuthDataHandle>(
               AuthDataHandle{auth_data, future, std::move(request), std::move(callback)}),
           true);
}

void FailPromise(AuthData* auth_data, const FutureHandle& future, AuthError error,
                 const char* message) {
  auth_data->future_impl.Complete(future, error, message ? message : AuthErrorMessage(error));
}

AuthError GetFreshIdToken(AuthData* auth_data, bool force_refresh, std::string* token) {
  UserDataLock lock(auth_data);
  const UserData* user = lock.user();
  if (user == nullptr) return kAuthErrorNoSignedInUser;
  if (!force_refresh &&
      user->access_token_expiration_date - kTokenFreshnessSeconds > std::time(nullptr)) {
    *token = user->id_token;
    return kAuthErrorNone;
  }
  // Exchanging the refresh token for a new ID token is not part of this client yet.
  LogError("Auth: the ID token of %s needs a refresh, which this build cannot do yet.",
           user->uid.c_str());
  return kAuthErrorFailure;
}

}  // namespace auth
}  // namespace firebase
