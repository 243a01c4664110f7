// Registration functions of this program's Firebase plug-ins, exported by name from the
// executable.
#pragma once

#include <flutter_windows.h>

#include "firebase_core/firebase_core_plugin.h"

extern "C" {
QUILLAMORE_EXPORT void FirebaseAuthPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
QUILLAMORE_EXPORT void FirebaseRemoteConfigPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
}
