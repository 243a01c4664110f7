// Process entry of the Windows build. The entry arguments are not used: the command line is read
// again from the system.
#include <windows.h>

#include "run_app.h"

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) { return runQuillamore(); }
