// Registration functions of this program's Firebase plug-ins, exported by name from the
// executable.
#pragma once

#include <flutter_windows.h>

#if defined(_WIN32)
#define QUILLAMORE_EXPORT __declspec(dllexport)
#else
#define QUILLAMORE_EXPORT __attribute__((visibility("default")))
#endif

QUILLAMORE_EXPORT void FirebaseCorePluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);

extern "C" {
QUILLAMORE_EXPORT void FirebaseAuthPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
QUILLAMORE_EXPORT void FirebaseRemoteConfigPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
}
