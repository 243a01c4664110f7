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

void Perform(AuthRequest& request, AuthResponse& response) {
  request.AddSendingHeaders();
  rest::CreateTransport()->Perform(request, response);
}

namespace {

// The profile of an identity-provider reply: a JSON object, or an empty map.
std::map<Variant, Variant> ParseProfile(const std::string& raw_user_info) {
  // A missing profile gives an empty map without a log entry, while text that parses to something
  // other than an object is logged. Neither fails the sign-in.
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
  // For GitHub, a profile with "login" set to "octo" gives "octo". A provider other than these two
  // gives an empty name without a search.
  const char* key = provider_id == kGitHubProviderId    ? "login"
                    : provider_id == kTwitterProviderId ? "screen_name"
                                                        : nullptr;
  if (key == nullptr) return std::string();
  auto found = profile.find(Variant(key));
  return found != profile.end() && found->second.is_string() ? found->second.string_value()
                                                             : std::string();
}

// Builds a partial user: tokens and expiry come from each successful reply, the id and the
// anonymous flag depend on the kind. The account lookup supplies the rest later. Check error
// before using user, since it may be only partly filled.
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
  // At server time 1000, a lifetime of "3600" gives 4600. A missing lifetime gives 1000, which is
  // a token that has already run out.
  user.access_token_expiration_date = response.ExpirationDate(reply.expiresIn);
  switch (kind) {
    case SignInReply::kPassword:
      user.uid = reply.localId;
      break;
    case SignInReply::kSignUp:
      user.uid = reply.localId;
      // Anonymous and e-mail sign-ups share this reply kind; only the e-mail tells them apart.
      user.is_anonymous = reply.email.empty();
      break;
    case SignInReply::kCustomToken:
      break;  // the account lookup names the user
    case SignInReply::kAssertion:
      // A reply with status 200 can still be a refusal, so ResultError alone does not settle an
      // assertion. The tokens are already copied at this point, and the error is what keeps
      // PerformSignIn from using them.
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

// Finds unusable credentials before a request is built, so they fail without a network call.
// *message is null except for the phone provider, and the callers hand it to FailAtOnce together
// with the error.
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
    const auto* email = dynamic_cast<const EmailAuthCredential*>(credential.kind());
    if (email == nullptr) {
      // An OAuth credential can name any provider, this one included.
      LogError("A credential for provider \"%s\" carries no e-mail and password.",
               provider.c_str());
      return kAuthErrorInvalidCredential;
    }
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
  if (const auto* email = dynamic_cast<const EmailAuthCredential*>(credential.kind())) {
    *reply = SignInReply::kPassword;
    return std::make_unique<VerifyPasswordRequest>(
        *auth_data->app, api_key.c_str(), email->email().c_str(), email->password().c_str());
  }
  *reply = SignInReply::kAssertion;
  std::unique_ptr<AuthRequest> request;
  if (credential.kind() != nullptr) {
    request = credential.kind()->MakeVerifyAssertionRequest(*auth_data->app, api_key.c_str());
  }
  if (!request) {
    LogError("A credential for provider \"%s\" cannot sign in.", credential.provider().c_str());
  }
  return request;
}

// Keeps the order of the reply but drops null entries, so the result can be shorter than the
// input.
std::vector<UserInfoInterfaceImpl> ProviderEntries(
    const std::vector<std::unique_ptr<fbs::ProviderUserInfoT>>& entries) {
  std::vector<UserInfoInterfaceImpl> infos;
  for (const auto& entry : entries) {
    if (!entry) continue;
    infos.emplace_back(entry->federatedId, entry->email, entry->displayName, entry->photoUrl,
                       entry->providerId, entry->phoneNumber);
  }
  return infos;
}

// Reads the first user only, as the lookup is made with a single ID token. A list that is empty or
// starts with a null entry gives an account with an empty uid, which PerformSignIn treats as a
// failure.
AccountInfo ReadAccountInfo(const AuthResponse& response) {
  AccountInfo account;
  const auto& users = response.application_data()->users;
  if (users.empty() || !users.front()) return account;
  const fbs::UserT& found = *users.front();
  UserData& user = account.user;
  user.uid = found.localId;
  user.email = found.email;
  user.display_name = found.displayName;
  user.photo_url = found.photoUrl;
  user.phone_number = found.phoneNumber;
  user.is_email_verified = found.emailVerified;
  // The hash itself is not kept; that there is one shows the account has a password.
  user.has_email_password_credential = !found.passwordHash.empty();
  user.last_sign_in_timestamp = static_cast<uint64_t>(found.lastLoginAt);
  user.creation_timestamp = static_cast<uint64_t>(found.createdAt);
  account.infos = ProviderEntries(found.providerUserInfo);
  return account;
}

// Copies field by field because the lookup leaves tokens, expiry and provider id unset; assigning
// the whole struct would wipe those taken from the sign-in reply. A field added to ReadAccountInfo
// has to be added here too.
void ApplyAccountInfo(const UserData& account, UserData* user) {
  user->uid = account.uid;
  user->email = account.email;
  user->display_name = account.display_name;
  user->photo_url = account.photo_url;
  user->phone_number = account.phone_number;
  user->is_email_verified = account.is_email_verified;
  user->has_email_password_credential = account.has_email_password_credential;
  user->last_sign_in_timestamp = account.last_sign_in_timestamp;
  user->creation_timestamp = account.creation_timestamp;
  // The flag is cleared here but never set. A user with an e-mail address but no password keeps
  // the value from the sign-in reply.
  if (!user->email.empty() && user->has_email_password_credential) user->is_anonymous = false;
}

// After these errors the account or its tokens can no longer be used. Other errors leave the
// current user signed in.
bool EndsSession(AuthError error) {
  return error == kAuthErrorUserDisabled || error == kAuthErrorUserNotFound ||
         error == kAuthErrorUserTokenExpired;
}

void FailEndingSession(AuthDataHandle* handle, AuthError error) {
  // Signing out comes first, so the future does not report the error until SignOut has returned.
  if (EndsSession(error)) handle->auth_data->auth->SignOut();
  FailPromise(handle->auth_data, handle->future, error);
}

// Installs the user and tells the listeners. For kSameUser the checks share one lock with the
// change, because the user may have signed out or changed during the exchange and could do so
// again between a separate check and the change. When a check fails, nothing is changed and no
// listener is called.
AuthError MakeCurrent(AuthData* auth_data, const AuthenticatedUser& authenticated,
                      Replacing replacing) {
  UserData previous;
  {
    UserDataLock lock(auth_data);
    if (replacing == Replacing::kSameUser) {
      if (lock.user() == nullptr) return kAuthErrorNoSignedInUser;
      if (lock.user()->uid != authenticated.user.uid) return kAuthErrorUserMismatch;
    }
    // Fills previous with the data of the replaced user, which the comparisons below need once the
    // lock is gone.
    ResetUser(auth_data, lock, authenticated.user, &previous);
    SetUserInfos(auth_data, lock, authenticated.infos);
  }
  // Listeners are called after the lock is released, as they may read the user. Signing in again
  // to the same account brings a new ID token but the same uid, so only the ID token listeners
  // hear of it.
  if (authenticated.user.uid != previous.uid) NotifyAuthStateListeners(auth_data);
  if (authenticated.user.id_token != previous.id_token) NotifyIdTokenListeners(auth_data);
  return kAuthErrorNone;
}

void CompleteWithAuthResult(AuthData* auth_data, const FutureHandle& future,
                            const AdditionalUserInfo& info) {
  AuthResult result;
  result.additional_user_info = info;
  // Takes whoever is current at this moment, so in a sign-in MakeCurrent has to run first.
  result.user = auth_data->current_user;
  auth_data->future_impl.CompleteWithResult(future, kAuthErrorNone, "", result);
}

// Blocks through two exchanges in a row. Each early return goes through fail, which completes the
// future with the error; a success completes it in the switch at the end.
void PerformSignIn(AuthDataHandle* handle, const SignInFlow& flow) {
  AuthData* auth_data = handle->auth_data;
  auto fail = [&](AuthError error) {
    // The flow decides whether an account error also ends the present session. Even then,
    // FailEndingSession signs out only for the errors that EndsSession names.
    if (flow.sign_out_on_account_error) {
      FailEndingSession(handle, error);
    } else {
      FailPromise(auth_data, handle->future, error);
    }
  };

  AuthResponse response;
  Perform(*handle->request, response);
  AuthenticationResult result = ReadSignInReply(flow.reply, response);
  if (result.error != kAuthErrorNone) return fail(result.error);

  // The sign-in reply gives no full profile, and for a custom token not even a uid, so a second
  // request asks for the account belonging to the ID token just received.
  GetAccountInfoRequest lookup(*auth_data->app, auth_data->auth_impl->api_key.c_str(),
                               result.user.id_token.c_str());
  GetAccountInfoResponse lookup_reply;
  Perform(lookup, lookup_reply);
  AuthError lookup_error = lookup_reply.ResultError();
  if (lookup_error != kAuthErrorNone) return fail(lookup_error);
  AccountInfo account = ReadAccountInfo(lookup_reply);
  if (account.user.uid.empty()) {
    // A user without an id could never be told apart from nobody, nor signed out again.
    LogError("The account lookup after signing in named no user; the operation fails.");
    return fail(kAuthErrorFailure);
  }

  AuthenticatedUser authenticated;
  authenticated.user = result.user;
  // The order matters: the lookup's values overwrite those of the sign-in reply. This is how a
  // custom-token user gets a uid.
  ApplyAccountInfo(account.user, &authenticated.user);
  authenticated.infos = std::move(account.infos);
  authenticated.additional_user_info = std::move(result.additional_user_info);
  // Until this step a successful sign-in has changed no shared state. The accept function installs
  // the user and may still refuse, for example when the flow requires the same user as before.
  AuthError accepted = flow.accept(auth_data, authenticated);
  if (accepted != kAuthErrorNone) return fail(accepted);

  switch (flow.completion) {
    case SignInCompletion::kNoValue:
      // With kAuthErrorNone this completes a future that has no value as a success.
      FailPromise(auth_data, handle->future, kAuthErrorNone);
      break;
    case SignInCompletion::kUser:
      auth_data->future_impl.CompleteWithResult(handle->future, kAuthErrorNone, "",
                                                auth_data->current_user);
      break;
    case SignInCompletion::kAuthResult:
      CompleteWithAuthResult(auth_data, handle->future, authenticated.additional_user_info);
      break;
  }
}

// A flow for sign-ins that may replace whoever is signed in: kAnyUser skips the identity checks in
// MakeCurrent. The account-error flag keeps its default.
SignInFlow SignInAnyUser(SignInReply reply, SignInCompletion completion) {
  SignInFlow flow;
  flow.reply = reply;
  flow.completion = completion;
  flow.accept = [](AuthData* auth_data, const AuthenticatedUser& authenticated) {
    return MakeCurrent(auth_data, authenticated, Replacing::kAnyUser);
  };
  return flow;
}

namespace {

template <typename T>
Future<T> StartSignIn(AuthData* auth_data, int slot, std::unique_ptr<AuthRequest> request,
                      SignInReply reply) {
  if (!request) return FailAtOnce<T>(auth_data, slot, kAuthErrorInvalidCredential);
  FutureHandle handle = auth_data->future_impl.AllocTyped<T>(slot);
  SignInFlow flow = SignInAnyUser(
      reply, std::is_same_v<T, User> ? SignInCompletion::kUser : SignInCompletion::kAuthResult);
  CallAsync(auth_data, handle, std::move(request),
            [flow](AuthDataHandle* operation) { PerformSignIn(operation, flow); });
  return Future<T>(&auth_data->future_impl, handle);
}

bool Empty(const char* text) { return text == nullptr || *text == '\0'; }

constexpr char kDeletedBeforeTheStoredUserLoaded[] =
    "The Auth is being deleted before its stored user was loaded; no anonymous account is made.";

// Runs an exchange that signs nobody in: the future completes with `read`'s value of a successful
// reply (ResultError), else fails with the reply's error.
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
  // Without auth_data_ there is no future_impl to allocate from, so the caller gets an invalid
  // future, not a failed one.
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
  // Refused before the request is built, since building it may wait for an App Check token.
  if (Empty(token)) {
    return FailAtOnce<AuthResult>(auth_data_, kAuthFnSignInWithCustomToken,
                                  kAuthErrorInvalidCustomToken);
  }
  return StartSignIn<AuthResult>(
      auth_data_, kAuthFnSignInWithCustomToken,
      std::make_unique<VerifyCustomTokenRequest>(*auth_data_->app,
                                                 auth_data_->auth_impl->api_key.c_str(), token),
      SignInReply::kCustomToken);
}

Future<User> Auth::SignInWithCredential(const Credential& credential) {
  if (auth_data_ == nullptr) return Future<User>();
  const char* message;
  AuthError error = CheckCredential(credential, &message);
  if (error != kAuthErrorNone) {
    return FailAtOnce<User>(auth_data_, kAuthFnSignInWithCredential, error, message);
  }
  // Left unset here; CredentialRequest writes it on both of its paths, even when it returns null.
  SignInReply reply;
  auto request = CredentialRequest(auth_data_, credential, &reply);
  return StartSignIn<User>(auth_data_, kAuthFnSignInWithCredential, std::move(request), reply);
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
  // Differs from SignInWithCredential in the result type: AuthResult also carries the provider's
  // profile and user name.
  return StartSignIn<AuthResult>(auth_data_, kAuthFnSignInAndRetrieveDataWithCredential,
                                 std::move(request), reply);
}

Future<AuthResult> Auth::SignInAnonymously() {
  if (auth_data_ == nullptr) return Future<AuthResult>();
  // The stored user, which may be anonymous, is taken in first: a new anonymous account made
  // while it still loads would replace it, and an anonymous account cannot be signed into again.
  // Only the load is waited for, a local read, never the worker's queue (this may run on it).
  if (!auth_data_->initial_user.Wait()) {
    // Tear-down ended the wait before the stored user was loaded. That user may be anonymous, and
    // a new account would take its place in the store (the persistence listener still saves
    // until tear-down removes it): nothing is sent.
    return FailAtOnce<AuthResult>(auth_data_, kAuthFnSignInAnonymously, kAuthErrorFailure,
                                  kDeletedBeforeTheStoredUserLoaded);
  }
  bool anonymous;
  {
    UserDataLock lock(auth_data_);
    anonymous = lock.user() != nullptr && lock.user()->is_anonymous;
  }
  if (anonymous) {
    // Completed outside the user-data lock: completion callbacks may read the user.
    FutureHandle handle = AllocFuture<AuthResult>(auth_data_, kAuthFnSignInAnonymously);
    CompleteWithAuthResult(auth_data_, handle);
    return Future<AuthResult>(&auth_data_->future_impl, handle);
  }
  return StartSignIn<AuthResult>(auth_data_, kAuthFnSignInAnonymously,
                                 std::make_unique<SignUpNewUserRequest>(
                                     *auth_data_->app, auth_data_->auth_impl->api_key.c_str()),
                                 SignInReply::kSignUp);
}

Future<AuthResult> Auth::SignInWithEmailAndPassword(const char* email, const char* password) {
  if (auth_data_ == nullptr) return Future<AuthResult>();
  // The e-mail is checked first, so when both are missing the error is kAuthErrorMissingEmail.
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
      SignInReply::kPassword);
}

Future<AuthResult> Auth::SignInWithProvider(FederatedAuthProvider* provider) {
  if (auth_data_ == nullptr) return Future<AuthResult>();
  if (provider == nullptr) {
    LogError("provider");
    // A null provider gives an invalid future, while any other provider gets one that has failed
    // with kAuthErrorUnsupportedOnPlatform.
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
      std::make_unique<SignUpNewUserRequest>(
          *auth_data_->app, auth_data_->auth_impl->api_key.c_str(), email, password, ""),
      SignInReply::kSignUp);
}

Future<void> Auth::SendPasswordResetEmail(const char* email) {
  if (auth_data_ == nullptr) return Future<void>();
  if (Empty(email)) {
    return FailAtOnce<void>(auth_data_, kAuthFnSendPasswordResetEmail, kAuthErrorMissingEmail);
  }
  // Held in a local so that the pointer passed as the language code stays valid while the request
  // is built.
  std::string language = LanguageCode();
  auto request = GetOobConfirmationCodeRequest::ForPasswordReset(
      *auth_data_->app, auth_data_->auth_impl->api_key.c_str(), email, language.c_str());
  FutureHandle handle = auth_data_->future_impl.Alloc(kAuthFnSendPasswordResetEmail);
  CallAsync(auth_data_, handle, std::move(request), [](AuthDataHandle* operation) {
    AuthResponse response;
    Perform(*operation->request, response);
    // Handles both outcomes: ResultError gives kAuthErrorNone for a good reply, which completes
    // the void future as a success. The current user is not touched.
    FailPromise(operation->auth_data, operation->future, response.ResultError());
  });
  return Future<void>(&auth_data_->future_impl, handle);
}

}  // namespace auth
}  // namespace firebase
