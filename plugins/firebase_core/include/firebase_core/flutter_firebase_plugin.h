// The process-wide registry through which the other Firebase plug-ins publish per-app constants
// to the core plug-in and hear when core is initialised again. Platform thread only.
#pragma once

#include <string>

#include "flutter/encodable_value.h"

#if defined(_WIN32)
#define QUILLAMORE_EXPORT __declspec(dllexport)
#else
#define QUILLAMORE_EXPORT __attribute__((visibility("default")))
#endif

namespace firebase {
class App;
}

namespace firebase_core_windows {

// The prefix of the Firebase plug-ins' own channel names, as their Dart side writes it.
constexpr char kFlutterPluginChannelPrefix[] = "plugins.flutter.io";

class FlutterFirebasePlugin {
 public:
  virtual ~FlutterFirebasePlugin() = default;
  // The plug-in's constants for an app.
  virtual flutter::EncodableMap constantsForApp(firebase::App* app) = 0;
  // Core is being initialised again.
  virtual void onCoreReinitialized() = 0;
};

// Gathers every registered plug-in's constants for an app, keyed by its channel name.
flutter::EncodableMap GatherPluginConstants(firebase::App* app);
// Tells every registered plug-in, in name order, that core is initialised again.
void NotifyCoreReinitialized();

}  // namespace firebase_core_windows

// Registers a plug-in under its channel name, replacing a plug-in registered under that name.
// The registry does not own the plug-in, which must stay alive while apps may be described.
QUILLAMORE_EXPORT void RegisterFlutterFirebasePlugin(
    const std::string& channel_name, firebase_core_windows::FlutterFirebasePlugin* plugin);
