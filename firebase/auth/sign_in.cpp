#include "sign_in.h"

#include <type_traits>

#include "firebase/app.h"
#include "firebase/log.h"
#include "firebase/rest/transport.h"
#include "firebase/variant_util.h"
#include "rpc/auth_response.h"
#include "rpc/requests.h"

namespace firebase {
namespace auth {
namespace {

constexpr char kPhoneNotSupported[] = "Phone Auth is not supported on desktop";
constexpr char kProviderNotSupported[] = "Operation is not supported on non-mobile systems.";

void Perform(AuthRequest& request, AuthResponse& response) {
  rest::CreateTransport()->Perform(request, response);
}

// The profile of an identity-provider reply: a JSON object, or an empty map.
std::map<Variant, Variant> ParseProfile(const std::string& raw_user_info) {
  if (raw_user_info.empty()) return {};
  Variant profile = JsonToVariant(raw_user_info.c_str());
  if (!profile.is_map()) {
    LogError("Expected user profile from server response to contain map as the root element");
    return {};
  }
  return profile.map();
}

// The user name some providers put in the profile; empty when absent or not text.
std::string UserName(const std::string& provider_id, const std::map<Variant, Variant>& profile) {
  const char* key = provider_id == kGitHubProviderId    ? "login"
                    : provider_id == kTwitterProviderId ? "screen_name"
                                                        : nullptr;
  if (key == nullptr) return std::string();
  auto found = profile.find(Variant(key));
  return found != profile.end() && found->second.is_string() ? found->second.string_value()
                                                             : std::string();
}

AuthenticationResult ReadSignInReply(SignInReply kind, const AuthResponse& response) {
  AuthenticationResult result;
  result.error = response.ResultError();
  if (result.error != kAuthErrorNone) return result;
  const fbs::ResponseT& reply = *response.application_data();
  UserData& user = result.user;
  user.id_token = reply.idToken;
  user.access_token = reply.idToken;
  user.refresh_token = reply.refreshToken;
  user.provider_id = "Firebase";
  user.access_token_expiration_date = response.ExpirationDate(reply.expiresIn);
  switch (kind) {
    case SignInReply::kPassword:
      user.uid = reply.localId;
      break;
    case SignInReply::kSignUp:
      user.uid = reply.localId;
      user.is_anonymous = reply.email.empty();
      break;
    case SignInReply::kCustomToken:
      break;  // the account lookup names the user
    case SignInReply::kAssertion:
      if (reply.needConfirmation) {
        result.error = kAuthErrorAccountExistsWithDifferentCredentials;
        return result;
      }
      user.uid = reply.localId;
      result.additional_user_info.provider_id = reply.providerId;
      result.additional_user_info.profile = ParseProfile(reply.rawUserInfo);
      result.additional_user_info.user_name =
          UserName(reply.providerId, result.additional_user_info.profile);
      break;
  }
  return result;
}

}  // namespace

AuthError CheckCredential(const Credential& credential, const char** message) {
  *message = nullptr;
  if (!credential.is_valid()) {
    // Credentials can come from the Dart side; an unusable one fails the operation.
    LogError("is_valid()");
    LogError("Credential doesn't have an valid impl");
    return kAuthErrorInvalidCredential;
  }
  std::string provider = credential.provider();
  if (provider == kEmailPasswordProviderId) {
    const auto* email = static_cast<const EmailAuthCredential*>(credential.kind());
    if (email->email().empty()) return kAuthErrorMissingEmail;
    if (email->password().empty()) return kAuthErrorMissingPassword;
  } else if (provider == kPhoneProviderId) {
    *message = kPhoneNotSupported;
    return kAuthErrorApiNotAvailable;
  }
  return kAuthErrorNone;
}

std::unique_ptr<AuthRequest> CredentialRequest(AuthData* auth_data, const Credential& credential,
                                               SignInReply* reply) {
  const std::string& api_key = auth_data->auth_impl->api_key;
  if (credential.provider() == kEmailPasswordProviderId) {
    const auto* email = static_cast<const EmailAuthCredential*>(credential.kind());
    *reply = SignInReply::kPassword;
    return std::make_unique<VerifyPasswordRequest>(*auth_data->app, api_key.c_str(),
                                                   email->email().c_str(),
                                                   email->password().c_str());
  }
  *reply = SignInReply::kAssertion;
  return credential.kind()->MakeVerifyAssertionRequest(*auth_data->app, api_key.c_str());
}

void PerformSignIn(AuthDataHandle* handle, SignInReply kind, bool user_only) {
  AuthData* auth_data = handle->auth_data;
  AuthResponse response;
  Perform(*handle->request, response);
  AuthenticationResult result = ReadSignInReply(kind, response);
  if (result.error != kAuthErrorNone) {
    FailPromise(auth_data, handle->future, result.error);
    return;
  }

  GetAccountInfoRequest lookup(*auth_data->app, auth_data->auth_impl->api_key.c_str(),
                               result.user.id_token.c_str());
  GetAccountInfoResponse account;
  Perform(lookup, account);
  AuthError lookup_error = account.ResultError();
  if (lookup_error != kAuthErrorNone) {
    FailPromise(auth_data, handle->future, lookup_error);
    return;
  }
  fbs::UserT empty_account;
  const auto& users = account.application_data()->users;
  const fbs::UserT& found = !users.empty() && users.front() ? *users.front() : empty_account;
  std::vector<UserInfoInterfaceImpl> infos;
  for (const auto& entry : found.providerUserInfo) {
    if (!entry) continue;
    infos.emplace_back(entry->federatedId, entry->email, entry->displayName, entry->photoUrl,
                       entry->providerId, entry->phoneNumber);
  }

  UserData previous;
  UserData current;
  {
    UserDataLock lock(auth_data);
    UserData* user = ResetUser(auth_data, lock, result.user, &previous);
    user->uid = found.localId;
    user->email = found.email;
    user->display_name = found.displayName;
    user->photo_url = found.photoUrl;
    user->phone_number = found.phoneNumber;
    user->is_email_verified = found.emailVerified;
    user->has_email_password_credential = !found.passwordHash.empty();
    user->last_sign_in_timestamp = static_cast<uint64_t>(found.lastLoginAt);
    user->creation_timestamp = static_cast<uint64_t>(found.createdAt);
    if (!user->email.empty() && user->has_email_password_credential) user->is_anonymous = false;
    SetUserInfos(auth_data, lock, std::move(infos));
    current = *user;
  }
  if (current.uid != previous.uid) NotifyAuthStateListeners(auth_data);
  if (current.id_token != previous.id_token) NotifyIdTokenListeners(auth_data);

  if (user_only) {
    auth_data->future_impl.CompleteWithResult(handle->future, kAuthErrorNone, "",
                                              auth_data->current_user);
  } else {
    AuthResult auth_result;
    auth_result.additional_user_info = result.additional_user_info;
    auth_result.user = auth_data->current_user;
    auth_data->future_impl.CompleteWithResult(handle->future, kAuthErrorNone, "", auth_result);
  }
}

namespace {

template <typename T>
FutureHandle Alloc(AuthData* auth_data, int slot) {
  if constexpr (std::is_void_v<T>) {
    return auth_data->future_impl.Alloc(slot);
  } else {
    return auth_data->future_impl.AllocTyped<T>(slot);
  }
}

// Fails the slot's new future before the operation returns; no request is made.
template <typename T>
Future<T> FailAtOnce(AuthData* auth_data, int slot, AuthError error, const char* message = nullptr) {
  FutureHandle handle = Alloc<T>(auth_data, slot);
  FailPromise(auth_data, handle, error, message);
  return Future<T>(&auth_data->future_impl, handle);
}

template <typename T>
Future<T> StartSignIn(AuthData* auth_data, int slot, std::unique_ptr<AuthRequest> request,
                      SignInReply reply, bool user_only) {
  FutureHandle handle = auth_data->future_impl.AllocTyped<T>(slot);
  CallAsync(auth_data, handle, std::move(request), [reply, user_only](AuthDataHandle* operation) {
    PerformSignIn(operation, reply, user_only);
  });
  return Future<T>(&auth_data->future_impl, handle);
}

bool Empty(const char* text) { return text == nullptr || *text == '\0'; }

// Runs an exchange that signs nobody in: the future completes with `read`'s value of the reply on
// status 200, else fails with the reply's error.
template <typename T, typename Read>
Future<T> StartExchange(AuthData* auth_data, int slot, std::unique_ptr<AuthRequest> request,
                        Read read) {
  FutureHandle handle = auth_data->future_impl.AllocTyped<T>(slot);
  CallAsync(auth_data, handle, std::move(request), [read](AuthDataHandle* operation) {
    AuthResponse response;
    Perform(*operation->request, response);
    AuthError error = response.ResultError();
    if (error != kAuthErrorNone) {
      FailPromise(operation->auth_data, operation->future, error);
      return;
    }
    operation->auth_data->future_impl.CompleteWithResult(operation->future, kAuthErrorNone, "",
                                                         read(response));
  });
  return Future<T>(&auth_data->future_impl, handle);
}

}  // namespace

Future<FetchProvidersResult> Auth::FetchProvidersForEmail(const char* email) {
  if (auth_data_ == nullptr) return Future<FetchProvidersResult>();
  if (Empty(email)) {
    return FailAtOnce<FetchProvidersResult>(auth_data_, kAuthFnFetchProvidersForEmail,
                                            kAuthErrorMissingEmail);
  }
  auto request = std::make_unique<CreateAuthUriRequest>(
      *auth_data_->app, auth_data_->auth_impl->api_key.c_str(), email);
  return StartExchange<FetchProvidersResult>(
      auth_data_, kAuthFnFetchProvidersForEmail, std::move(request),
      [](const AuthResponse& response) {
        return FetchProvidersResult{response.application_data()->allProviders};
      });
}

Future<AuthResult> Auth::SignInWithCustomToken(const char* token) {
  if (auth_data_ == nullptr) return Future<AuthResult>();
  if (Empty(token)) {
    return FailAtOnce<AuthResult>(auth_data_, kAuthFnSignInWithCustomToken,
                                  kAuthErrorInvalidCustomToken);
  }
  return StartSignIn<AuthResult>(
      auth_data_, kAuthFnSignInWithCustomToken,
      std::make_unique<VerifyCustomTokenRequest>(*auth_data_->app,
                                                 auth_data_->auth_impl->api_key.c_str(), token),
      SignInReply::kCustomToken, false);
}

Future<User> Auth::SignInWithCredential(const Credential& credential) {
  if (auth_data_ == nullptr) return Future<User>();
  const char* message;
  AuthError error = CheckCredential(credential, &message);
  if (error != kAuthErrorNone) {
    return FailAtOnce<User>(auth_data_, kAuthFnSignInWithCredential, error, message);
  }
  SignInReply reply;
  auto request = CredentialRequest(auth_data_, credential, &reply);
  return StartSignIn<User>(auth_data_, kAuthFnSignInWithCredential, std::move(request), reply,
                           true);
}

Future<AuthResult> Auth::SignInAndRetrieveDataWithCredential(const Credential& credential) {
  if (auth_data_ == nullptr) return Future<AuthResult>();
  const char* message;
  AuthError error = CheckCredential(credential, &message);
  if (error != kAuthErrorNone) {
    return FailAtOnce<AuthResult>(auth_data_, kAuthFnSignInAndRetrieveDataWithCredential, error,
                                  message);
  }
  SignInReply reply;
  auto request = CredentialRequest(auth_data_, credential, &reply);
  return StartSignIn<AuthResult>(auth_data_, kAuthFnSignInAndRetrieveDataWithCredential,
                                 std::move(request), reply, false);
}

Future<AuthResult> Auth::SignInAnonymously() {
  if (auth_data_ == nullptr) return Future<AuthResult>();
  {
    UserDataLock lock(auth_data_);
    if (lock.user() != nullptr && lock.user()->is_anonymous) {
      FutureHandle handle = auth_data_->future_impl.AllocTyped<AuthResult>(kAuthFnSignInAnonymously);
      AuthResult result;
      result.user = auth_data_->current_user;
      auth_data_->future_impl.CompleteWithResult(handle, kAuthErrorNone, "", result);
      return Future<AuthResult>(&auth_data_->future_impl, handle);
    }
  }
  return StartSignIn<AuthResult>(
      auth_data_, kAuthFnSignInAnonymously,
      std::make_unique<SignUpNewUserRequest>(*auth_data_->app,
                                             auth_data_->auth_impl->api_key.c_str()),
      SignInReply::kSignUp, false);
}

Future<AuthResult> Auth::SignInWithEmailAndPassword(const char* email, const char* password) {
  if (auth_data_ == nullptr) return Future<AuthResult>();
  if (Empty(email)) {
    return FailAtOnce<AuthResult>(auth_data_, kAuthFnSignInWithEmailAndPassword,
                                  kAuthErrorMissingEmail);
  }
  if (Empty(password)) {
    return FailAtOnce<AuthResult>(auth_data_, kAuthFnSignInWithEmailAndPassword,
                                  kAuthErrorMissingPassword);
  }
  return StartSignIn<AuthResult>(
      auth_data_, kAuthFnSignInWithEmailAndPassword,
      std::make_unique<VerifyPasswordRequest>(
          *auth_data_->app, auth_data_->auth_impl->api_key.c_str(), email, password),
      SignInReply::kPassword, false);
}

Future<AuthResult> Auth::SignInWithProvider(FederatedAuthProvider* provider) {
  if (auth_data_ == nullptr) return Future<AuthResult>();
  if (provider == nullptr) {
    LogError("provider");
    return Future<AuthResult>();
  }
  return FailAtOnce<AuthResult>(auth_data_, kAuthFnSignInWithProvider,
                                kAuthErrorUnsupportedOnPlatform, kProviderNotSupported);
}

Future<AuthResult> Auth::CreateUserWithEmailAndPassword(const char* email, const char* password) {
  if (auth_data_ == nullptr) return Future<AuthResult>();
  if (Empty(email)) {
    return FailAtOnce<AuthResult>(auth_data_, kAuthFnCreateUserWithEmailAndPassword,
                                  kAuthErrorMissingEmail);
  }
  if (Empty(password)) {
    return FailAtOnce<AuthResult>(auth_data_, kAuthFnCreateUserWithEmailAndPassword,
                                  kAuthErrorMissingPassword);
  }
  return StartSignIn<AuthResult>(
      auth_data_, kAuthFnCreateUserWithEmailAndPassword,
      std::make_unique<SignUpNewUserRequest>(*auth_data_->app,
                                             auth_data_->auth_impl->api_key.c_str(), email,
                                             password, ""),
      SignInReply::kSignUp, false);
}

Future<void> Auth::SendPasswordResetEmail(const char* email) {
  if (auth_data_ == nullptr) return Future<void>();
  if (Empty(email)) {
    return FailAtOnce<void>(auth_data_, kAuthFnSendPasswordResetEmail, kAuthErrorMissingEmail);
  }
  std::string language = LanguageCode();
  auto request = GetOobConfirmationCodeRequest::ForPasswordReset(
      *auth_data_->app, auth_data_->auth_impl->api_key.c_str(), email, language.c_str());
  FutureHandle handle = auth_data_->future_impl.Alloc(kAuthFnSendPasswordResetEmail);
  CallAsync(auth_data_, handle, std::move(request), [](AuthDataHandle* operation) {
    AuthResponse response;
    Perform(*operation->request, response);
    FailPromise(operation->auth_data, operation->future, response.ResultError());
  });
  return Future<void>(&auth_data_->future_impl, handle);
}

}  // namespace auth
}  // namespace firebase
