#pragma once

#include <flutter_windows.h>

#include <string>

namespace flutter {

class PluginRegistry {
 public:
  virtual ~PluginRegistry() = default;
  // The registrar of a plug-in name, or null when there is none.
  virtual FlutterDesktopPluginRegistrarRef GetRegistrarForPlugin(const std::string& name) = 0;
};

}  // namespace flutter
