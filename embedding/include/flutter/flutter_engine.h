#pragma once

#include <flutter_windows.h>

#include <memory>
#include <string>

#include "flutter/binary_messenger.h"
#include "flutter/engine_project.h"
#include "flutter/plugin_registry.h"

namespace flutter {

// Owns an engine until a view controller takes it over.
class FlutterEngine : public PluginRegistry {
 public:
  explicit FlutterEngine(const EngineProject& project);
  ~FlutterEngine() override;

  FlutterEngine(const FlutterEngine&) = delete;
  FlutterEngine& operator=(const FlutterEngine&) = delete;

  // Null, with "Cannot get plugin registrar on an engine that isn't running; call Run first." on
  // standard error, when there is no engine.
  FlutterDesktopPluginRegistrarRef GetRegistrarForPlugin(const std::string& name) override;

  BinaryMessenger* messenger() { return messenger_.get(); }
  void ReloadSystemFonts();

  FlutterDesktopEngineRef engine() const { return engine_; }

  // Hands the engine to a view controller, which destroys it; this object keeps using it.
  FlutterDesktopEngineRef RelinquishEngine();

 private:
  FlutterDesktopEngineRef engine_ = nullptr;
  bool owns_engine_ = true;
  std::unique_ptr<BinaryMessenger> messenger_;
};

}  // namespace flutter
