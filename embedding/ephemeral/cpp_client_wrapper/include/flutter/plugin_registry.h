// Where plug-ins find their registrar: the engine.
#ifndef FLUTTER_WRAPPER_PLUGIN_REGISTRY_H_
#define FLUTTER_WRAPPER_PLUGIN_REGISTRY_H_

#include <flutter_plugin_registrar.h>

#include <string>

namespace flutter {

class PluginRegistry {
 public:
  PluginRegistry() = default;
  virtual ~PluginRegistry() = default;

  PluginRegistry(PluginRegistry const&) = delete;
  PluginRegistry& operator=(PluginRegistry const&) = delete;

  // The registrar of a plug-in name, or null when there is none.
  virtual FlutterDesktopPluginRegistrarRef GetRegistrarForPlugin(
      const std::string& plugin_name) = 0;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_PLUGIN_REGISTRY_H_
