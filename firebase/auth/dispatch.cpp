/*
 * Moves remote operations onto the Auth's scheduler and completes futures with an error and its
 * text. Both CallAsync variants wrap their arguments in a shared handle for Schedule, whose task
 * obtains an ID token if asked, runs the callback and destroys the request.
 */
#include <memory>

#include "auth_data.h"
#include "firebase/log.h"

namespace firebase {
namespace auth {
namespace {

void Schedule(AuthData* auth_data, std::shared_ptr<AuthDataHandle> handle, bool fresh_token) {
  auth_data->auth_impl->scheduler.Schedule([handle, fresh_token] {
    if (fresh_token) {
      TokenResult token = GetTokenInternal(handle->auth_data, false, true);
      if (token.error != kAuthErrorNone) {
        FailPromise(handle->auth_data, handle->future, token.error);
        handle->request.reset();
        return;
      }
      // The request cannot be null here: CallAsyncWithFreshToken refuses a null one, while
      // CallAsync accepts it but never takes this branch.
      handle->request->SetIdToken(token.token);
    }
    handle->callback(handle.get());
    // Destroyed here because the handle itself lives on as long as the scheduled task does.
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

}  // namespace auth
}  // namespace firebase
