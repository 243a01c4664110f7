/*
 * Walks a constant table that pairs lookup names with registration functions. For each row it asks
 * the registry for a registrar under the name and hands that registrar to the function. The
 * functions come from the imported libraries and from the Firebase headers, and table order is
 * call order.
 */
#include "plugin_registration.h"

#include <flutter_plugin_registrar.h>
#include <imported_plugins.h>

#include "firebase_core/firebase_core_plugin.h"
#include "firebase_plugin_registration.h"

namespace {

// Every function here has the same type, so the compiler cannot notice a name paired with another
// plug-in's function; keep both halves of a row together.
struct Registration {
  const char* lookup_name;
  void (*registration_function)(FlutterDesktopPluginRegistrarRef);  // null: look up only
};

// The registration table, in its fixed order. Rows 4 to 6 are this program's Firebase plug-ins.
constexpr Registration kRegistrations[] = {
    {"AppLinksPluginCApi", AppLinksPluginCApiRegisterWithRegistrar},
    {"ConnectivityPlusWindowsPlugin", ConnectivityPlusWindowsPluginRegisterWithRegistrar},
    {"FileSelectorWindows", FileSelectorWindowsRegisterWithRegistrar},
    {"FirebaseAuthPluginCApi", FirebaseAuthPluginCApiRegisterWithRegistrar},
    {"FirebaseCorePluginCApi", FirebaseCorePluginCApiRegisterWithRegistrar},
    {"FirebaseRemoteConfigPluginCApi", FirebaseRemoteConfigPluginCApiRegisterWithRegistrar},
    {"FlutterBlePeripheralPluginCApi", FlutterBlePeripheralPluginCApiRegisterWithRegistrar},
    {"FlutterInappwebviewWindowsPluginCApi",
     FlutterInappwebviewWindowsPluginCApiRegisterWithRegistrar},
    {"IrondashEngineContextPluginCApi", IrondashEngineContextPluginCApiRegisterWithRegistrar},
    {"MetronomePluginCApi", MetronomePluginCApiRegisterWithRegistrar},
    {"PdfCombinerPluginCApi", PdfCombinerPluginCApiRegisterWithRegistrar},
    {"PermissionHandlerWindowsPlugin", PermissionHandlerWindowsPluginRegisterWithRegistrar},
    {"SentryFlutterPlugin", nullptr},
    {"SharePlusWindowsPluginCApi", SharePlusWindowsPluginCApiRegisterWithRegistrar},
    {"Sqlite3FlutterLibsPlugin", Sqlite3FlutterLibsPluginRegisterWithRegistrar},
    {"SuperNativeExtensionsPluginCApi", SuperNativeExtensionsPluginCApiRegisterWithRegistrar},
    {"UrlLauncherWindows", UrlLauncherWindowsRegisterWithRegistrar},
};

}  // namespace

void registerAllPlugins(flutter::PluginRegistry* registry) {
  for (const Registration& row : kRegistrations) {
    // The lookup comes before the null test, so the registry is asked for SentryFlutterPlugin too,
    // although no function follows. The registrar is passed on just as the registry returned it.
    FlutterDesktopPluginRegistrarRef registrar = registry->GetRegistrarForPlugin(row.lookup_name);
    if (row.registration_function != nullptr) row.registration_function(registrar);
  }
}
