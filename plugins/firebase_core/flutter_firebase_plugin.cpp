#include "firebase_core/flutter_firebase_plugin.h"

#include <map>
#include <utility>

namespace firebase_core_windows {
namespace {

// Channel name (byte-wise order) -> plug-in; created on first use, never destroyed.
std::map<std::string, FlutterFirebasePlugin*>& registry() {
  static auto* plugins = new std::map<std::string, FlutterFirebasePlugin*>();
  return *plugins;
}

}  // namespace

flutter::EncodableMap GatherPluginConstants(firebase::App* app) {
  flutter::EncodableMap constants;
  for (const auto& [channel, plugin] : registry()) {
    if (plugin == nullptr) continue;  // a null registration names no plug-in
    constants[flutter::EncodableValue(channel)] =
        flutter::EncodableValue(plugin->constantsForApp(app));
  }
  return constants;
}

void NotifyCoreReinitialized() {
  for (const auto& entry : registry()) {
    if (entry.second != nullptr) entry.second->onCoreReinitialized();
  }
}

}  // namespace firebase_core_windows

void RegisterFlutterFirebasePlugin(const std::string& channel_name,
                                   firebase_core_windows::FlutterFirebasePlugin* plugin) {
  // Assignment replaces an earlier entry, whereas insert would keep it. A null plug-in stays in
  // the map as a key, and both walks skip it.
  firebase_core_windows::registry()[channel_name] = plugin;
}
