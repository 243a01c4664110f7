// The Auth plug-in's two host APIs on the Dart interface package
// "firebase_auth_platform_interface": FirebaseAuthHostApi (24 calls) and FirebaseAuthUserHostApi
// (14 calls), one basic-message channel per call over AuthMessageCodec. Each call receives its
// decoded arguments and must answer through its result function exactly once, from any thread.
// Before a call runs, its channel handler answers a null required argument with
// ["<name>_arg unexpectedly null.", "Error", null], and any exception while unpacking or running
// the call synchronously with [its text, "Error", null] (pigeon::FailureText).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "firebase_auth/messages.h"
#include "firebase_core/pigeon_support.h"
#include "flutter/binary_messenger.h"
#include "flutter/encodable_value.h"

namespace firebase_auth_windows {

using VoidResult = std::function<void(std::optional<pigeon::FlutterError> reply)>;
// The reply of a call that returns a value: one ErrorOr holding either the T or the error, where
// VoidResult reports success as an empty optional. It is a copyable std::function, so a call can
// hand it to a future's completion and return first. Copies all lead to the same reply, so the
// rule of one answer counts across every copy.
template <typename T>
using Result = std::function<void(pigeon::ErrorOr<T> reply)>;

class FirebaseAuthHostApi {
 public:
  virtual ~FirebaseAuthHostApi() = default;
  virtual void registerIdTokenListener(const AuthPigeonFirebaseApp& app,
                                       Result<std::string> result) = 0;
  virtual void registerAuthStateListener(const AuthPigeonFirebaseApp& app,
                                         Result<std::string> result) = 0;
  virtual void useEmulator(const AuthPigeonFirebaseApp& app, const std::string& host, int64_t port,
                           VoidResult result) = 0;
  virtual void applyActionCode(const AuthPigeonFirebaseApp& app, const std::string& code,
                               VoidResult result) = 0;
  virtual void checkActionCode(const AuthPigeonFirebaseApp& app, const std::string& code,
                               Result<InternalActionCodeInfo> result) = 0;
  virtual void confirmPasswordReset(const AuthPigeonFirebaseApp& app, const std::string& code,
                                    const std::string& new_password, VoidResult result) = 0;
  virtual void createUserWithEmailAndPassword(const AuthPigeonFirebaseApp& app,
                                              const std::string& email, const std::string& password,
                                              Result<InternalUserCredential> result) = 0;
  virtual void signInAnonymously(const AuthPigeonFirebaseApp& app,
                                 Result<InternalUserCredential> result) = 0;
  virtual void signInWithCredential(const AuthPigeonFirebaseApp& app,
                                    const flutter::EncodableMap& input,
                                    Result<InternalUserCredential> result) = 0;
  virtual void signInWithCustomToken(const AuthPigeonFirebaseApp& app, const std::string& token,
                                     Result<InternalUserCredential> result) = 0;
  virtual void signInWithEmailAndPassword(const AuthPigeonFirebaseApp& app,
                                          const std::string& email, const std::string& password,
                                          Result<InternalUserCredential> result) = 0;
  virtual void signInWithEmailLink(const AuthPigeonFirebaseApp& app, const std::string& email,
                                   const std::string& email_link,
                                   Result<InternalUserCredential> result) = 0;
  virtual void signInWithProvider(const AuthPigeonFirebaseApp& app,
                                  const InternalSignInProvider& sign_in_provider,
                                  Result<InternalUserCredential> result) = 0;
  virtual void signOut(const AuthPigeonFirebaseApp& app, VoidResult result) = 0;
  virtual void fetchSignInMethodsForEmail(const AuthPigeonFirebaseApp& app,
                                          const std::string& email,
                                          Result<flutter::EncodableList> result) = 0;
  // `action_code_settings` may be null.
  virtual void sendPasswordResetEmail(const AuthPigeonFirebaseApp& app, const std::string& email,
                                      const InternalActionCodeSettings* action_code_settings,
                                      VoidResult result) = 0;
  virtual void sendSignInLinkToEmail(const AuthPigeonFirebaseApp& app, const std::string& email,
                                     const InternalActionCodeSettings& action_code_settings,
                                     VoidResult result) = 0;
  // `language_code` is null when the Dart side sent anything but a string.
  virtual void setLanguageCode(const AuthPigeonFirebaseApp& app, const std::string* language_code,
                               Result<std::string> result) = 0;
  virtual void setSettings(const AuthPigeonFirebaseApp& app,
                           const InternalFirebaseAuthSettings& settings, VoidResult result) = 0;
  virtual void verifyPasswordResetCode(const AuthPigeonFirebaseApp& app, const std::string& code,
                                       Result<std::string> result) = 0;
  virtual void verifyPhoneNumber(const AuthPigeonFirebaseApp& app,
                                 const InternalVerifyPhoneNumberRequest& request,
                                 Result<std::string> result) = 0;
  virtual void revokeTokenWithAuthorizationCode(const AuthPigeonFirebaseApp& app,
                                                const std::string& authorization_code,
                                                VoidResult result) = 0;
  virtual void revokeAccessToken(const AuthPigeonFirebaseApp& app, const std::string& access_token,
                                 VoidResult result) = 0;
  virtual void initializeRecaptchaConfig(const AuthPigeonFirebaseApp& app, VoidResult result) = 0;

  // Connects the 24 channels to `api` (null disconnects them).
  static void SetUp(flutter::BinaryMessenger* messenger, FirebaseAuthHostApi* api);
};

// The calls on the signed-in user. They carry no user id, so an implementation has to take the
// current user of the named app's Auth, and that can be nobody. A class that inherits both
// interfaces gets two static SetUp functions; each must be called with its class name in front, as
// an unqualified SetUp is ambiguous, and connecting one leaves the other's channels unconnected
// (24 + 14 = 38 in all). deleteUser differs from its channel's name because delete is a C++
// keyword.
class FirebaseAuthUserHostApi {
 public:
  virtual ~FirebaseAuthUserHostApi() = default;
  // The channel's call "delete".
  virtual void deleteUser(const AuthPigeonFirebaseApp& app, VoidResult result) = 0;
  virtual void getIdToken(const AuthPigeonFirebaseApp& app, bool force_refresh,
                          Result<InternalIdTokenResult> result) = 0;
  virtual void linkWithCredential(const AuthPigeonFirebaseApp& app,
                                  const flutter::EncodableMap& input,
                                  Result<InternalUserCredential> result) = 0;
  virtual void linkWithProvider(const AuthPigeonFirebaseApp& app,
                                const InternalSignInProvider& sign_in_provider,
                                Result<InternalUserCredential> result) = 0;
  // The reply type is the same record as for a sign-in, but the plug-in fills in only the user
  // details, so its other fields cannot be relied on.
  virtual void reauthenticateWithCredential(const AuthPigeonFirebaseApp& app,
                                            const flutter::EncodableMap& input,
                                            Result<InternalUserCredential> result) = 0;
  virtual void reauthenticateWithProvider(const AuthPigeonFirebaseApp& app,
                                          const InternalSignInProvider& sign_in_provider,
                                          Result<InternalUserCredential> result) = 0;
  // The reply carries the user's details, so they have to be read after the client's future
  // completes; details captured when the call starts would show the state before the reload. The
  // update calls below that reply with the same record follow the same order.
  virtual void reload(const AuthPigeonFirebaseApp& app, Result<InternalUserDetails> result) = 0;
  // `action_code_settings` may be null.
  virtual void sendEmailVerification(const AuthPigeonFirebaseApp& app,
                                     const InternalActionCodeSettings* action_code_settings,
                                     VoidResult result) = 0;
  virtual void unlink(const AuthPigeonFirebaseApp& app, const std::string& provider_id,
                      Result<InternalUserCredential> result) = 0;
  virtual void updateEmail(const AuthPigeonFirebaseApp& app, const std::string& new_email,
                           Result<InternalUserDetails> result) = 0;
  virtual void updatePassword(const AuthPigeonFirebaseApp& app, const std::string& new_password,
                              Result<InternalUserDetails> result) = 0;
  // Takes the same kind of untyped map as the credential calls, but the plug-in refuses any method
  // except "phone" by throwing. For "password" the handler replies ["Support for an auth provider
  // with identifier 'password' is not implemented.", "Error", null], and `result` must stay unused
  // on that path.
  virtual void updatePhoneNumber(const AuthPigeonFirebaseApp& app,
                                 const flutter::EncodableMap& input,
                                 Result<InternalUserDetails> result) = 0;
  virtual void updateProfile(const AuthPigeonFirebaseApp& app, const InternalUserProfile& profile,
                             Result<InternalUserDetails> result) = 0;
  // `action_code_settings` may be null.
  virtual void verifyBeforeUpdateEmail(const AuthPigeonFirebaseApp& app,
                                       const std::string& new_email,
                                       const InternalActionCodeSettings* action_code_settings,
                                       VoidResult result) = 0;

  // Connects the 14 channels to `api` (null disconnects them).
  static void SetUp(flutter::BinaryMessenger* messenger, FirebaseAuthUserHostApi* api);
};

}  // namespace firebase_auth_windows
