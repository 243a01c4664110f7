// Registration functions of the plug-in libraries that the executable imports.
#pragma once

#include <flutter_windows.h>

#if defined(_WIN32)
// The import marker makes Windows calls go through the import table of the executable; the other
// branch leaves the macro empty, because there the dynamic linker resolves the symbols without a
// mark in the declaration.
#define IMPORTED_PLUGIN_API __declspec(dllimport)
#else
#define IMPORTED_PLUGIN_API
#endif

extern "C" {
// C linkage leaves the parameter types out of the symbol, so the linker matches by bare name
// alone. The spelling must equal the name that the library exports, while a differing parameter
// list would link without complaint.
IMPORTED_PLUGIN_API void AppLinksPluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef);
IMPORTED_PLUGIN_API void ConnectivityPlusWindowsPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef);
IMPORTED_PLUGIN_API void FileSelectorWindowsRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef);
IMPORTED_PLUGIN_API void FlutterBlePeripheralPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef);
IMPORTED_PLUGIN_API void FlutterInappwebviewWindowsPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef);
IMPORTED_PLUGIN_API void IrondashEngineContextPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef);
IMPORTED_PLUGIN_API void MetronomePluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef);
IMPORTED_PLUGIN_API void PdfCombinerPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef);
IMPORTED_PLUGIN_API void PermissionHandlerWindowsPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef);
IMPORTED_PLUGIN_API void SharePlusWindowsPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef);
IMPORTED_PLUGIN_API void Sqlite3FlutterLibsPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef);
IMPORTED_PLUGIN_API void SuperNativeExtensionsPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef);
IMPORTED_PLUGIN_API void UrlLauncherWindowsRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef);
}
