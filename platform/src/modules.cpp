// Dynamic loading of the simulated system libraries. Only the libraries and exports that the system
// loads at run time exist: "User32.dll" with "EnableNonClientDpiScaling" and "Shcore.dll" with
// "GetDpiForMonitor". Tests can remove an export to play an older Windows.
#include <windows.h>

#include <map>
#include <set>

#include "desktop.h"
#include "quillamore_desktop.h"

namespace desktop {

// Keeps a fixed table of two pretend modules, which the calls below look up under the recursive
// state mutex. Loading only raises a count, a lookup by file name succeeds while that count is
// above zero, and GetProcAddress turns a name into a pointer through the module's export map.
// Taking an export away puts its name in a separate set and leaves the map alone, so a reset can
// bring it back.
FARPROC getDpiForMonitorExport();

namespace {

// Callers hold this as a bare pointer from GetProcAddress, so it takes the state mutex itself.
BOOL WINAPI enableNonClientDpiScaling(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = findWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  window->nonclient_dpi_scaling = true;
  return TRUE;
}

struct Module {
  // A fixed number used only for comparison; nothing is mapped at that address.
  HMODULE handle;
  std::map<std::string, FARPROC> exports;
  // Names in this set are treated as missing although the map still has them.
  std::set<std::string> removed;
  int load_count = 0;
};

// Keyed by the upper-cased file name.
std::map<std::wstring, Module>& modules() {
  static std::map<std::wstring, Module> table;
  // Only the creation of the empty map is guarded by the language, not this filling, so callers
  // must hold the state mutex.
  if (table.empty()) {
    table[L"USER32.DLL"] = {
        reinterpret_cast<HMODULE>(0x7ff10000),
        {{"EnableNonClientDpiScaling",
          reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&enableNonClientDpiScaling))}},
        {},
        0};
    table[L"SHCORE.DLL"] = {reinterpret_cast<HMODULE>(0x7ff20000),
                            {{"GetDpiForMonitor", getDpiForMonitorExport()}},
                            {},
                            0};
  }
  return table;
}

// The pointer stays valid after the search because map entries do not move and none is erased. The
// executable's own handle is not in the table and gives nullptr.
Module* moduleOf(HMODULE handle) {
  for (auto& entry : modules()) {
    if (entry.second.handle == handle) return &entry.second;
  }
  return nullptr;
}

// The executable's own instance handle.
const HMODULE kExecutable = reinterpret_cast<HMODULE>(0x400000);

}  // namespace

// The caller must hold the state mutex, as DesktopReset does. Handles stay the same across a
// reset.
void resetModules() {
  for (auto& entry : modules()) {
    entry.second.removed.clear();
    entry.second.load_count = 0;
  }
}

}  // namespace desktop

using desktop::state;

extern "C" {

HMODULE WINAPI GetModuleHandleW(LPCWSTR name) {
  if (name == nullptr) return desktop::kExecutable;
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto it = desktop::modules().find(desktop::foldCase(name));
  // A library that is in the table but not loaded is reported just like an unknown one.
  if (it == desktop::modules().end() || it->second.load_count == 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return it->second.handle;
}

HMODULE WINAPI LoadLibraryW(LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto it = desktop::modules().find(desktop::foldCase(name));
  if (it == desktop::modules().end()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  it->second.load_count++;
  return it->second.handle;
}

FARPROC WINAPI GetProcAddress(HMODULE handle, LPCSTR name) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  desktop::Module* module = desktop::moduleOf(handle);
  if (module == nullptr || name == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto it = module->exports.find(name);
  if (it == module->exports.end() || module->removed.count(name)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return it->second;
}

BOOL WINAPI FreeLibrary(HMODULE handle) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  desktop::Module* module = desktop::moduleOf(handle);
  // The check on zero keeps surplus calls from driving the count negative.
  if (module == nullptr || module->load_count == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  module->load_count--;
  return TRUE;
}

}  // extern "C"

void DesktopSetModuleExport(const std::wstring& module, const std::string& name, bool present) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto it = desktop::modules().find(desktop::foldCase(module));
  // An unknown module is ignored without an error. Pointers already handed out keep working, since
  // only later look-ups consult the set.
  if (it == desktop::modules().end()) return;
  if (present) {
    it->second.removed.erase(name);
  } else {
    it->second.removed.insert(name);
  }
}

int DesktopModuleLoadCount(const std::wstring& module) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto it = desktop::modules().find(desktop::foldCase(module));
  return it == desktop::modules().end() ? 0 : it->second.load_count;
}
