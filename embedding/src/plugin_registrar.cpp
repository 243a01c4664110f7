/*
 * Ties plug-ins to an engine's registrar: a PluginRegistrar owns its plug-ins and a messenger, and
 * one process-wide manager forgets a registrar once told that it is destroyed.
 */
#include "flutter/plugin_registrar.h"

#include "binary_messenger_impl.h"

namespace flutter {

PluginRegistrar::PluginRegistrar(FlutterDesktopPluginRegistrarRef registrar)
    : registrar_(registrar),
      messenger_(std::make_unique<BinaryMessengerImpl>(
          FlutterDesktopPluginRegistrarGetMessenger(registrar))) {}

PluginRegistrar::~PluginRegistrar() {
  // Plug-ins may hold channels on the messenger: they go first.
  plugins_.clear();
}

void PluginRegistrar::AddPlugin(std::unique_ptr<Plugin> plugin) {
  plugins_.insert(std::move(plugin));
}

PluginRegistrarManager* PluginRegistrarManager::GetInstance() {
  static PluginRegistrarManager* instance = new PluginRegistrarManager();
  return instance;
}

// Erasing by key does nothing for a registrar that has no entry.
void PluginRegistrarManager::OnRegistrarDestroyed(FlutterDesktopPluginRegistrarRef registrar) {
  GetInstance()->registrars_.erase(registrar);
}

}  // namespace flutter
