// The Remote Config plug-in: the Dart side's access to each app's Remote Config client. Handlers
// run on the platform thread; replies of fetches are sent from the client's worker thread.
#pragma once

#include <flutter_plugin_registrar.h>

#include <memory>
#include <string>

#include "firebase_core/flutter_firebase_plugin.h"
#include "firebase_core/pigeon_support.h"
#include "firebase_remote_config/messages.h"
#include "flutter/binary_messenger.h"
#include "flutter/encodable_value.h"
#include "flutter/plugin_registrar.h"
#include "flutter/plugin_registrar_windows.h"

namespace firebase_remote_config_windows {

class FirebaseRemoteConfigPlugin : public flutter::Plugin, public FirebaseRemoteConfigHostApi {
 public:
  // Creates the plug-in on the registrar: its nine channels, the config-update event channel on
  // `events` (replacing the channel and messenger of an earlier registration; updates come from
  // the client's threads, so it must be a messenger that any thread may send through) and the
  // library version "firebase-plugin-rc" "6.6.0" in the client identification.
  static void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar,
                                    std::unique_ptr<flutter::BinaryMessenger> events);

  // How long the destructor waits for the config stores.
  static constexpr int kSaveWaitLimitMilliseconds = 3000;

  // `save_wait_limit_ms`: how long the destructor waits (tests give a limit of their own).
  explicit FirebaseRemoteConfigPlugin(int save_wait_limit_ms = kSaveWaitLimitMilliseconds)
      : save_wait_limit_ms_(save_wait_limit_ms) {}
  // The engine is going, usually because the program ends: waits until every client has written
  // the changes made so far (defaults, activations), so that the next start finds them.
  // Saves that take longer than the limit go on on their own, with a line on standard error, so
  // that closing never hangs. Platform thread.
  ~FirebaseRemoteConfigPlugin() override;

  // Calls for an app that does not exist are answered "unknown" / "No Firebase app named <name>.".
  // Client failures: error 1 becomes "throttle", any other "unknown", with the client's message
  // or "An unknown error occurred".
  void fetch(const std::string& app_name, VoidResult result) override;
  void fetchAndActivate(const std::string& app_name, Result<bool> result) override;
  void activate(const std::string& app_name, Result<bool> result) override;
  // Seconds become milliseconds, saturating at the int64 limits.
  void setConfigSettings(const std::string& app_name, const RemoteConfigPigeonSettings& settings,
                         VoidResult result) override;
  // Keys must be strings (else "bad variant access"); strings, integers, doubles and bools keep
  // their kind, every other value becomes the empty string.
  void setDefaults(const std::string& app_name, const flutter::EncodableMap& default_parameters,
                   VoidResult result) override;
  void ensureInitialized(const std::string& app_name, VoidResult result) override;
  // Always "unimplemented".
  void setCustomSignals(const std::string& app_name, const flutter::EncodableMap& custom_signals,
                        VoidResult result) override;
  // key -> {"value": bytes, "source": "static" | "remote" | "default"}.
  void getAll(const std::string& app_name, Result<flutter::EncodableMap> result) override;
  // fetchTimeout and minimumFetchInterval in seconds, lastFetchTime in milliseconds,
  // lastFetchStatus "success", "failure" or "noFetchYet".
  void getProperties(const std::string& app_name, Result<flutter::EncodableMap> result) override;

  // The reply of a client failure: "throttle" for error 1, "unknown" for any other, with the
  // message or "An unknown error occurred" when it is empty.
  static pigeon::FlutterError ErrorFor(int error, const std::string& message);

 private:
  const int save_wait_limit_ms_;
};

}  // namespace firebase_remote_config_windows

extern "C" {
// The registration entry exported by the executable.
QUILLAMORE_EXPORT void FirebaseRemoteConfigPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
}
