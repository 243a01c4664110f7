// The sign-in flow shared by the Auth's sign-in operations and the user's link and
// reauthenticate operations: read the service's reply, look the account up, make the user
// current and tell the listeners. Also the small pieces every operation future needs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "auth_data.h"
#include "firebase/auth/credential.h"
#include "rpc/auth_response.h"

namespace firebase {
namespace auth {

// The messages of what the desktop does not offer.
constexpr char kPhoneNotSupported[] = "Phone Auth is not supported on desktop";
constexpr char kProviderNotSupported[] = "Operation is not supported on non-mobile systems.";

// Performs one exchange on the calling thread (the Auth's scheduler thread), adding the
// request's sending headers first.
void Perform(AuthRequest& request, AuthResponse& response);

// Which reply a sign-in exchange gets, and so how its user record is read.
enum class SignInReply { kPassword, kSignUp, kCustomToken, kAssertion };

// The outcome of one sign-in reply, before the account lookup.
struct AuthenticationResult {
  AuthError error = kAuthErrorNone;
  UserData user;
  AdditionalUserInfo additional_user_info;
};

// The account as an account lookup describes it: the fields of its first user (empty values
// when the reply lists none) and one provider entry per linked provider.
struct AccountInfo {
  UserData user;
  std::vector<UserInfoInterfaceImpl> infos;
};

// A user the service vouched for: the sign-in reply's record merged with the account lookup,
// its provider entries, and the reply's provider details.
struct AuthenticatedUser {
  UserData user;
  std::vector<UserInfoInterfaceImpl> infos;
  AdditionalUserInfo additional_user_info;
};

// Checks a credential before any request; kAuthErrorNone when it may be used, else the error
// with its message in `message` (null: the error's own message). A credential from outside that
// is unusable (no kind, or a kind that does not fit its provider) fails with
// kAuthErrorInvalidCredential and an error line.
AuthError CheckCredential(const Credential& credential, const char** message);
// The request that signs in with a credential that passed the check, and the reply it gets.
// Null, after an error line, when the credential's kind cannot build one.
std::unique_ptr<AuthRequest> CredentialRequest(AuthData* auth_data, const Credential& credential,
                                               SignInReply* reply);

// The account lookup's reply read into an account.
AccountInfo ReadAccountInfo(const AuthResponse& response);
// The provider entries of a reply's `providerUserInfo` list.
std::vector<UserInfoInterfaceImpl> ProviderEntries(
    const std::vector<std::unique_ptr<fbs::ProviderUserInfoT>>& entries);
// Overwrites in `user` what the account knows: uid, e-mail, display name, photo URL, phone
// number, e-mail verification, password credential and the two timestamps; a user with an e-mail
// and a password is no longer anonymous. Tokens and provider_id stay.
void ApplyAccountInfo(const UserData& account, UserData* user);

// True for the account errors after which the signed-in user may not stay signed in: the account
// is disabled, gone, or its credential has expired.
bool EndsSession(AuthError error);

// Fails the operation's future with `error`, first signing the user out (with the notifications
// of a sign-out) when the error EndsSession. Scheduler thread.
void FailEndingSession(AuthDataHandle* handle, AuthError error);

// How a flow may replace the signed-in user.
enum class Replacing {
  kAnyUser,   // a sign-in: whoever is signed in, if anyone
  kSameUser,  // link and reauthenticate: only the signed-in user of the same uid
};
// Makes the user current under one hold of the user-data lock, then notifies auth-state
// listeners when the uid changed and ID-token listeners when the ID token changed. With
// kSameUser a record is replaced only when its uid is the authenticated one: else the record is
// left alone and the result is kAuthErrorNoSignedInUser (nobody signed in any more) or
// kAuthErrorUserMismatch (another user). Scheduler thread.
AuthError MakeCurrent(AuthData* auth_data, const AuthenticatedUser& authenticated,
                      Replacing replacing);

// What a sign-in flow's future completes with on success.
enum class SignInCompletion { kNoValue, kUser, kAuthResult };

// One sign-in flow: the reply to read, what to do with the authenticated user, and what the
// future gets.
struct SignInFlow {
  SignInReply reply;
  SignInCompletion completion;
  // Signs the user out before failing when the flow fails with an error that EndsSession.
  bool sign_out_on_account_error = false;
  // Makes the authenticated user current; kAuthErrorNone, or the error the future fails with.
  std::function<AuthError(AuthData*, const AuthenticatedUser&)> accept;
};

// On the scheduler thread: performs the handle's request and, when it succeeds, the account
// lookup; hands the user to the flow's `accept` and completes the future: with nothing, the User
// handle, or an AuthResult with the reply's provider details and the current user. A failure of
// either exchange fails the future and changes nothing (unless the flow signs out).
void PerformSignIn(AuthDataHandle* handle, const SignInFlow& flow);

// The flow of the Auth's sign-in operations: any user may be replaced.
SignInFlow SignInAnyUser(SignInReply reply, SignInCompletion completion);

// A future of `slot` for a result of type T (void: no value).
template <typename T>
FutureHandle AllocFuture(AuthData* auth_data, int slot) {
  if constexpr (std::is_void_v<T>) {
    return auth_data->future_impl.Alloc(slot);
  } else {
    return auth_data->future_impl.AllocTyped<T>(slot);
  }
}

// Fails the slot's new future before the operation returns; no request is made.
template <typename T>
Future<T> FailAtOnce(AuthData* auth_data, int slot, AuthError error,
                     const char* message = nullptr) {
  FutureHandle handle = AllocFuture<T>(auth_data, slot);
  FailPromise(auth_data, handle, error, message);
  return Future<T>(&auth_data->future_impl, handle);
}

// Completes with an AuthResult holding `info` and the current user handle.
void CompleteWithAuthResult(AuthData* auth_data, const FutureHandle& future,
                            const AdditionalUserInfo& info = AdditionalUserInfo());

}  // namespace auth
}  // namespace firebase
