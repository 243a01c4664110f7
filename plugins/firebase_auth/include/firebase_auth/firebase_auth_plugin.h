// The Auth plug-in: the Dart side's access to each app's Auth client. Handlers run on the platform
// thread; replies of remote operations are sent from the thread that completes the client's future
// (normally the Auth's worker). Every call is answered exactly once:
// - a call naming an app that does not exist: "no-app" / "No Firebase app named <name>.";
// - a user call while nobody is signed in (the client starts nothing and its future would never
//   complete): "no-signed-in-user" / "No user is currently signed in.";
// - a client failure: AuthFutureError (code of the AuthError, the client's message, null details);
// - an unsupported call: "unimplemented", its message, details false.
#pragma once

#include <flutter_plugin_registrar.h>

#include <cstdint>
#include <memory>
#include <string>

#include "firebase_auth/host_api.h"
#include "firebase_auth/messages.h"
#include "firebase_core/flutter_firebase_plugin.h"
#include "flutter/binary_messenger.h"
#include "flutter/encodable_value.h"
#include "flutter/plugin_registrar.h"
#include "flutter/plugin_registrar_windows.h"

namespace firebase_auth_windows {

// "plugins.flutter.io/firebase_auth": the plug-in's name in the core plug-in's registry.
std::string AuthPluginChannelName();

class FirebaseAuthPlugin : public flutter::Plugin,
                           public FirebaseAuthHostApi,
                           public FirebaseAuthUserHostApi,
                           public firebase_core_windows::FlutterFirebasePlugin {
 public:
  // Creates the plug-in on the registrar: its 38 channels, its registry entry, the library version
  // "firebase-plugin-auth" "6.6.1", and `events` as the messenger the event channels are made on
  // (SetEventMessenger).
  static void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar,
                                    std::unique_ptr<flutter::BinaryMessenger> events);
  // Makes `messenger` the one event channels are made on, replacing (and destroying, with its
  // channels) an earlier one; null: none. Events are sent from whichever thread notifies, so it
  // must be one that any thread may send through. Platform thread.
  static void SetEventMessenger(std::unique_ptr<flutter::BinaryMessenger> messenger);

  // How long the destructor waits for the user-data store.
  static constexpr int kStoreWaitLimitMilliseconds = 3000;

  FirebaseAuthPlugin() = default;
  // The engine is going, usually because the program ends: waits until the user-data store has
  // run the saves and deletes asked for so far, so that a user who signed in just before the
  // window closed is found at the next start. A store that takes longer than
  // kStoreWaitLimitMilliseconds is left to finish on its own, with a line on standard error, so
  // that closing never hangs. Platform thread.
  ~FirebaseAuthPlugin() override;

  // FirebaseAuthHostApi. The event channel of calls 1 and 2 is made on the stored messenger; with
  // none stored the call is answered "no-messenger".
  void registerIdTokenListener(const AuthPigeonFirebaseApp& app,
                               Result<std::string> result) override;
  void registerAuthStateListener(const AuthPigeonFirebaseApp& app,
                                 Result<std::string> result) override;
  void useEmulator(const AuthPigeonFirebaseApp& app, const std::string& host, int64_t port,
                   VoidResult result) override;
  void applyActionCode(const AuthPigeonFirebaseApp& app, const std::string& code,
                       VoidResult result) override;
  void checkActionCode(const AuthPigeonFirebaseApp& app, const std::string& code,
                       Result<InternalActionCodeInfo> result) override;
  void confirmPasswordReset(const AuthPigeonFirebaseApp& app, const std::string& code,
                            const std::string& new_password, VoidResult result) override;
  void createUserWithEmailAndPassword(const AuthPigeonFirebaseApp& app, const std::string& email,
                                      const std::string& password,
                                      Result<InternalUserCredential> result) override;
  void signInAnonymously(const AuthPigeonFirebaseApp& app,
                         Result<InternalUserCredential> result) override;
  void signInWithCredential(const AuthPigeonFirebaseApp& app, const flutter::EncodableMap& input,
                            Result<InternalUserCredential> result) override;
  void signInWithCustomToken(const AuthPigeonFirebaseApp& app, const std::string& token,
                             Result<InternalUserCredential> result) override;
  void signInWithEmailAndPassword(const AuthPigeonFirebaseApp& app, const std::string& email,
                                  const std::string& password,
                                  Result<InternalUserCredential> result) override;
  void signInWithEmailLink(const AuthPigeonFirebaseApp& app, const std::string& email,
                           const std::string& email_link,
                           Result<InternalUserCredential> result) override;
  void signInWithProvider(const AuthPigeonFirebaseApp& app,
                          const InternalSignInProvider& sign_in_provider,
                          Result<InternalUserCredential> result) override;
  void signOut(const AuthPigeonFirebaseApp& app, VoidResult result) override;
  void fetchSignInMethodsForEmail(const AuthPigeonFirebaseApp& app, const std::string& email,
                                  Result<flutter::EncodableList> result) override;
  void sendPasswordResetEmail(const AuthPigeonFirebaseApp& app, const std::string& email,
                              const InternalActionCodeSettings* action_code_settings,
                              VoidResult result) override;
  void sendSignInLinkToEmail(const AuthPigeonFirebaseApp& app, const std::string& email,
                             const InternalActionCodeSettings& action_code_settings,
                             VoidResult result) override;
  void setLanguageCode(const AuthPigeonFirebaseApp& app, const std::string* language_code,
                       Result<std::string> result) override;
  void setSettings(const AuthPigeonFirebaseApp& app, const InternalFirebaseAuthSettings& settings,
                   VoidResult result) override;
  void verifyPasswordResetCode(const AuthPigeonFirebaseApp& app, const std::string& code,
                               Result<std::string> result) override;
  void verifyPhoneNumber(const AuthPigeonFirebaseApp& app,
                         const InternalVerifyPhoneNumberRequest& request,
                         Result<std::string> result) override;
  void revokeTokenWithAuthorizationCode(const AuthPigeonFirebaseApp& app,
                                        const std::string& authorization_code,
                                        VoidResult result) override;
  void revokeAccessToken(const AuthPigeonFirebaseApp& app, const std::string& access_token,
                         VoidResult result) override;
  void initializeRecaptchaConfig(const AuthPigeonFirebaseApp& app, VoidResult result) override;

  // FirebaseAuthUserHostApi.
  void deleteUser(const AuthPigeonFirebaseApp& app, VoidResult result) override;
  void getIdToken(const AuthPigeonFirebaseApp& app, bool force_refresh,
                  Result<InternalIdTokenResult> result) override;
  void linkWithCredential(const AuthPigeonFirebaseApp& app, const flutter::EncodableMap& input,
                          Result<InternalUserCredential> result) override;
  void linkWithProvider(const AuthPigeonFirebaseApp& app,
                        const InternalSignInProvider& sign_in_provider,
                        Result<InternalUserCredential> result) override;
  // Succeeds with the user details of the current user and nothing else.
  void reauthenticateWithCredential(const AuthPigeonFirebaseApp& app,
                                    const flutter::EncodableMap& input,
                                    Result<InternalUserCredential> result) override;
  void reauthenticateWithProvider(const AuthPigeonFirebaseApp& app,
                                  const InternalSignInProvider& sign_in_provider,
                                  Result<InternalUserCredential> result) override;
  void reload(const AuthPigeonFirebaseApp& app, Result<InternalUserDetails> result) override;
  void sendEmailVerification(const AuthPigeonFirebaseApp& app,
                             const InternalActionCodeSettings* action_code_settings,
                             VoidResult result) override;
  void unlink(const AuthPigeonFirebaseApp& app, const std::string& provider_id,
              Result<InternalUserCredential> result) override;
  void updateEmail(const AuthPigeonFirebaseApp& app, const std::string& new_email,
                   Result<InternalUserDetails> result) override;
  void updatePassword(const AuthPigeonFirebaseApp& app, const std::string& new_password,
                      Result<InternalUserDetails> result) override;
  // Only signInMethod "phone" is accepted; any other throws (and so is answered with) "Support for
  // an auth provider with identifier '<method>' is not implemented.".
  void updatePhoneNumber(const AuthPigeonFirebaseApp& app, const flutter::EncodableMap& input,
                         Result<InternalUserDetails> result) override;
  void updateProfile(const AuthPigeonFirebaseApp& app, const InternalUserProfile& profile,
                     Result<InternalUserDetails> result) override;
  void verifyBeforeUpdateEmail(const AuthPigeonFirebaseApp& app, const std::string& new_email,
                               const InternalActionCodeSettings* action_code_settings,
                               VoidResult result) override;

  // FlutterFirebasePlugin: "APP_CURRENT_USER" -> [user info list, provider data] while a user is
  // signed in, "APP_LANGUAGE_CODE" -> the language code when not empty. Waits for the stored user
  // to load.
  flutter::EncodableMap constantsForApp(firebase::App* app) override;
  void onCoreReinitialized() override {}
};

}  // namespace firebase_auth_windows

extern "C" {
// The registration entry exported by the executable.
QUILLAMORE_EXPORT void FirebaseAuthPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
}
