// A plug-in's access to the engine, and the owner of the plug-in objects.
#ifndef FLUTTER_WRAPPER_PLUGIN_REGISTRAR_H_
#define FLUTTER_WRAPPER_PLUGIN_REGISTRAR_H_

#include <flutter_plugin_registrar.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "binary_messenger.h"
#include "texture_registrar.h"

namespace flutter {

class Plugin {
 public:
  virtual ~Plugin() = default;
};

class PluginRegistrar {
 public:
  explicit PluginRegistrar(FlutterDesktopPluginRegistrarRef core_registrar);
  // Destroys the plug-ins first, then the messenger they may have used.
  virtual ~PluginRegistrar();

  PluginRegistrar(PluginRegistrar const&) = delete;
  PluginRegistrar& operator=(PluginRegistrar const&) = delete;

  // Owned by the registrar; valid while it lives.
  BinaryMessenger* messenger() { return messenger_.get(); }
  TextureRegistrar* texture_registrar() { return texture_registrar_.get(); }

  // Keeps the plug-in alive as long as the registrar.
  void AddPlugin(std::unique_ptr<Plugin> plugin);

 protected:
  FlutterDesktopPluginRegistrarRef registrar() const { return registrar_; }

  // Destroys the plug-ins now, for a subclass whose plug-ins need its own parts.
  void ClearPlugins();

 private:
  FlutterDesktopPluginRegistrarRef registrar_;
  std::unique_ptr<BinaryMessenger> messenger_;
  std::unique_ptr<TextureRegistrar> texture_registrar_;
  std::set<std::unique_ptr<Plugin>> plugins_;
};

// The process-wide registrar wrappers, one per registrar handle: made on the first request for a
// handle, destroyed when the engine destroys that registrar. Platform thread only.
class PluginRegistrarManager {
 public:
  static PluginRegistrarManager* GetInstance();

  ~PluginRegistrarManager() = default;

  PluginRegistrarManager(PluginRegistrarManager const&) = delete;
  PluginRegistrarManager& operator=(PluginRegistrarManager const&) = delete;

  // The wrapper of a registrar, made as a T on the first request (a null handle too); T derives
  // from PluginRegistrar.
  template <class T>
  T* GetRegistrar(FlutterDesktopPluginRegistrarRef registrar_ref) {
    auto it = registrars_.find(registrar_ref);
    if (it != registrars_.end()) return static_cast<T*>(it->second.get());
    auto inserted = registrars_.emplace(registrar_ref, std::make_unique<T>(registrar_ref));
    FlutterDesktopPluginRegistrarSetDestructionHandler(registrar_ref, OnRegistrarDestroyed);
    return static_cast<T*>(inserted.first->second.get());
  }

  // Destroys every wrapper.
  void Reset() { registrars_.clear(); }

 private:
  PluginRegistrarManager();

  using WrapperMap = std::map<FlutterDesktopPluginRegistrarRef, std::unique_ptr<PluginRegistrar>>;

  static void OnRegistrarDestroyed(FlutterDesktopPluginRegistrarRef registrar);

  WrapperMap registrars_;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_PLUGIN_REGISTRAR_H_
