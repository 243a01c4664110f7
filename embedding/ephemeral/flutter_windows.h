// The C interface of the engine library, flutter_windows.dll: engine, view controller, view and the
// Windows parts of a registrar. The messenger and the registrar's common parts are in the headers
// included below.
//
// Threads: every function here belongs to the platform thread, the one that created the engine,
// except FlutterDesktopEngineIsPlatformThread and FlutterDesktopEnginePostPlatformThreadTask.
#ifndef FLUTTER_WINDOWS_H_
#define FLUTTER_WINDOWS_H_

#include <dxgi.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#include "flutter_export.h"
#include "flutter_messenger.h"
#include "flutter_plugin_registrar.h"

#if defined(__cplusplus)
extern "C" {
#endif

typedef void (*VoidCallback)(void* user_data);

typedef struct FlutterDesktopViewController* FlutterDesktopViewControllerRef;
typedef struct FlutterDesktopView* FlutterDesktopViewRef;
typedef struct FlutterDesktopEngine* FlutterDesktopEngineRef;

// The view a window shows; the view a view controller makes first has the id 0.
typedef int64_t FlutterDesktopViewId;

// Which graphics adapter the engine renders with.
typedef enum {
  NoPreference,
  LowPowerPreference,
  HighPerformancePreference,
} FlutterDesktopGpuPreference;

// Whether the Dart program runs on the platform thread or on a thread of its own.
typedef enum {
  DefaultPolicy,
  RunOnPlatformThread,
  RunOnSeparateThread,
} FlutterDesktopUIThreadPolicy;

// Whether the engine makes its accessibility tree.
typedef enum {
  DefaultAccessibility,
  AccessibilityEnabled,
  AccessibilityDisabled,
} FlutterDesktopAccessibilityMode;

// What an engine is started from. Relative paths are taken relative to the executable's folder.
typedef struct {
  // The folder of the compiled Dart program's assets (flutter_assets).
  const wchar_t* assets_path;
  // The ICU data file (icudtl.dat).
  const wchar_t* icu_data_path;
  // The compiled Dart program (app.so); may be absent in a debug build.
  const wchar_t* aot_library_path;
  // The Dart entry point; null or empty: main.
  const char* dart_entrypoint;
  // The arguments of the entry point.
  int dart_entrypoint_argc;
  const char** dart_entrypoint_argv;
  // Settings; 0 is each one's default.
  FlutterDesktopGpuPreference gpu_preference;
  FlutterDesktopUIThreadPolicy ui_thread_policy;
  FlutterDesktopAccessibilityMode accessibility_mode;
} FlutterDesktopEngineProperties;

// ---- View controller ----

// Makes a view of `width` × `height` physical pixels for `engine`, running the engine when it does
// not run yet. Takes the engine over, also when it fails (null).
FLUTTER_EXPORT FlutterDesktopViewControllerRef
FlutterDesktopViewControllerCreate(int width, int height, FlutterDesktopEngineRef engine);
// Destroys the view and the engine.
FLUTTER_EXPORT void FlutterDesktopViewControllerDestroy(FlutterDesktopViewControllerRef controller);
FLUTTER_EXPORT FlutterDesktopViewId
FlutterDesktopViewControllerGetViewId(FlutterDesktopViewControllerRef controller);
FLUTTER_EXPORT FlutterDesktopEngineRef
FlutterDesktopViewControllerGetEngine(FlutterDesktopViewControllerRef controller);
FLUTTER_EXPORT FlutterDesktopViewRef
FlutterDesktopViewControllerGetView(FlutterDesktopViewControllerRef controller);
// Redraws the view at once.
FLUTTER_EXPORT void FlutterDesktopViewControllerForceRedraw(
    FlutterDesktopViewControllerRef controller);
// Offers a message of the view's top-level window to the engine; true when the engine consumed it,
// with its answer in *result.
FLUTTER_EXPORT bool FlutterDesktopViewControllerHandleTopLevelWindowProc(
    FlutterDesktopViewControllerRef controller, HWND hwnd, UINT message, WPARAM wparam,
    LPARAM lparam, LRESULT* result);

// ---- Engine ----

// Null when the engine cannot be made.
FLUTTER_EXPORT FlutterDesktopEngineRef
FlutterDesktopEngineCreate(const FlutterDesktopEngineProperties* engine_properties);
// Stops and destroys an engine that no view controller owns. False for a null engine.
FLUTTER_EXPORT bool FlutterDesktopEngineDestroy(FlutterDesktopEngineRef engine);
// Starts the engine without a view, at `entry_point` (null: the properties' entry point). False
// when it cannot start.
FLUTTER_EXPORT bool FlutterDesktopEngineRun(FlutterDesktopEngineRef engine,
                                            const char* entry_point);
// Runs the engine's due work; the nanoseconds until its next work is due (UINT64_MAX: none).
FLUTTER_EXPORT uint64_t FlutterDesktopEngineProcessMessages(FlutterDesktopEngineRef engine);
FLUTTER_EXPORT void FlutterDesktopEngineReloadSystemFonts(FlutterDesktopEngineRef engine);
FLUTTER_EXPORT FlutterDesktopPluginRegistrarRef
FlutterDesktopEngineGetPluginRegistrar(FlutterDesktopEngineRef engine, const char* plugin_name);
FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopEngineGetMessenger(FlutterDesktopEngineRef engine);
FLUTTER_EXPORT FlutterDesktopTextureRegistrarRef
FlutterDesktopEngineGetTextureRegistrar(FlutterDesktopEngineRef engine);
// `callback` runs once, on the platform thread, after the next frame.
FLUTTER_EXPORT void FlutterDesktopEngineSetNextFrameCallback(FlutterDesktopEngineRef engine,
                                                             VoidCallback callback,
                                                             void* user_data);
FLUTTER_EXPORT bool FlutterDesktopEngineIsPlatformThread(FlutterDesktopEngineRef engine);
// Runs `callback` on the platform thread; `on_cancel` instead when the engine goes first. Any
// thread.
FLUTTER_EXPORT void FlutterDesktopEnginePostPlatformThreadTask(FlutterDesktopEngineRef engine,
                                                               VoidCallback callback,
                                                               VoidCallback on_cancel,
                                                               void* user_data);
// The adapter the engine renders with; false when it has none.
FLUTTER_EXPORT bool FlutterDesktopEngineGetGraphicsAdapter(FlutterDesktopEngineRef engine,
                                                           IDXGIAdapter** adapter);
// Offers a message of a window the engine does not own (one that shows a view of it); true when
// the engine consumed it, with its answer in *result.
FLUTTER_EXPORT bool FlutterDesktopEngineProcessExternalWindowMessage(FlutterDesktopEngineRef engine,
                                                                     HWND hwnd, UINT message,
                                                                     WPARAM wparam, LPARAM lparam,
                                                                     LRESULT* result);

// ---- View ----

FLUTTER_EXPORT HWND FlutterDesktopViewGetHWND(FlutterDesktopViewRef view);
FLUTTER_EXPORT IDXGIAdapter* FlutterDesktopViewGetGraphicsAdapter(FlutterDesktopViewRef view);

// ---- Registrar (Windows parts) ----

// A window procedure hook: true when it handled the message, with its answer in *result.
typedef bool (*FlutterDesktopWindowProcCallback)(HWND hwnd, UINT message, WPARAM wparam,
                                                 LPARAM lparam, void* user_data, LRESULT* result);

// The view of the registrar's engine; null for an engine without a view.
FLUTTER_EXPORT FlutterDesktopViewRef
FlutterDesktopPluginRegistrarGetView(FlutterDesktopPluginRegistrarRef registrar);
FLUTTER_EXPORT FlutterDesktopViewRef FlutterDesktopPluginRegistrarGetViewById(
    FlutterDesktopPluginRegistrarRef registrar, FlutterDesktopViewId view_id);
// Hooks are offered the top-level window's messages before the engine, in registration order.
FLUTTER_EXPORT void FlutterDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
    FlutterDesktopPluginRegistrarRef registrar, FlutterDesktopWindowProcCallback delegate,
    void* user_data);
FLUTTER_EXPORT void FlutterDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(
    FlutterDesktopPluginRegistrarRef registrar, FlutterDesktopWindowProcCallback delegate);
FLUTTER_EXPORT bool FlutterDesktopPluginRegistrarGetGraphicsAdapter(
    FlutterDesktopPluginRegistrarRef registrar, IDXGIAdapter** adapter);

// ---- Other ----

// The DPI of the monitor that holds most of the window, or of the monitor.
FLUTTER_EXPORT UINT FlutterDesktopGetDpiForHWND(HWND hwnd);
FLUTTER_EXPORT UINT FlutterDesktopGetDpiForMonitor(HMONITOR monitor);
// Points the engine's own output at the process's current standard output and error.
FLUTTER_EXPORT void FlutterDesktopResyncOutputStreams();

#if defined(__cplusplus)
}  // extern "C"
#endif

#endif  // FLUTTER_WINDOWS_H_
