/*
 * Wraps the desktop engine's C interface in C++ objects. An engine is created from a project's
 * settings together with a messenger over it; the view controller makes such an engine, passes its
 * raw handle to a native controller and wraps the resulting view. The handle has one owner at a
 * time: once relinquished, it is the native controller that destroys it. Failed creation throws
 * nothing here but leaves null handles, which later calls test.
 */
#include "flutter/flutter_engine.h"

#include <iostream>

#include "binary_messenger_impl.h"
#include "flutter/flutter_view_controller.h"

namespace flutter {

FlutterEngine::FlutterEngine(const EngineProject& project) {
  std::vector<const char*> argv;
  // Only pointers are collected, so the strings behind them must stay alive until the create call
  // returns.
  for (const std::string& arg : project.dart_entrypoint_arguments()) argv.push_back(arg.c_str());
  FlutterDesktopEngineProperties properties = {};
  properties.assets_path = project.assets_path().c_str();
  properties.icu_data_path = project.icu_data_path().c_str();
  properties.aot_library_path = project.aot_library_path().c_str();
  properties.dart_entrypoint = project.dart_entrypoint().c_str();
  properties.dart_entrypoint_argc = static_cast<int>(argv.size());
  properties.dart_entrypoint_argv = argv.empty() ? nullptr : argv.data();
  for (size_t i = 0; i < project.further_properties().size(); ++i) {
    properties.further_properties[i] = project.further_properties()[i];
  }
  engine_ = FlutterDesktopEngineCreate(&properties);
  if (engine_ != nullptr) {
    messenger_ = std::make_unique<BinaryMessengerImpl>(FlutterDesktopEngineGetMessenger(engine_));
  }
}

FlutterEngine::~FlutterEngine() {
  // The messenger sits on top of the engine's own, so it goes while the engine still exists.
  messenger_.reset();
  if (engine_ != nullptr && owns_engine_) FlutterDesktopEngineDestroy(engine_);
}

FlutterDesktopPluginRegistrarRef FlutterEngine::GetRegistrarForPlugin(const std::string& name) {
  if (engine_ == nullptr) {
    std::cerr << "Cannot get plugin registrar on an engine that isn't running; call Run first."
              << std::endl;
    return nullptr;
  }
  return FlutterDesktopEngineGetPluginRegistrar(engine_, name.c_str());
}

void FlutterEngine::ReloadSystemFonts() {
  if (engine_ != nullptr) FlutterDesktopEngineReloadSystemFonts(engine_);
}

// The handle stays set after this call, so registrars and font reloads still work; only the duty
// to destroy it passes to the caller.
FlutterDesktopEngineRef FlutterEngine::RelinquishEngine() {
  owns_engine_ = false;
  return engine_;
}

FlutterViewController::FlutterViewController(int width, int height, const EngineProject& project)
    : engine_(std::make_unique<FlutterEngine>(project)) {
  // The controller takes the engine over, also when it fails.
  controller_ = FlutterDesktopViewControllerCreate(width, height, engine_->RelinquishEngine());
  // The wrapper now holds a handle that is already gone. Dropping it is harmless to the engine
  // because owns_engine_ is false by this point.
  if (controller_ == nullptr) {
    std::cerr << "Failed to create view controller." << std::endl;
    engine_.reset();
    return;
  }
  view_ = std::make_unique<FlutterView>(FlutterDesktopViewControllerGetView(controller_));
}

FlutterViewController::~FlutterViewController() {
  if (controller_ != nullptr) FlutterDesktopViewControllerDestroy(controller_);
}

std::optional<LRESULT> FlutterViewController::HandleTopLevelWindowProc(HWND hwnd, UINT message,
                                                                       WPARAM wparam,
                                                                       LPARAM lparam) {
  // Meaningful only when the call below returns true; nullopt tells the caller to handle the
  // message itself.
  LRESULT result;
  if (controller_ != nullptr && FlutterDesktopViewControllerHandleTopLevelWindowProc(
                                    controller_, hwnd, message, wparam, lparam, &result)) {
    return result;
  }
  return std::nullopt;
}

}  // namespace flutter
