// An engine, running headless or taken over by a view controller.
#ifndef FLUTTER_WRAPPER_FLUTTER_ENGINE_H_
#define FLUTTER_WRAPPER_FLUTTER_ENGINE_H_

#include <flutter_windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "binary_messenger.h"
#include "dart_project.h"
#include "plugin_registrar.h"
#include "plugin_registry.h"

namespace flutter {

class FlutterEngine : public PluginRegistry {
 public:
  explicit FlutterEngine(const DartProject& project);
  // Shuts the engine down.
  virtual ~FlutterEngine();

  FlutterEngine(FlutterEngine const&) = delete;
  FlutterEngine& operator=(FlutterEngine const&) = delete;

  // Starts the engine headless, at the project's entry point or `entry_point`. False when it
  // cannot start.
  bool Run();
  bool Run(const char* entry_point);

  // Destroys the engine, unless a view controller has taken it over.
  void ShutDown();

  // Runs the engine's due work; the time until its next work is due.
  std::chrono::nanoseconds ProcessMessages();

  void ReloadSystemFonts();

  // Null, with a line on standard error, when there is no engine.
  FlutterDesktopPluginRegistrarRef GetRegistrarForPlugin(const std::string& plugin_name) override;

  // Owned by the engine; valid while it lives.
  BinaryMessenger* messenger() { return messenger_.get(); }

  // `callback` runs once, on the platform thread, after the next frame.
  void SetNextFrameCallback(std::function<void()> callback);

  // Offers a message of a window showing one of the engine's views; its answer when the engine
  // consumed it.
  std::optional<LRESULT> ProcessExternalWindowMessage(HWND hwnd, UINT message, WPARAM wparam,
                                                      LPARAM lparam);

 private:
  friend class FlutterViewController;

  // Hands the engine to a view controller, which destroys it; this object keeps using it.
  FlutterDesktopEngineRef RelinquishEngine();

  FlutterDesktopEngineRef engine_ = nullptr;
  std::unique_ptr<BinaryMessenger> messenger_;
  bool owns_engine_ = true;
  bool has_been_run_ = false;
  std::function<void()> next_frame_callback_;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_FLUTTER_ENGINE_H_
