// The operations of User on the signed-in account. Each checks its arguments on the caller's
// thread and queues its exchange on the Auth's scheduler; what the reply does to the user record
// happens there.
#include <string>
#include <utility>

#include "auth_data.h"
#include "firebase/auth/user.h"
#include "firebase/log.h"
#include "persistence.h"
#include "rpc/auth_response.h"
#include "rpc/requests.h"
#include "sign_in.h"

namespace firebase {
namespace auth {
namespace {

bool Empty(const char* text) { return text == nullptr || *text == '\0'; }

bool SignedIn(AuthData* auth_data) {
  if (auth_data == nullptr) return false;
  UserDataLock lock(auth_data);
  return lock.user() != nullptr;
}

// The answer of an operation started without a signed-in user: it starts nothing, and the
// slot's last result becomes an invalid future too.
template <typename T>
Future<T> NoUser(AuthData* auth_data, int slot) {
  if (auth_data != nullptr) auth_data->future_impl.ResetLastResult(slot);
  return Future<T>();
}

// Whether one of the signed-in user's provider entries names exactly `provider`.
bool Linked(AuthData* auth_data, const std::string& provider) {
  UserDataLock lock(auth_data);
  for (const UserInfoInterfaceImpl& info : auth_data->user_infos) {
    if (info.provider_id() == provider) return true;
  }
  return false;
}

enum class Token { kFresh, kNone };

template <typename T>
Future<T> Start(AuthData* auth_data, int slot, std::unique_ptr<AuthRequest> request,
                AuthOperation operation, Token token = Token::kFresh) {
  FutureHandle handle = AllocFuture<T>(auth_data, slot);
  if (token == Token::kFresh) {
    CallAsyncWithFreshToken(auth_data, handle, std::move(request), std::move(operation));
  } else {
    CallAsync(auth_data, handle, std::move(request), std::move(operation));
  }
  return Future<T>(&auth_data->future_impl, handle);
}

void Succeed(AuthDataHandle* operation) {
  FailPromise(operation->auth_data, operation->future, kAuthErrorNone);
}

// Applies a successful set-account-info reply to the signed-in user: a new ID token (with its
// expiry) and refresh token, the uid, e-mail, display name and photo URL as the reply states them
// (empty ones included), the password flag and the provider entries. Then ID-token listeners
// hear of a new token and the record is stored. False, changing nothing, when nobody is signed
// in any more. A reply that names no user changes nothing either.
bool ApplyAccountUpdate(AuthData* auth_data, const AuthResponse& response) {
  const fbs::ResponseT& reply = *response.application_data();
  if (reply.localId.empty()) {
    LogError("The account update's reply names no user; the local record stays as it was.");
    return true;
  }
  std::vector<UserInfoInterfaceImpl> infos = ProviderEntries(reply.providerUserInfo);
  bool token_changed = false;
  {
    UserDataLock lock(auth_data);
    UserData* user = lock.user();
    if (user == nullptr) return false;
    if (!reply.idToken.empty() && reply.idToken != user->id_token) {
      user->id_token = reply.idToken;
      user->access_token = reply.idToken;
      user->access_token_expiration_date = response.ExpirationDate(reply.expiresIn);
      token_changed = true;
    }
    if (!reply.refreshToken.empty()) user->refresh_token = reply.refreshToken;
    user->uid = reply.localId;
    user->email = reply.email;
    user->display_name = reply.displayName;
    user->photo_url = reply.photoUrl;
    user->has_email_password_credential = !reply.passwordHash.empty();
    if (!user->email.empty() && user->has_email_password_credential) user->is_anonymous = false;
    SetUserInfos(auth_data, lock, std::move(infos));
  }
  if (token_changed) NotifyIdTokenListeners(auth_data);
  auth_data->auth_impl->persistence->SaveCurrentUser(auth_data);
  return true;
}

// The scheduler step of a password or profile update: a user who signed out meanwhile is left
// signed out, and the update, which the service made, still succeeds.
void PerformAccountUpdate(AuthDataHandle* operation) {
  SetAccountInfoResponse response;
  Perform(*operation->request, response);
  AuthError error = response.ResultError();
  if (error != kAuthErrorNone) return FailEndingSession(operation, error);
  ApplyAccountUpdate(operation->auth_data, response);
  Succeed(operation);
}

// A send-and-report exchange: success on a reply of the response form, else the reply's error;
// the user stays.
void PerformMail(AuthDataHandle* operation) {
  GetOobConfirmationCodeResponse response;
  Perform(*operation->request, response);
  FailPromise(operation->auth_data, operation->future, response.ResultError());
}

// Link and reauthenticate replace the signed-in user only by itself: a sign-out while the
// request was on its way wins.
AuthError AcceptSameUser(AuthData* auth_data, const AuthenticatedUser& authenticated) {
  return MakeCurrent(auth_data, authenticated, Replacing::kSameUser);
}

}  // namespace

Future<void> User::Reload() {
  if (!SignedIn(auth_data_)) return NoUser<void>(auth_data_, kUserFnReload);
  auto request = std::make_unique<GetAccountInfoRequest>(
      *auth_data_->app, auth_data_->auth_impl->api_key.c_str(), "");
  return Start<void>(auth_data_, kUserFnReload, std::move(request), [](AuthDataHandle* operation) {
    GetAccountInfoResponse response;
    Perform(*operation->request, response);
    AuthError error = response.ResultError();
    if (error != kAuthErrorNone) return FailEndingSession(operation, error);
    AccountInfo account = ReadAccountInfo(response);
    if (account.user.uid.empty()) {
      LogError("The account lookup of a reload named no user; the reload fails.");
      return FailPromise(operation->auth_data, operation->future, kAuthErrorFailure);
    }
    {
      // Tokens and provider_id stay; nobody is told and nothing is stored.
      UserDataLock lock(operation->auth_data);
      if (UserData* user = lock.user()) {
        ApplyAccountInfo(account.user, user);
        SetUserInfos(operation->auth_data, lock, std::move(account.infos));
      }
    }
    Succeed(operation);
  });
}

Future<void> User::UpdatePassword(const char* password) {
  if (!SignedIn(auth_data_)) return NoUser<void>(auth_data_, kUserFnUpdatePassword);
  if (Empty(password)) {
    return FailAtOnce<void>(auth_data_, kUserFnUpdatePassword, kAuthErrorMissingPassword);
  }
  std::string language = auth_data_->auth->LanguageCode();
  auto request = SetAccountInfoRequest::ForUpdatePassword(
      *auth_data_->app, auth_data_->auth_impl->api_key.c_str(), password, language.c_str());
  return Start<void>(auth_data_, kUserFnUpdatePassword, std::move(request), PerformAccountUpdate);
}

Future<void> User::UpdateUserProfile(const UserProfile& profile) {
  if (!SignedIn(auth_data_)) return NoUser<void>(auth_data_, kUserFnUpdateUserProfile);
  auto request = SetAccountInfoRequest::ForUpdateProfile(*auth_data_->app,
                                                         auth_data_->auth_impl->api_key.c_str(),
                                                         profile.display_name, profile.photo_url);
  return Start<void>(auth_data_, kUserFnUpdateUserProfile, std::move(request),
                     PerformAccountUpdate);
}

Future<AuthResult> User::Unlink(const char* provider) {
  if (!SignedIn(auth_data_)) return NoUser<AuthResult>(auth_data_, kUserFnUnlink);
  if (Empty(provider) || !Linked(auth_data_, provider)) {
    return FailAtOnce<AuthResult>(auth_data_, kUserFnUnlink, kAuthErrorNoSuchProvider);
  }
  auto request = SetAccountInfoRequest::ForUnlink(*auth_data_->app,
                                                  auth_data_->auth_impl->api_key.c_str(), provider);
  return Start<AuthResult>(
      auth_data_, kUserFnUnlink, std::move(request), [](AuthDataHandle* operation) {
        SetAccountInfoResponse response;
        Perform(*operation->request, response);
        AuthError error = response.ResultError();
        if (error != kAuthErrorNone) return FailEndingSession(operation, error);
        // The provider is gone from the account, but there is no user to return any more.
        if (!ApplyAccountUpdate(operation->auth_data, response)) {
          return FailPromise(operation->auth_data, operation->future, kAuthErrorNoSignedInUser);
        }
        CompleteWithAuthResult(operation->auth_data, operation->future);
      });
}

Future<AuthResult> User::LinkWithCredential(const Credential& credential) {
  if (!SignedIn(auth_data_)) return NoUser<AuthResult>(auth_data_, kUserFnLinkWithCredential);
  const char* message;
  AuthError error = CheckCredential(credential, &message);
  if (error != kAuthErrorNone) {
    return FailAtOnce<AuthResult>(auth_data_, kUserFnLinkWithCredential, error, message);
  }
  if (Linked(auth_data_, credential.provider())) {
    return FailAtOnce<AuthResult>(auth_data_, kUserFnLinkWithCredential,
                                  kAuthErrorProviderAlreadyLinked);
  }
  const std::string& api_key = auth_data_->auth_impl->api_key;
  SignInFlow flow;
  flow.completion = SignInCompletion::kAuthResult;
  std::unique_ptr<AuthRequest> request;
  if (const auto* email = dynamic_cast<const EmailAuthCredential*>(credential.kind())) {
    // The sign-up with the user's ID token adds a password to the account. Its errors never
    // sign out.
    request = std::make_unique<SignUpRequest>(*auth_data_->app, api_key.c_str(),
                                              email->email().c_str(), email->password().c_str());
    flow.reply = SignInReply::kSignUp;
    flow.accept = [](AuthData* auth_data, const AuthenticatedUser& authenticated) {
      AuthError accepted = AcceptSameUser(auth_data, authenticated);
      if (accepted == kAuthErrorNone) NotifyIdTokenListeners(auth_data);
      return accepted;
    };
  } else {
    request = CredentialRequest(auth_data_, credential, &flow.reply);
    if (!request) {
      return FailAtOnce<AuthResult>(auth_data_, kUserFnLinkWithCredential,
                                    kAuthErrorInvalidCredential);
    }
    flow.sign_out_on_account_error = true;
    flow.accept = AcceptSameUser;
  }
  return Start<AuthResult>(auth_data_, kUserFnLinkWithCredential, std::move(request),
                           [flow](AuthDataHandle* operation) { PerformSignIn(operation, flow); });
}

namespace {

// Reauthentication: a plain sign-in request without the user's ID token, whose user must be the
// signed-in one. The refreshed record is stored at once.
template <typename T>
Future<T> StartReauthentication(AuthData* auth_data, int slot, const Credential& credential) {
  if (!SignedIn(auth_data)) return NoUser<T>(auth_data, slot);
  const char* message;
  AuthError error = CheckCredential(credential, &message);
  if (error != kAuthErrorNone) return FailAtOnce<T>(auth_data, slot, error, message);
  SignInFlow flow;
  std::unique_ptr<AuthRequest> request = CredentialRequest(auth_data, credential, &flow.reply);
  if (!request) return FailAtOnce<T>(auth_data, slot, kAuthErrorInvalidCredential);
  flow.completion = std::is_void_v<T> ? SignInCompletion::kNoValue : SignInCompletion::kAuthResult;
  flow.sign_out_on_account_error = true;
  flow.accept = [](AuthData* auth_data, const AuthenticatedUser& authenticated) {
    AuthError accepted = AcceptSameUser(auth_data, authenticated);
    if (accepted == kAuthErrorNone) auth_data->auth_impl->persistence->SaveCurrentUser(auth_data);
    return accepted;
  };
  return Start<T>(
      auth_data, slot, std::move(request),
      [flow](AuthDataHandle* operation) { PerformSignIn(operation, flow); }, Token::kNone);
}

}  // namespace

Future<void> User::Reauthenticate(const Credential& credential) {
  return StartReauthentication<void>(auth_data_, kUserFnReauthenticate, credential);
}

Future<AuthResult> User::ReauthenticateAndRetrieveData(const Credential& credential) {
  return StartReauthentication<AuthResult>(auth_data_, kUserFnReauthenticateAndRetrieveData,
                                           credential);
}

Future<void> User::SendEmailVerification() {
  if (!SignedIn(auth_data_)) return NoUser<void>(auth_data_, kUserFnSendEmailVerification);
  std::string language = auth_data_->auth->LanguageCode();
  auto request = GetOobConfirmationCodeRequest::ForEmailVerification(
      *auth_data_->app, auth_data_->auth_impl->api_key.c_str(), language.c_str());
  return Start<void>(auth_data_, kUserFnSendEmailVerification, std::move(request), PerformMail);
}

Future<void> User::SendEmailVerificationBeforeUpdatingEmail(const char* email) {
  if (!SignedIn(auth_data_)) {
    return NoUser<void>(auth_data_, kUserFnSendEmailVerificationBeforeUpdatingEmail);
  }
  std::string language = auth_data_->auth->LanguageCode();
  auto request = GetOobConfirmationCodeRequest::ForVerifyBeforeUpdateEmail(
      *auth_data_->app, auth_data_->auth_impl->api_key.c_str(), email, language.c_str());
  return Start<void>(auth_data_, kUserFnSendEmailVerificationBeforeUpdatingEmail,
                     std::move(request), PerformMail);
}

Future<void> User::Delete() {
  if (!SignedIn(auth_data_)) return NoUser<void>(auth_data_, kUserFnDelete);
  auto request = std::make_unique<DeleteAccountRequest>(*auth_data_->app,
                                                        auth_data_->auth_impl->api_key.c_str());
  return Start<void>(auth_data_, kUserFnDelete, std::move(request), [](AuthDataHandle* operation) {
    DeleteAccountResponse response;
    Perform(*operation->request, response);
    AuthError error = response.ResultError();
    // The account is gone: sign out as SignOut does, which also removes the stored user.
    if (error == kAuthErrorNone) operation->auth_data->auth->SignOut();
    FailPromise(operation->auth_data, operation->future, error);
  });
}

Future<AuthResult> User::LinkWithProvider(FederatedAuthProvider*) {
  if (auth_data_ == nullptr) return Future<AuthResult>();
  return FailAtOnce<AuthResult>(auth_data_, kUserFnLinkWithProvider,
                                kAuthErrorUnsupportedOnPlatform, kProviderNotSupported);
}

Future<AuthResult> User::ReauthenticateWithProvider(FederatedAuthProvider*) {
  if (auth_data_ == nullptr) return Future<AuthResult>();
  return FailAtOnce<AuthResult>(auth_data_, kUserFnReauthenticateWithProvider,
                                kAuthErrorUnsupportedOnPlatform, kProviderNotSupported);
}

Future<User> User::UpdatePhoneNumberCredential(const Credential&) {
  if (!SignedIn(auth_data_)) return NoUser<User>(auth_data_, kUserFnUpdatePhoneNumberCredential);
  return FailAtOnce<User>(auth_data_, kUserFnUpdatePhoneNumberCredential, kAuthErrorApiNotAvailable,
                          kPhoneNotSupported);
}

}  // namespace auth
}  // namespace firebase
