// Registration functions whose plug-ins have not been built yet. Each does nothing until its
// subsystem lands and replaces it with the real registration: the Firebase Auth plug-in. The
// registration table already calls them in their places, so the order stays fixed as they
// arrive.
#include "firebase_plugin_registration.h"

extern "C" {
void FirebaseAuthPluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef) {}
}
