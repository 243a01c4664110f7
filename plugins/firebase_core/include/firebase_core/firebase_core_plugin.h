// The Firebase core plug-in: initialises Firebase and creates named apps for the Dart side.
// Platform thread only; every call is answered before its handler returns.
#pragma once

#include <flutter_plugin_registrar.h>
#include <flutter_windows.h>

#include <functional>
#include <optional>
#include <string>

#include "firebase_core/flutter_firebase_plugin.h"
#include "firebase_core/messages.h"
#include "firebase_core/pigeon_support.h"
#include "flutter/encodable_value.h"
#include "flutter/plugin_registrar.h"
#include "flutter/plugin_registrar_windows.h"

namespace firebase_core_windows {

class FirebaseCorePlugin : public flutter::Plugin,
                           public FirebaseCoreHostApi,
                           public FirebaseAppHostApi {
 public:
  // Creates the plug-in on the registrar: its six channels, and the library version
  // "firebase-plugin-core" "4.14.0" in the client identification.
  static void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar);

  // Answers with the app of that name, created with these options if it does not exist yet;
  // an existing app keeps its first options. When the app cannot be made (the required options
  // are missing even after the configuration files) the error is
  // "failed-to-create-app" / "Firebase app <name> could not be created: …".
  void initializeApp(const std::string& app_name, const CoreFirebaseOptions& initialize_app_request,
                     std::function<void(pigeon::ErrorOr<CoreInitializeResponse>)> result) override;
  // Describes every app; a second call first tells the registered plug-ins.
  void initializeCore(std::function<void(pigeon::ErrorOr<flutter::EncodableList>)> result) override;
  // This host has no options resource: always the error "no-options-resource".
  void optionsFromResource(
      std::function<void(pigeon::ErrorOr<CoreFirebaseOptions>)> result) override;

  // These three only answer success; apps are not changed or deleted through them.
  void setAutomaticDataCollectionEnabled(
      const std::string& app_name, bool enabled,
      std::function<void(std::optional<pigeon::FlutterError>)> result) override;
  void setAutomaticResourceManagementEnabled(
      const std::string& app_name, bool enabled,
      std::function<void(std::optional<pigeon::FlutterError>)> result) override;
  void deleteApp(const std::string& app_name,
                 std::function<void(std::optional<pigeon::FlutterError>)> result) override;

  // The description of an app sent to the Dart side.
  static CoreInitializeResponse Describe(firebase::App* app);

 private:
  bool coreInitialized_ = false;
};

}  // namespace firebase_core_windows

// The registration entry exported by the executable (C++ name, as the plug-in's C API).
QUILLAMORE_EXPORT void FirebaseCorePluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
