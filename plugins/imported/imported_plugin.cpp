// One imported plug-in library. The real library lies outside this system; this one only records
// that its registration function was called, and with which kind of registrar handle, in the
// engine stand-in's event log ("register:NAME" or "register:NAME:null"). It looks the log up at run
// time, so that it also loads beside a real engine library, which has none: it then records
// nothing.
#include <flutter_plugin_registrar.h>

#include <string>

#if defined(_WIN32)
#include <windows.h>
#define PLUGIN_EXPORT __declspec(dllexport)
#else
#include <dlfcn.h>
#define PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#define STRINGIFY_INNER(x) #x
#define STRINGIFY(x) STRINGIFY_INNER(x)

namespace {

using RecordFunction = void (*)(const char* event);

// The stand-in's QuillamoreEngineRecord, or null beside another engine library.
RecordFunction EngineRecord() {
#if defined(_WIN32)
  HMODULE engine = GetModuleHandleW(L"flutter_windows.dll");
  if (engine == nullptr) return nullptr;
  return reinterpret_cast<RecordFunction>(
      reinterpret_cast<void*>(GetProcAddress(engine, "QuillamoreEngineRecord")));
#else
  return reinterpret_cast<RecordFunction>(dlsym(RTLD_DEFAULT, "QuillamoreEngineRecord"));
#endif
}

}  // namespace

extern "C" PLUGIN_EXPORT void REGISTRATION_FUNCTION(FlutterDesktopPluginRegistrarRef registrar) {
  std::string event = "register:" STRINGIFY(REGISTRATION_FUNCTION);
  if (registrar == nullptr) event += ":null";
  if (RecordFunction record = EngineRecord()) record(event.c_str());
}
