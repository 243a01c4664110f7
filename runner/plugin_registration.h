#pragma once

#include "flutter/plugin_registry.h"

// Registers every plug-in with the engine, once, in the fixed order of the registration table.
void registerAllPlugins(flutter::PluginRegistry* registry);
