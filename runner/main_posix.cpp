// Process entry of the Linux build: hands the argument vector to the simulated desktop as the
// process command line, then enters the same start-up as on Windows.
#include "quillamore_desktop.h"
#include "run_app.h"

int main(int argc, char** argv) {
  DesktopSetCommandLineFromArgv(argc, argv);
  return runQuillamore();
}
