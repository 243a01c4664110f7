// One imported plug-in library. The real library lies outside this system; this one only records
// that its registration function was called, and with which kind of registrar handle, in the
// engine stand-in's event log ("register:NAME" or "register:NAME:null").
#include <flutter_windows.h>

#include <string>

#if defined(_WIN32)
#define PLUGIN_EXPORT __declspec(dllexport)
#else
#define PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#define STRINGIFY_INNER(x) #x
#define STRINGIFY(x) STRINGIFY_INNER(x)

extern "C" PLUGIN_EXPORT void REGISTRATION_FUNCTION(FlutterDesktopPluginRegistrarRef registrar) {
  std::string event = "register:" STRINGIFY(REGISTRATION_FUNCTION);
  if (registrar == nullptr) event += ":null";
  QuillamoreEngineRecord(event.c_str());
}
