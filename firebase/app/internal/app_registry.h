// Process-wide state behind App: the registry of apps, the library registry and the default
// configuration path, all under one recursive mutex.
#pragma once

#include <string>

#include "firebase/app.h"
#include "firebase/cleanup_notifier.h"

namespace firebase {
namespace app_registry {

Mutex& RegistryMutex();

// The folder prefix of the configuration files.
std::string DefaultConfigPath();

// The clean-up notifier of a registered app, or null.
CleanupNotifier* FindNotifier(App* app);

}  // namespace app_registry
}  // namespace firebase
