/*
 * Implements the Dart-facing Auth API on top of the Firebase C++ client. A typical call finds the
 * Auth of the named app, starts a client operation and hands its future to a reply helper, which
 * answers once with a converted result or a FlutterError. An invalid future means the operation
 * never started: user operations report it as nobody being signed in, the others as a general
 * failure. Operations without support here answer "unimplemented" at once. Registration connects
 * both host APIs, the shared event streams and the plug-in constants to one plug-in object.
 */
#include "firebase_auth/firebase_auth_plugin.h"

#include <flutter_plugin_registrar.h>

#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "firebase/app.h"
#include "firebase/auth/auth.h"
#include "firebase/auth/credential.h"
#include "firebase/auth/user.h"
#include "firebase/future.h"
#include "firebase/secure/user_secure_manager.h"
#include "firebase_auth/auth_error_codes.h"
#include "firebase_auth/auth_streams.h"
#include "firebase_auth/conversions.h"
#include "firebase_core/event_streams.h"
#include "firebase_core/pigeon_support.h"
#include "messaging/thread_safe_messenger.h"

namespace firebase_auth_windows {
namespace {

using firebase::Future;
using firebase::auth::Auth;
using firebase::auth::AuthResult;
using firebase::auth::User;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using pigeon::FlutterError;

constexpr char kLibraryName[] = "firebase-plugin-auth";
constexpr char kLibraryVersion[] = "6.6.1";

// The event channels of the latest registration. Never destroyed: stream handlers on them may
// still be registered with Auths at exit.
firebase_core_windows::EventStreams& eventStreams() {
  static auto* streams = new firebase_core_windows::EventStreams();
  return *streams;
}

FlutterError noApp(const std::string& name) {
  return FlutterError("no-app", "No Firebase app named " + name + ".");
}

// Serves two cases: a user operation whose future is invalid, and one that succeeded but whose
// user was gone when the details were read.
FlutterError noUser() {
  return FlutterError("no-signed-in-user", "No user is currently signed in.");
}

// What the client's invalid future means for an operation that needs no user: the Auth could not
// start it.
FlutterError notStarted() {
  return FlutterError("unknown-error", "The Auth client could not start the operation.");
}

// Builds the common "unimplemented" error; the false is its details value. The methods using it do
// not look up the app, so an unknown app name also gets this error and not "no-app".
FlutterError unsupported(const char* message) {
  return FlutterError("unimplemented", message, EncodableValue(false));
}

// The Auth of the app a call names, or null after answering "no-app".
template <typename ResultFunction>
Auth* authOf(const AuthPigeonFirebaseApp& app, const ResultFunction& result) {
  // An app that does not exist and an app whose Auth cannot be obtained get the same answer. On
  // null the caller must return without touching result, since it has already been answered.
  firebase::App* firebase_app = firebase::App::GetInstance(app.app_name().c_str());
  Auth* auth = firebase_app != nullptr ? Auth::GetAuth(firebase_app) : nullptr;
  if (auth == nullptr) result(noApp(app.app_name()));
  return auth;
}

// Opens the stream of `app`'s Auth on the channel `channel_name` gives, with a `Handler` of that
// Auth, and answers the channel's name.
template <typename Handler>
void openListenerStream(const AuthPigeonFirebaseApp& app,
                        std::string (*channel_name)(const std::string&),
                        Result<std::string> result) {
  // The name is answered only after the stream is open, so Dart does not subscribe to a channel
  // that has no handler. channel_name and Handler must belong to the same kind of stream, as
  // nothing here checks that they match.
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  std::string name = channel_name(app.app_name());
  // Ownership of the new handler passes to the streams even though the call may fail; the handler
  // keeps the Auth it was given for later listen requests.
  if (!eventStreams().Open(name, std::make_unique<Handler>(auth))) {
    return result(FlutterError("no-messenger", "The plug-in has no messenger."));
  }
  result(name);
}

// Answers `result` once `future` completes: a failure through AuthFutureError, a success through
// `on_success`(completed future). A future the client never started (it is invalid and would
// never complete) is answered with `not_started` at once.
template <typename T, typename ResultFunction, typename OnSuccess>
void replyWhenDone(const Future<T>& future, const FlutterError& not_started, ResultFunction result,
                   OnSuccess on_success) {
  // Has to be tested before a completion callback is attached: the callback of an invalid future
  // would not run and the Dart call would wait for ever.
  if (future.status() == firebase::kFutureStatusInvalid) {
    result(not_started);
    return;
  }
  // The lambda holds copies of both callables, because the operation may complete long after this
  // function has returned, and possibly on another thread. References to the parameters would
  // dangle by then.
  future.OnCompletion([result, on_success](const Future<T>& done) {
    // on_success runs only when the error is 0, so the success callbacks can dereference
    // done.result() without testing it.
    if (done.error() != 0) {
      result(AuthFutureError(done));
    } else {
      on_success(done);
    }
  });
}

void replyVoidWhenDone(const Future<void>& future, const FlutterError& not_started,
                       VoidResult result) {
  // result is copied into both the failure path and the success lambda, but just one of them runs,
  // so Dart gets one answer. std::nullopt is how a void reply says that there was no error.
  replyWhenDone(future, not_started, result,
                [result](const Future<void>&) { result(std::nullopt); });
}

void replyCredentialWhenDone(const Future<AuthResult>& future, const FlutterError& not_started,
                             Result<InternalUserCredential> result) {
  // For operations whose future carries an AuthResult. Operations yielding a User or nothing build
  // their InternalUserCredential themselves.
  replyWhenDone(future, not_started, result, [result](const Future<AuthResult>& done) {
    result(UserCredentialOf(*done.result()));
  });
}

// The details of the Auth's current user, read as one record; none when nobody is signed in.
std::optional<InternalUserDetails> CurrentUserDetails(Auth* auth) {
  User user = auth->CurrentUser();
  // Locked before is_valid, so the test and the copy in UserDetailsOf see the same user.
  // UserDetailsOf locks once more inside.
  firebase::auth::UserRecordLock record(user);
  if (!user.is_valid()) return std::nullopt;
  return UserDetailsOf(user);
}

// Success is answered with the user details of the Auth's current user after completion; a user
// signed out meanwhile has no details, which is answered as a call made while nobody is signed in.
void replyDetailsWhenDone(const Future<void>& future, Auth* auth,
                          Result<InternalUserDetails> result) {
  // A void future carries no user, so the details are read from the Auth on completion, which also
  // picks up what the operation changed. The Auth is captured as a plain pointer and must outlive
  // the operation.
  replyWhenDone(future, noUser(), result, [result, auth](const Future<void>&) {
    std::optional<InternalUserDetails> details = CurrentUserDetails(auth);
    if (!details) {
      result(noUser());
      return;
    }
    result(*details);
  });
}

// The phone credential of updatePhoneNumber's input map.
firebase::auth::Credential phoneCredentialFrom(const EncodableMap& input) {
  // Stricter than CredentialFromInput: a sign-in method other than phone throws std::runtime_error
  // instead of yielding an empty Credential. A missing or non-string entry throws
  // std::bad_variant_access.
  auto entry = input.find(EncodableValue("signInMethod"));
  if (entry == input.end()) throw std::bad_variant_access();
  const std::string& method = std::get<std::string>(entry->second);
  if (method != firebase::auth::kPhoneProviderId) {
    std::string text =
        "Support for an auth provider with identifier '" + method + "' is not implemented.";
    std::cout << text << std::endl;
    throw std::runtime_error(text);
  }
  // Returns references into input, not copies, so the c_str pointers below stay valid for the
  // whole GetCredential call.
  auto required = [&input](const char* key) -> const std::string& {
    auto found = input.find(EncodableValue(key));
    if (found == input.end()) throw std::bad_variant_access();
    return std::get<std::string>(found->second);
  };
  return firebase::auth::PhoneAuthProvider::GetCredential(required("verificationId").c_str(),
                                                          required("smsCode").c_str());
}

}  // namespace

std::string AuthPluginChannelName() {
  return std::string(firebase_core_windows::kFlutterPluginChannelPrefix) + "/firebase_auth";
}

void FirebaseAuthPlugin::RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar,
                                               std::unique_ptr<flutter::BinaryMessenger> events) {
  // The raw pointers are handed out before the move. Moving a unique_ptr leaves the object where
  // it is, so they remain right once the registrar owns the plug-in, and they are valid for as
  // long as it does.
  auto plugin = std::make_unique<FirebaseAuthPlugin>();
  FirebaseAuthHostApi::SetUp(registrar->messenger(), plugin.get());
  FirebaseAuthUserHostApi::SetUp(registrar->messenger(), plugin.get());
  RegisterFlutterFirebasePlugin(AuthPluginChannelName(), plugin.get());
  registrar->AddPlugin(std::move(plugin));
  // Method calls use the registrar's own messenger, while events go through this separate one,
  // because they are sent from other threads.
  SetEventMessenger(std::move(events));
  firebase::App::RegisterLibrary(kLibraryName, kLibraryVersion);
}

FirebaseAuthPlugin::~FirebaseAuthPlugin() {
  // Gives started user-data writes a bounded time to finish before the plug-in goes away. On a
  // timeout it only logs and carries on, so a stuck store cannot hold up shutdown indefinitely.
  if (!firebase::secure::UserSecureManager::WaitForStartedOperations(kStoreWaitLimitMilliseconds)) {
    std::cerr << "Firebase Auth plug-in: the user-data store did not finish within "
              << kStoreWaitLimitMilliseconds << " ms; closing without waiting for it." << std::endl;
  }
}

void FirebaseAuthPlugin::SetEventMessenger(std::unique_ptr<flutter::BinaryMessenger> messenger) {
  // The streams belong to the process and not to a plug-in object, so a later registration
  // replaces the messenger for everyone.
  eventStreams().Reset(std::move(messenger));
}

// ---- FirebaseAuthHostApi ----

void FirebaseAuthPlugin::registerIdTokenListener(const AuthPigeonFirebaseApp& app,
                                                 Result<std::string> result) {
  // The template argument and the naming function have to be chosen as a pair: this handler
  // listens for ID token changes and the name contains "/id-token/".
  openListenerStream<IdTokenStreamHandler>(app, IdTokenChannelName, std::move(result));
}

void FirebaseAuthPlugin::registerAuthStateListener(const AuthPigeonFirebaseApp& app,
                                                   Result<std::string> result) {
  openListenerStream<AuthStateStreamHandler>(app, AuthStateChannelName, std::move(result));
}

void FirebaseAuthPlugin::useEmulator(const AuthPigeonFirebaseApp& app, const std::string& host,
                                     int64_t port, VoidResult result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // An impossible port is logged but not refused: the emulator is still set and the call still
  // answers success. The cast then makes -1 into 4294967295, while 65535 is the highest port
  // accepted without a message.
  if (port < 0 || port > 65535) {
    std::cerr << "Firebase Auth plug-in: useEmulator was given the port " << port
              << ", which no server can have; requests to the emulator will fail." << std::endl;
  }
  auth->UseEmulator(host, static_cast<uint32_t>(port));
  result(std::nullopt);
}

void FirebaseAuthPlugin::applyActionCode(const AuthPigeonFirebaseApp&, const std::string&,
                                         VoidResult result) {
  result(unsupported("ApplyActionCode is not available on this platform yet."));
}

void FirebaseAuthPlugin::checkActionCode(const AuthPigeonFirebaseApp&, const std::string&,
                                         Result<InternalActionCodeInfo> result) {
  result(unsupported("CheckActionCode is not available on this platform yet."));
}

void FirebaseAuthPlugin::confirmPasswordReset(const AuthPigeonFirebaseApp&, const std::string&,
                                              const std::string&, VoidResult result) {
  result(unsupported("ConfirmPasswordReset is not available on this platform yet."));
}

void FirebaseAuthPlugin::createUserWithEmailAndPassword(const AuthPigeonFirebaseApp& app,
                                                        const std::string& email,
                                                        const std::string& password,
                                                        Result<InternalUserCredential> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // notStarted is used because creating an account needs no signed-in user, so an invalid future
  // cannot mean that one is missing. The same holds for the sign-in methods below.
  replyCredentialWhenDone(auth->CreateUserWithEmailAndPassword(email.c_str(), password.c_str()),
                          notStarted(), result);
}

void FirebaseAuthPlugin::signInAnonymously(const AuthPigeonFirebaseApp& app,
                                           Result<InternalUserCredential> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  replyCredentialWhenDone(auth->SignInAnonymously(), notStarted(), result);
}

void FirebaseAuthPlugin::signInWithCredential(const AuthPigeonFirebaseApp& app,
                                              const EncodableMap& input,
                                              Result<InternalUserCredential> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // CredentialFromInput runs before the operation starts, so bad input leaves this method as an
  // exception and not through result.
  replyWhenDone(auth->SignInWithCredential(CredentialFromInput(input)), notStarted(), result,
                [result](const Future<User>& done) {
                  InternalUserCredential credential;
                  // This future yields a User and not an AuthResult, so the reply has no
                  // additional user info. The provider list is passed as empty.
                  credential.set_user(InternalUserDetails(UserInfoOf(*done.result()), {}));
                  result(credential);
                });
}

void FirebaseAuthPlugin::signInWithCustomToken(const AuthPigeonFirebaseApp& app,
                                               const std::string& token,
                                               Result<InternalUserCredential> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  replyCredentialWhenDone(auth->SignInWithCustomToken(token.c_str()), notStarted(), result);
}

void FirebaseAuthPlugin::signInWithEmailAndPassword(const AuthPigeonFirebaseApp& app,
                                                    const std::string& email,
                                                    const std::string& password,
                                                    Result<InternalUserCredential> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  replyCredentialWhenDone(auth->SignInWithEmailAndPassword(email.c_str(), password.c_str()),
                          notStarted(), result);
}

void FirebaseAuthPlugin::signInWithEmailLink(const AuthPigeonFirebaseApp&, const std::string&,
                                             const std::string&,
                                             Result<InternalUserCredential> result) {
  result(unsupported("SignInWithEmailLink is not available on this platform yet."));
}

void FirebaseAuthPlugin::signInWithProvider(const AuthPigeonFirebaseApp& app,
                                            const InternalSignInProvider& sign_in_provider,
                                            Result<InternalUserCredential> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // Scopes and parameters are copied into this local, so the provider does not refer back to the
  // message record. The client receives its address.
  firebase::auth::FederatedOAuthProvider provider = ProviderFrom(sign_in_provider);
  replyCredentialWhenDone(auth->SignInWithProvider(&provider), notStarted(), result);
}

void FirebaseAuthPlugin::signOut(const AuthPigeonFirebaseApp& app, VoidResult result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // There is no future to wait for, so success is answered as soon as SignOut returns. Open event
  // streams learn of the change through their own listeners.
  auth->SignOut();
  result(std::nullopt);
}

void FirebaseAuthPlugin::fetchSignInMethodsForEmail(const AuthPigeonFirebaseApp& app,
                                                    const std::string& email,
                                                    Result<EncodableList> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // Each provider name becomes one string value in the list. An address with no providers gives an
  // empty list, not an error.
  replyWhenDone(auth->FetchProvidersForEmail(email.c_str()), notStarted(), result,
                [result](const Future<firebase::auth::FetchProvidersResult>& done) {
                  EncodableList providers;
                  for (const std::string& provider : done.result()->providers) {
                    providers.emplace_back(provider);
                  }
                  result(providers);
                });
}

void FirebaseAuthPlugin::sendPasswordResetEmail(const AuthPigeonFirebaseApp& app,
                                                const std::string& email,
                                                const InternalActionCodeSettings*,
                                                VoidResult result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // The settings parameter is left unnamed and plays no part; only the address reaches the client.
  replyVoidWhenDone(auth->SendPasswordResetEmail(email.c_str()), notStarted(), result);
}

void FirebaseAuthPlugin::sendSignInLinkToEmail(const AuthPigeonFirebaseApp&, const std::string&,
                                               const InternalActionCodeSettings&,
                                               VoidResult result) {
  result(unsupported("SendSignInLinkToEmail is not available on this platform yet."));
}

void FirebaseAuthPlugin::setLanguageCode(const AuthPigeonFirebaseApp& app,
                                         const std::string* language_code,
                                         Result<std::string> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // Null asks for the default language, so the code in effect is read back from the Auth and
  // answered. Otherwise the given code is simply echoed: "fr" sets and answers "fr".
  if (language_code == nullptr) {
    auth->UseDefaultLanguage();
    result(auth->LanguageCode());
  } else {
    auth->SetLanguageCode(language_code->c_str());
    result(*language_code);
  }
}

void FirebaseAuthPlugin::setSettings(const AuthPigeonFirebaseApp&,
                                     const InternalFirebaseAuthSettings&, VoidResult result) {
  result(unsupported("SetSettings is not available on this platform yet."));
}

void FirebaseAuthPlugin::verifyPasswordResetCode(const AuthPigeonFirebaseApp&, const std::string&,
                                                 Result<std::string> result) {
  result(unsupported("VerifyPasswordResetCode is not available on this platform yet."));
}

void FirebaseAuthPlugin::verifyPhoneNumber(const AuthPigeonFirebaseApp&,
                                           const InternalVerifyPhoneNumberRequest&,
                                           Result<std::string> result) {
  result(unsupported("VerifyPhoneNumber is not available on this platform yet."));
}

void FirebaseAuthPlugin::revokeTokenWithAuthorizationCode(const AuthPigeonFirebaseApp&,
                                                          const std::string&, VoidResult result) {
  result(unsupported("RevokeTokenWithAuthorizationCode is not available on this platform yet."));
}

void FirebaseAuthPlugin::revokeAccessToken(const AuthPigeonFirebaseApp&, const std::string&,
                                           VoidResult result) {
  result(unsupported("RevokeAccessToken is not available on this platform."));
}

void FirebaseAuthPlugin::initializeRecaptchaConfig(const AuthPigeonFirebaseApp&,
                                                   VoidResult result) {
  result(unsupported("InitializeRecaptchaConfig is not available on this platform yet."));
}

// ---- FirebaseAuthUserHostApi ----

void FirebaseAuthPlugin::deleteUser(const AuthPigeonFirebaseApp& app, VoidResult result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // Shows the pattern of the user operations: with nobody signed in, CurrentUser gives an invalid
  // user whose operations return an invalid future, and replyWhenDone turns that into noUser. No
  // separate test for a user is needed, and none could go stale between the test and the call.
  replyVoidWhenDone(auth->CurrentUser().Delete(), noUser(), result);
}

void FirebaseAuthPlugin::getIdToken(const AuthPigeonFirebaseApp& app, bool force_refresh,
                                    Result<InternalIdTokenResult> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // force_refresh goes straight to the client, which decides between a cached token and a new one.
  // Only the token field of the reply is filled in.
  replyWhenDone(auth->CurrentUser().GetToken(force_refresh), noUser(), result,
                [result](const Future<std::string>& done) {
                  InternalIdTokenResult token;
                  token.set_token(done.result());
                  result(token);
                });
}

void FirebaseAuthPlugin::linkWithCredential(const AuthPigeonFirebaseApp& app,
                                            const EncodableMap& input,
                                            Result<InternalUserCredential> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // The AuthResult describes the user after linking, so nothing needs to be read again from the
  // Auth.
  replyCredentialWhenDone(auth->CurrentUser().LinkWithCredential(CredentialFromInput(input)),
                          noUser(), result);
}

void FirebaseAuthPlugin::linkWithProvider(const AuthPigeonFirebaseApp& app,
                                          const InternalSignInProvider& sign_in_provider,
                                          Result<InternalUserCredential> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  firebase::auth::FederatedOAuthProvider provider = ProviderFrom(sign_in_provider);
  replyCredentialWhenDone(auth->CurrentUser().LinkWithProvider(&provider), noUser(), result);
}

void FirebaseAuthPlugin::reauthenticateWithCredential(const AuthPigeonFirebaseApp& app,
                                                      const EncodableMap& input,
                                                      Result<InternalUserCredential> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // Reauthentication with a credential completes without a value, unlike the provider variant, so
  // the user is fetched from the Auth afterwards. The reply carries no additional user info.
  replyWhenDone(auth->CurrentUser().Reauthenticate(CredentialFromInput(input)), noUser(), result,
                [result, auth](const Future<void>&) {
                  std::optional<InternalUserDetails> details = CurrentUserDetails(auth);
                  // The operation can succeed and the user still be signed out before this
                  // callback runs; the answer is then the same as if nobody had been signed in at
                  // the start.
                  if (!details) {
                    result(noUser());
                    return;
                  }
                  InternalUserCredential credential;
                  credential.set_user(*details);
                  result(credential);
                });
}

void FirebaseAuthPlugin::reauthenticateWithProvider(const AuthPigeonFirebaseApp& app,
                                                    const InternalSignInProvider& sign_in_provider,
                                                    Result<InternalUserCredential> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  firebase::auth::FederatedOAuthProvider provider = ProviderFrom(sign_in_provider);
  // Here the client returns an AuthResult, so the common credential helper is enough and
  // additional user info is included.
  replyCredentialWhenDone(auth->CurrentUser().ReauthenticateWithProvider(&provider), noUser(),
                          result);
}

void FirebaseAuthPlugin::reload(const AuthPigeonFirebaseApp& app,
                                Result<InternalUserDetails> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // The details are read after the future completes, so they hold the refreshed record and not the
  // one from before the call.
  replyDetailsWhenDone(auth->CurrentUser().Reload(), auth, result);
}

void FirebaseAuthPlugin::sendEmailVerification(const AuthPigeonFirebaseApp& app,
                                               const InternalActionCodeSettings*,
                                               VoidResult result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  replyVoidWhenDone(auth->CurrentUser().SendEmailVerification(), noUser(), result);
}

void FirebaseAuthPlugin::unlink(const AuthPigeonFirebaseApp& app, const std::string& provider_id,
                                Result<InternalUserCredential> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // provider_id names the linked provider to remove. An invalid future is reported as no signed-in
  // user, and a failure of the client arrives as an error code from AuthFutureError.
  replyCredentialWhenDone(auth->CurrentUser().Unlink(provider_id.c_str()), noUser(), result);
}

void FirebaseAuthPlugin::updateEmail(const AuthPigeonFirebaseApp& app, const std::string& new_email,
                                     Result<InternalUserDetails> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // Makes the same client call as verifyBeforeUpdateEmail: a verification message goes to the new
  // address first. The details answered are therefore those of the user as it stands, which can
  // still show the old address.
  replyDetailsWhenDone(
      auth->CurrentUser().SendEmailVerificationBeforeUpdatingEmail(new_email.c_str()), auth,
      result);
}

void FirebaseAuthPlugin::updatePassword(const AuthPigeonFirebaseApp& app,
                                        const std::string& new_password,
                                        Result<InternalUserDetails> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // The password is used only for the call; the reply is the current user's details, read on
  // completion.
  replyDetailsWhenDone(auth->CurrentUser().UpdatePassword(new_password.c_str()), auth, result);
}

void FirebaseAuthPlugin::updatePhoneNumber(const AuthPigeonFirebaseApp& app,
                                           const EncodableMap& input,
                                           Result<InternalUserDetails> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // Built before the current user is consulted, so malformed input throws even when nobody is
  // signed in.
  firebase::auth::Credential credential = phoneCredentialFrom(input);
  // The future yields the updated User, so its details are taken from there and not from the Auth,
  // and the lambda does not need to capture auth.
  replyWhenDone(auth->CurrentUser().UpdatePhoneNumberCredential(credential), noUser(), result,
                [result](const Future<User>& done) { result(UserDetailsOf(*done.result())); });
}

void FirebaseAuthPlugin::updateProfile(const AuthPigeonFirebaseApp& app,
                                       const InternalUserProfile& profile,
                                       Result<InternalUserDetails> result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // A value marked changed but absent is the Dart side clearing it: the client deletes an
  // attribute given as empty text (null would leave it as it is).
  firebase::auth::UserProfile changes;
  // An attribute not marked changed keeps its null default and is left alone. For example, a
  // changed but absent display name with an unchanged photo URL sends "" for the first and null
  // for the second.
  if (profile.display_name_changed()) {
    changes.display_name = profile.display_name() != nullptr ? profile.display_name()->c_str() : "";
  }
  if (profile.photo_url_changed()) {
    changes.photo_url = profile.photo_url() != nullptr ? profile.photo_url()->c_str() : "";
  }
  // changes holds pointers into the strings of profile, so the client call must be made while
  // profile is alive, as it is here.
  replyDetailsWhenDone(auth->CurrentUser().UpdateUserProfile(changes), auth, result);
}

void FirebaseAuthPlugin::verifyBeforeUpdateEmail(
    const AuthPigeonFirebaseApp& app, const std::string& new_email,
    const InternalActionCodeSettings* action_code_settings, VoidResult result) {
  Auth* auth = authOf(app, result);
  if (auth == nullptr) return;
  // The settings cause only a console message; the verification is still requested. The answer to
  // Dart does not mention them.
  if (action_code_settings != nullptr) {
    std::cout << "Action code settings are not supported for verify-before-update-email; they "
                 "are ignored."
              << std::flush;
  }
  // Differs from updateEmail in the reply alone: completion is answered without user details, so a
  // user signed out meanwhile does not turn success into an error.
  replyVoidWhenDone(auth->CurrentUser().SendEmailVerificationBeforeUpdatingEmail(new_email.c_str()),
                    noUser(), result);
}

// ---- FlutterFirebasePlugin ----

EncodableMap FirebaseAuthPlugin::constantsForApp(firebase::App* app) {
  EncodableMap constants;
  Auth* auth = Auth::GetAuth(app);
  if (auth == nullptr) return constants;
  // Uses the same payload as the auth events, so Dart can decode the initial user and later
  // changes in the same way.
  EncodableValue user = UserPayloadOf(auth->CurrentUser());
  if (!user.IsNull()) constants[EncodableValue("APP_CURRENT_USER")] = user;
  std::string language_code = auth->LanguageCode();
  if (!language_code.empty()) {
    constants[EncodableValue("APP_LANGUAGE_CODE")] = EncodableValue(language_code);
  }
  return constants;
}

}  // namespace firebase_auth_windows

void FirebaseAuthPluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar) {
  // Tested first because everything below needs the registrar. Registration is then skipped with a
  // message, and the host application keeps running without Auth.
  if (registrar == nullptr) {
    std::cerr << "Firebase Auth plug-in: no registrar, so it is not registered." << std::endl;
    return;
  }
  // Events are sent from the Auth's threads: through a messenger any thread may use.
  firebase_auth_windows::FirebaseAuthPlugin::RegisterWithRegistrar(
      flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(
          registrar),
      std::make_unique<messaging::ThreadSafeMessenger>(
          FlutterDesktopPluginRegistrarGetMessenger(registrar)));
}
