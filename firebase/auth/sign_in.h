// The sign-in flow shared by the Auth's sign-in operations and the user's link and
// reauthenticate operations: read the service's reply, look the account up, make the user
// current and tell the listeners.
#pragma once

#include <memory>

#include "auth_data.h"
#include "firebase/auth/credential.h"

namespace firebase {
namespace auth {

// Which reply a sign-in exchange gets, and so how its user record is read.
enum class SignInReply { kPassword, kSignUp, kCustomToken, kAssertion };

// The outcome of one sign-in reply, before the account lookup.
struct AuthenticationResult {
  AuthError error = kAuthErrorNone;
  UserData user;
  AdditionalUserInfo additional_user_info;
};

// Checks a credential before any request; kAuthErrorNone when it may be used, else the error
// with its message in `message`.
AuthError CheckCredential(const Credential& credential, const char** message);
// The request that signs in with a credential that passed the check, and the reply it gets.
std::unique_ptr<AuthRequest> CredentialRequest(AuthData* auth_data, const Credential& credential,
                                               SignInReply* reply);

// On the scheduler thread: performs the handle's request and, when it succeeds, the account
// lookup, then makes the user current and completes the future: with the User handle alone when
// `user_only`, else with an AuthResult.
void PerformSignIn(AuthDataHandle* handle, SignInReply reply, bool user_only);

}  // namespace auth
}  // namespace firebase
