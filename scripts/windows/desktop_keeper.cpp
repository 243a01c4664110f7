// Holds Wine's desktop open for a whole test run. Wine's desktop process (explorer.exe) ends about
// a second after the last program using the desktop; the next window-using test program then
// starts a new one, which inherits that program's standard error. While other tests keep the
// desktop busy, that desktop process lives on and holds ctest's output pipe of the finished test,
// which ctest then waits on until the test's time-out. Started before the build and the tests
// with its output on /dev/null, this program keeps one desktop process, with harmless output
// handles, for the whole run; wineserver -k ends it.
#include <windows.h>

int main() {
  GetDesktopWindow();
  Sleep(INFINITE);
  return 0;
}
