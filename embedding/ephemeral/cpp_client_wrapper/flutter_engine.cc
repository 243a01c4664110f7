/*
 * Wraps the engine's C functions in an object that creates the engine, runs it at most once and
 * destroys it if it still owns it. The constructor turns the project into C properties and builds
 * the messenger on the new engine. Creation can fail, leaving `engine_` null, which Run and
 * GetRegistrarForPlugin check for. ShutDown also leaves it null, while RelinquishEngine gives up
 * only the duty to destroy.
 */
#include "include/flutter/flutter_engine.h"

#include <iostream>
#include <vector>

#include "binary_messenger_impl.h"

namespace flutter {

FlutterEngine::FlutterEngine(const DartProject& project) {
  FlutterDesktopEngineProperties properties = {};
  properties.assets_path = project.assets_path().c_str();
  properties.icu_data_path = project.icu_data_path().c_str();
  properties.aot_library_path = project.aot_library_path().c_str();
  properties.dart_entrypoint = project.dart_entrypoint().c_str();
  std::vector<const char*> arguments;
  for (const std::string& argument : project.dart_entrypoint_arguments()) {
    arguments.push_back(argument.c_str());
  }
  properties.dart_entrypoint_argc = static_cast<int>(arguments.size());
  // The array's address is taken after the loop, since push_back may move it. With no arguments
  // the engine gets a count of 0 and null.
  properties.dart_entrypoint_argv = arguments.empty() ? nullptr : arguments.data();
  properties.gpu_preference = static_cast<FlutterDesktopGpuPreference>(project.gpu_preference());
  properties.ui_thread_policy =
      static_cast<FlutterDesktopUIThreadPolicy>(project.ui_thread_policy());

  engine_ = FlutterDesktopEngineCreate(&properties);
  // Made over whatever came back: without an engine its messenger does nothing useful either.
  messenger_ = std::make_unique<BinaryMessengerImpl>(FlutterDesktopEngineGetMessenger(engine_));
}

FlutterEngine::~FlutterEngine() { ShutDown(); }

bool FlutterEngine::Run() { return Run(nullptr); }

bool FlutterEngine::Run(const char* entry_point) {
  if (engine_ == nullptr) {
    std::cerr << "Cannot run an engine that failed creation." << std::endl;
    return false;
  }
  if (has_been_run_) {
    std::cerr << "Cannot run an engine more than once." << std::endl;
    return false;
  }
  // Set before the start is tried, so a failed start also uses up the one run and a later call is
  // refused.
  has_been_run_ = true;
  if (!FlutterDesktopEngineRun(engine_, entry_point)) {
    std::cerr << "Failed to start engine." << std::endl;
    return false;
  }
  return true;
}

// Clearing the pointer makes a repeated call harmless, as when the destructor follows an explicit
// ShutDown. A relinquished engine is only forgotten here, not destroyed.
void FlutterEngine::ShutDown() {
  if (engine_ != nullptr && owns_engine_) FlutterDesktopEngineDestroy(engine_);
  engine_ = nullptr;
}

std::chrono::nanoseconds FlutterEngine::ProcessMessages() {
  return std::chrono::nanoseconds(FlutterDesktopEngineProcessMessages(engine_));
}

void FlutterEngine::ReloadSystemFonts() { FlutterDesktopEngineReloadSystemFonts(engine_); }

FlutterDesktopPluginRegistrarRef FlutterEngine::GetRegistrarForPlugin(
    const std::string& plugin_name) {
  if (engine_ == nullptr) {
    std::cerr << "Cannot get plugin registrar on an engine that isn't running; call Run first."
              << std::endl;
    return nullptr;
  }
  return FlutterDesktopEngineGetPluginRegistrar(engine_, plugin_name.c_str());
}

// The function stays in a member and the engine receives only `this`, so the object must be alive
// when the frame comes. A second call before then replaces the first callback.
void FlutterEngine::SetNextFrameCallback(std::function<void()> callback) {
  next_frame_callback_ = std::move(callback);
  FlutterDesktopEngineSetNextFrameCallback(
      engine_,
      [](void* user_data) {
        auto* self = static_cast<FlutterEngine*>(user_data);
        if (!self->next_frame_callback_) return;
        // Moved out and cleared before the call, so that a callback can request the following
        // frame; clearing afterwards would wipe out the one it had just set.
        std::function<void()> callback = std::move(self->next_frame_callback_);
        self->next_frame_callback_ = nullptr;
        callback();
      },
      this);
}

std::optional<LRESULT> FlutterEngine::ProcessExternalWindowMessage(HWND hwnd, UINT message,
                                                                   WPARAM wparam, LPARAM lparam) {
  // Read only when the engine reports the message as handled; otherwise the caller gets nullopt
  // and goes on with its own handling.
  LRESULT result;
  if (FlutterDesktopEngineProcessExternalWindowMessage(engine_, hwnd, message, wparam, lparam,
                                                       &result)) {
    return result;
  }
  return std::nullopt;
}

// The pointer is kept, so this object's calls still reach the engine, but the caller now has to
// see to its destruction.
FlutterDesktopEngineRef FlutterEngine::RelinquishEngine() {
  owns_engine_ = false;
  return engine_;
}

}  // namespace flutter
