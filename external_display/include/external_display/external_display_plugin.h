// The external display presenter: shows slides and the logo full-screen on a second monitor, on
// the method channel "com.velthorne/external_display", and tells the Dart side when such a
// monitor comes or goes. Platform thread only.
#pragma once

#include <flutter_plugin_registrar.h>

// Creates the presenter on the registrar's messenger. The presenter lives until the process ends,
// with a messenger of its own that holds the engine's messenger, so the registrar may go first:
// its events are then dropped. A later registration replaces it as the one that windows and the
// channel reach.
void registerExternalDisplay(FlutterDesktopPluginRegistrarRef registrar);
