/*
 * Streams Remote Config updates to Dart, with one native listener for each app name. Listening
 * stores the event sink, finds the app named in the arguments and registers a listener whose
 * callback ends in OnUpdate, which sends the changed keys or an error to the sink. Cancelling
 * removes the listener of that app alone. The sink is shared by the listeners of this handler,
 * while registrations_ records which apps have one.
 */
#include "firebase_remote_config/config_update_stream.h"

#include <utility>
#include <variant>

#include "firebase/app.h"
#include "firebase_core/flutter_firebase_plugin.h"

namespace firebase_remote_config_windows {
namespace {

constexpr char kDefaultAppName[] = "[DEFAULT]";
constexpr char kErrorCode[] = "firebase_remote_config";

// The error code, as a text that outlives every error referring to it.
const std::string& ErrorCode() {
  // Allocated once and not freed, so the reference stays valid even while the process shuts down.
  static const auto* code = new std::string(kErrorCode);
  return *code;
}

// Null arguments, a value that is no map, a missing "appName" and a name that is no string each
// fall back to the default app. Listen and cancel both use this, so equal arguments lead to the
// same registration.
std::string appNameOf(const flutter::EncodableValue* arguments) {
  if (arguments == nullptr) return kDefaultAppName;
  const auto* map = std::get_if<flutter::EncodableMap>(arguments);
  if (map == nullptr) return kDefaultAppName;
  auto entry = map->find(flutter::EncodableValue("appName"));
  if (entry == map->end()) return kDefaultAppName;
  const auto* name = std::get_if<std::string>(&entry->second);
  return name != nullptr ? *name : kDefaultAppName;
}

}  // namespace

std::string ConfigUpdateChannelName() {
  return std::string(firebase_core_windows::kFlutterPluginChannelPrefix) +
         "/firebase_remote_config_updated";
}

ConfigUpdateStreamHandler::~ConfigUpdateStreamHandler() {
  // The callbacks hold this handler's address, so they must be removed before it is gone.
  for (auto& entry : registrations_) entry.second.Remove();
}

std::unique_ptr<flutter::StreamHandlerError<>> ConfigUpdateStreamHandler::OnListenInternal(
    const flutter::EncodableValue* arguments, std::unique_ptr<flutter::EventSink<>>&& events) {
  // Set before the listener is added, so that an update arriving at once finds the sink.
  events_ = std::move(events);
  std::string name = appNameOf(arguments);
  auto* remote_config =
      firebase::remote_config::RemoteConfig::GetInstance(firebase::App::GetInstance(name.c_str()));
  if (remote_config == nullptr) {
    // Kept in a member because the error refers to its texts and must not point to a local string.
    error_message_ = "No Firebase app named " + name + ".";
    return std::make_unique<flutter::StreamHandlerError<>>(ErrorCode(), error_message_, nullptr);
  }
  auto registration = remote_config->AddOnConfigUpdateListener(
      [this](firebase::remote_config::ConfigUpdate&& update, int error) {
        OnUpdate(update, error);
      });
  auto existing = registrations_.find(name);
  if (existing != registrations_.end()) {
    existing->second.Remove();  // the earlier listener would otherwise keep reporting
    existing->second = registration;
  } else {
    registrations_.emplace(name, registration);
  }
  return nullptr;
}

std::unique_ptr<flutter::StreamHandlerError<>> ConfigUpdateStreamHandler::OnCancelInternal(
    const flutter::EncodableValue* arguments) {
  // Cancelling an app that has no listener also succeeds. The sink is left in place, so listeners
  // of other apps go on reporting.
  auto entry = registrations_.find(appNameOf(arguments));
  if (entry != registrations_.end()) {
    entry->second.Remove();
    registrations_.erase(entry);
  }
  return nullptr;
}

void ConfigUpdateStreamHandler::OnUpdate(const firebase::remote_config::ConfigUpdate& update,
                                         int error) {
  if (!events_) return;
  // With an error the update is not looked at.
  if (error != 0) {
    events_->Error(kErrorCode, "Error listening for config updates.");
    return;
  }
  // Just the names of the changed keys are sent, as a list of strings; the new values are not part
  // of the event.
  flutter::EncodableList keys;
  for (const std::string& key : update.updated_keys) keys.emplace_back(key);
  events_->Success(flutter::EncodableValue(keys));
}

std::vector<std::string> ConfigUpdateStreamHandler::ListeningApps() const {
  std::vector<std::string> names;
  for (const auto& entry : registrations_) names.push_back(entry.first);
  return names;
}

}  // namespace firebase_remote_config_windows
