#pragma once

#include "flutter/plugin_registrar_windows.h"
#include "flutter/plugin_registry.h"

// Registers every plug-in with the engine, once, in the fixed order of the registration table.
void registerAllPlugins(flutter::PluginRegistry* registry);

// Registers the external display presenter with the registrar the main window made for it.
void registerExternalDisplay(flutter::PluginRegistrarWindows* registrar);
