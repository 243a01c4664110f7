// Process-level calls of the simulated desktop: the last-error code, console, debugger and COM, and
// the reset used between test scenarios.
//
// Simplification: the simulated desktop has no console to give, so AllocConsole fails; a parent
// console is there when standard output is a terminal.
#include <unistd.h>
#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>

#include "desktop.h"
#include "quillamore_desktop.h"

namespace desktop {
namespace {

// Serves process-level calls from thread-local values, process-wide test overrides and the real
// Linux process. An override, once set, wins over asking the real process until resetSystem clears
// it. The state object shared by the desktop's parts is created here too. DesktopReset ties the
// parts together: it destroys the windows first, then clears the shared state and calls the reset
// of each part.
thread_local DWORD last_error = 0;
// Initialization is counted per thread, and resetSystem does not touch it.
thread_local int com_init_count = 0;
thread_local DWORD com_mode = 0;

// kNone means that the real process is asked; the other two force the answer.
enum class Override { kNone, kYes, kNo };
Override debugger_override = Override::kNone;
Override console_override = Override::kNone;
int console_allocations = 0;

bool tracedByDebugger() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The label is ten characters long, so the rest of the line is the tracer's process id, which
    // is 0 when nobody traces. std::stoi skips the blank before it.
    if (line.rfind("TracerPid:", 0) == 0) return std::stoi(line.substr(10)) != 0;
  }
  return false;
}

}  // namespace

State& state() {
  static State* instance = new State();  // never destroyed: windows may outlive static teardown
  return *instance;
}

// Only ASCII letters change, so "User32.dll" becomes "USER32.DLL", the form of the module table's
// keys.
std::wstring foldCase(const std::wstring& text) {
  std::wstring folded = text;
  for (WCHAR& c : folded) {
    if (c >= L'a' && c <= L'z') c = c - L'a' + L'A';
  }
  return folded;
}

void resetSystem() {
  debugger_override = Override::kNone;
  console_override = Override::kNone;
  console_allocations = 0;
}

}  // namespace desktop

extern "C" {

DWORD WINAPI GetLastError() { return desktop::last_error; }
void WINAPI SetLastError(DWORD code) { desktop::last_error = code; }

BOOL WINAPI AttachConsole(DWORD) {
  using desktop::Override;
  if (desktop::console_override != Override::kNone) {
    return desktop::console_override == Override::kYes;
  }
  return isatty(STDOUT_FILENO) ? TRUE : FALSE;
}

BOOL WINAPI AllocConsole() {
  // Counted although the call fails, so that tests can see the attempt.
  desktop::console_allocations++;
  return FALSE;
}

BOOL WINAPI IsDebuggerPresent() {
  using desktop::Override;
  if (desktop::debugger_override != Override::kNone) {
    return desktop::debugger_override == Override::kYes;
  }
  return desktop::tracedByDebugger();
}

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD co_init) {
  // A refused call leaves the count alone, so it must not be paired with CoUninitialize.
  if (desktop::com_init_count > 0 && desktop::com_mode != co_init) return RPC_E_CHANGED_MODE;
  desktop::com_mode = co_init;
  // The first call on a thread gives S_OK and nested ones S_FALSE; both raise the count and need a
  // CoUninitialize.
  return desktop::com_init_count++ == 0 ? S_OK : S_FALSE;
}

void WINAPI CoUninitialize() {
  if (desktop::com_init_count > 0) desktop::com_init_count--;
}

HRESULT WINAPI CoCreateGuid(GUID* guid) {
  if (guid == nullptr) return E_INVALIDARG;
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}()};
  uint64_t high, low;
  {
    // The generator is shared by all threads, and drawing a number changes its state.
    std::lock_guard<std::mutex> lock(mutex);
    high = generator();
    low = generator();
  }
  guid->Data1 = static_cast<uint32_t>(high >> 32);
  guid->Data2 = static_cast<uint16_t>(high >> 16);
  // The top four bits hold the version, 4 for a random GUID.
  guid->Data3 = static_cast<uint16_t>((high & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i) guid->Data4[i] = static_cast<uint8_t>(low >> (8 * (7 - i)));
  // The top two bits become binary 10, the standard variant, so this byte lies between 0x80 and
  // 0xBF.
  guid->Data4[0] = static_cast<uint8_t>((guid->Data4[0] & 0x3F) | 0x80);
  return S_OK;
}

}  // extern "C"

void DesktopSetDebuggerPresent(bool present) {
  desktop::debugger_override = present ? desktop::Override::kYes : desktop::Override::kNo;
}

void DesktopSetParentConsole(bool present) {
  desktop::console_override = present ? desktop::Override::kYes : desktop::Override::kNo;
}

int DesktopComInitCount() { return desktop::com_init_count; }

int DesktopConsoleAllocations() { return desktop::console_allocations; }

bool DesktopIsSimulated() { return true; }

void DesktopSetEnvironment(const std::string& name, const char* value) {
  if (value != nullptr) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
}

void DesktopReset() {
  std::vector<HWND> windows;
  {
    std::lock_guard<std::recursive_mutex> lock(desktop::state().mutex);
    // The handles are collected first because destroying windows changes the set being walked, and
    // window procedures should run without this lock.
    for (auto& entry : desktop::state().windows) windows.push_back(entry.first);
  }
  for (HWND hwnd : windows) DestroyWindow(hwnd);
  std::lock_guard<std::recursive_mutex> lock(desktop::state().mutex);
  desktop::State& s = desktop::state();
  s.classes.clear();
  s.queues.clear();
  s.monitors.clear();
  s.monitors_ready = false;
  // Needs the state mutex, which is still held here; resetLocale takes its own.
  desktop::resetModules();
  desktop::resetSystem();
  desktop::resetLocale();
}
