#pragma once

#include <flutter_windows.h>

#include <map>
#include <memory>
#include <set>

#include "flutter/binary_messenger.h"

namespace flutter {

class Plugin {
 public:
  virtual ~Plugin() = default;
};

// A plug-in's access to the engine: its messenger, and ownership of the plug-in objects, which
// live as long as the registrar.
class PluginRegistrar {
 public:
  explicit PluginRegistrar(FlutterDesktopPluginRegistrarRef registrar);
  virtual ~PluginRegistrar();

  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  BinaryMessenger* messenger() { return messenger_.get(); }
  void AddPlugin(std::unique_ptr<Plugin> plugin);
  FlutterDesktopPluginRegistrarRef registrar() const { return registrar_; }

 private:
  FlutterDesktopPluginRegistrarRef registrar_;
  std::unique_ptr<BinaryMessenger> messenger_;
  std::set<std::unique_ptr<Plugin>> plugins_;
};

// The process-wide wrapper objects of registrar handles: made on the first request for a handle,
// destroyed when the engine destroys that registrar.
class PluginRegistrarManager {
 public:
  static PluginRegistrarManager* GetInstance();

  template <class T>
  T* GetRegistrar(FlutterDesktopPluginRegistrarRef registrar_ref) {
    if (registrar_ref == nullptr) return nullptr;
    auto it = registrars_.find(registrar_ref);
    if (it == registrars_.end()) {
      auto wrapper = std::make_unique<T>(registrar_ref);
      FlutterDesktopPluginRegistrarSetDestructionHandler(registrar_ref, OnRegistrarDestroyed);
      it = registrars_.emplace(registrar_ref, std::move(wrapper)).first;
    }
    return static_cast<T*>(it->second.get());
  }

  // Destroys every wrapper; for tests.
  void Reset() { registrars_.clear(); }

 private:
  static void OnRegistrarDestroyed(FlutterDesktopPluginRegistrarRef registrar);

  std::map<FlutterDesktopPluginRegistrarRef, std::unique_ptr<PluginRegistrar>> registrars_;
};

}  // namespace flutter
