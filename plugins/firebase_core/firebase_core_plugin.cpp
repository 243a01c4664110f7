#include "firebase_core/firebase_core_plugin.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "firebase/app.h"
#include "flutter/encodable_value.h"
#include "flutter/plugin_registrar.h"

namespace firebase_core_windows {
namespace {

constexpr char kLibraryName[] = "firebase-plugin-core";
constexpr char kLibraryVersion[] = "4.14.0";

// Maps the SDK's plain strings onto the wire's nullable ones: an empty text becomes null, other
// text is passed on unchanged.
std::optional<std::string> unlessEmpty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

void FirebaseCorePlugin::RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar) {
  auto plugin = std::make_unique<FirebaseCorePlugin>();
  // Both calls keep the raw pointer, so they come before the move: afterwards get() would return
  // null, and a null api disconnects the channels. The move leaves the object's address unchanged.
  FirebaseCoreHostApi::SetUp(registrar->messenger(), plugin.get());
  FirebaseAppHostApi::SetUp(registrar->messenger(), plugin.get());
  registrar->AddPlugin(std::move(plugin));
  firebase::App::RegisterLibrary(kLibraryName, kLibraryVersion);
}

CoreInitializeResponse FirebaseCorePlugin::Describe(firebase::App* app) {
  const firebase::AppOptions& o = app->options();
  CoreFirebaseOptions options(o.api_key, o.app_id, o.messaging_sender_id, o.project_id);
  options.set_database_url(unlessEmpty(o.database_url));
  options.set_storage_bucket(unlessEmpty(o.storage_bucket));
  // The tracking id goes to the app but is never written back.
  return CoreInitializeResponse(app->name(), options, GatherPluginConstants(app));
}

void FirebaseCorePlugin::initializeApp(
    const std::string& app_name, const CoreFirebaseOptions& request,
    std::function<void(pigeon::ErrorOr<CoreInitializeResponse>)> result) {
  firebase::AppOptions options;
  options.api_key = request.api_key();
  options.app_id = request.app_id();
  options.messaging_sender_id = request.messaging_sender_id();
  options.project_id = request.project_id();
  // An absent option and an empty one both become an empty string here, so a database_url sent as
  // empty comes back from Describe as null.
  options.database_url = request.database_url().value_or("");
  options.storage_bucket = request.storage_bucket().value_or("");
  options.ga_tracking_id = request.ga_tracking_id().value_or("");
  firebase::App* app = firebase::App::Create(options, app_name.c_str());
  if (app == nullptr) {
    result(pigeon::FlutterError(
        "failed-to-create-app",
        "Firebase app " + app_name +
            " could not be created: the app id, API key and project id are required, and no "
            "configuration file supplies the missing ones."));
    return;
  }
  // Describes the app's stored options, not the request, so a repeated call for an existing name
  // shows the options it was first created with.
  result(Describe(app));
}

void FirebaseCorePlugin::initializeCore(
    std::function<void(pigeon::ErrorOr<flutter::EncodableList>)> result) {
  // The flag is still false on the first call, so nobody is notified then; from the second call
  // on, plug-ins hear about it before their constants are gathered below.
  if (coreInitialized_) NotifyCoreReinitialized();
  coreInitialized_ = true;
  flutter::EncodableList apps;
  for (firebase::App* app : firebase::App::GetApps()) {
    apps.push_back(flutter::EncodableValue(flutter::CustomEncodableValue(Describe(app))));
  }
  result(apps);
}

void FirebaseCorePlugin::optionsFromResource(
    std::function<void(pigeon::ErrorOr<CoreFirebaseOptions>)> result) {
  result(pigeon::FlutterError("no-options-resource",
                              "This host has no Firebase options resource; pass the options to "
                              "initializeApp."));
}

void FirebaseCorePlugin::setAutomaticDataCollectionEnabled(
    const std::string&, bool, std::function<void(std::optional<pigeon::FlutterError>)> result) {
  result(std::nullopt);
}

void FirebaseCorePlugin::setAutomaticResourceManagementEnabled(
    const std::string&, bool, std::function<void(std::optional<pigeon::FlutterError>)> result) {
  result(std::nullopt);
}

void FirebaseCorePlugin::deleteApp(
    const std::string&, std::function<void(std::optional<pigeon::FlutterError>)> result) {
  result(std::nullopt);
}

}  // namespace firebase_core_windows

void FirebaseCorePluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr) {
    std::cerr << "Firebase core plug-in: no registrar, so it is not registered." << std::endl;
    return;
  }
  firebase_core_windows::FirebaseCorePlugin::RegisterWithRegistrar(
      flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(
          registrar));
}
