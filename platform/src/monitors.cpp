// Monitors of the simulated desktop: enumeration, lookup by point and window, per-monitor DPI, and
// the test control that replaces the monitor set.
#include <windows.h>

#include <cstdlib>
#include <limits>
#include <regex>

#include "desktop.h"
#include "quillamore_desktop.h"

namespace desktop {
namespace {

// Answers monitor queries from the list in the shared state, which is read and replaced under the
// state mutex. The look-ups first run ensureMonitors, which fills the list when it is not ready,
// and then search by handle, point or overlapping area. replaceMonitors builds each new list and
// carries over the handles of monitors whose rectangle is unchanged. Enumeration callbacks and
// display-change messages run on copies after the mutex is released. Pointers into the list, such
// as the one returned here, hold only until the list is replaced.
const Monitor* findMonitor(HMONITOR handle) {
  for (const Monitor& monitor : state().monitors) {
    if (monitor.handle == handle) return &monitor;
  }
  return nullptr;
}

// Without a monitor marked as primary the first in the list stands in, so the result is null only
// for an empty list.
const Monitor* primaryMonitor() {
  for (const Monitor& monitor : state().monitors) {
    if (monitor.primary) return &monitor;
  }
  return state().monitors.empty() ? nullptr : &state().monitors.front();
}

// Squared distance from a point to the nearest point of a rectangle (0 inside it).
int64_t distanceSquared(const RECT& rect, POINT pt) {
  // Right and bottom edges lie just outside the rectangle, hence the + 1: for a span of 0 to 1920,
  // x = 1919 gives 0 and x = 1920 gives 1. The test for 0 in monitorFromPointLocked depends on
  // this.
  int64_t dx =
      pt.x < rect.left ? rect.left - pt.x : (pt.x >= rect.right ? pt.x - rect.right + 1 : 0);
  int64_t dy =
      pt.y < rect.top ? rect.top - pt.y : (pt.y >= rect.bottom ? pt.y - rect.bottom + 1 : 0);
  return dx * dx + dy * dy;
}

// The caller must hold the state mutex and have the monitors ready. The point matters only for the
// nearest-monitor flag.
HMONITOR fallback(DWORD flags, POINT pt) {
  if (flags == MONITOR_DEFAULTTOPRIMARY) {
    const Monitor* primary = primaryMonitor();
    return primary ? primary->handle : nullptr;
  }
  if (flags != MONITOR_DEFAULTTONEAREST) return nullptr;
  const Monitor* nearest = nullptr;
  int64_t best = std::numeric_limits<int64_t>::max();
  for (const Monitor& monitor : state().monitors) {
    int64_t distance = distanceSquared(monitor.rect, pt);
    // The strict comparison lets the earlier monitor win a tie.
    if (distance < best) {
      best = distance;
      nearest = &monitor;
    }
  }
  return nearest ? nearest->handle : nullptr;
}

// The caller holds the state mutex. If monitors overlap, the first in list order is taken.
HMONITOR monitorFromPointLocked(POINT pt, DWORD flags) {
  ensureMonitors();
  for (const Monitor& monitor : state().monitors) {
    if (distanceSquared(monitor.rect, pt) == 0) return monitor.handle;
  }
  return fallback(flags, pt);
}

void replaceMonitors(const std::vector<DesktopMonitor>& wanted) {
  std::vector<Monitor> next;
  for (const DesktopMonitor& m : wanted) {
    HMONITOR handle = nullptr;
    for (const Monitor& old : state().monitors) {
      // Only the rectangle identifies a monitor, so a change of DPI or primary mark keeps its
      // handle, while a move or resize gives a new one.
      if (old.rect.left == m.rect.left && old.rect.top == m.rect.top &&
          old.rect.right == m.rect.right && old.rect.bottom == m.rect.bottom) {
        handle = old.handle;
      }
    }
    if (handle == nullptr) {
      // The id keeps counting across DesktopReset, so a new monitor does not get the handle of an
      // earlier one. Id 3, for example, gives 0x2000C.
      handle = reinterpret_cast<HMONITOR>(0x20000 + state().next_monitor_id++ * 4);
    }
    next.push_back({handle, m.rect, m.primary, m.dpi});
  }
  state().monitors = next;
  // Set for an empty list too; otherwise ensureMonitors would replace a deliberately empty set
  // with the default.
  state().monitors_ready = true;
}

// The DPI type is ignored, and both axes get the same value. On failure neither output is written.
HRESULT WINAPI getDpiForMonitor(HMONITOR handle, int, UINT* dpi_x, UINT* dpi_y) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  ensureMonitors();
  const Monitor* monitor = findMonitor(handle);
  if (monitor == nullptr || dpi_x == nullptr || dpi_y == nullptr) {
    return static_cast<HRESULT>(0x80070057L);  // E_INVALIDARG
  }
  *dpi_x = *dpi_y = monitor->dpi;
  return S_OK;
}

}  // namespace

// Shcore.dll's GetDpiForMonitor, handed out through GetProcAddress.
FARPROC getDpiForMonitorExport() {
  // The pointer loses its type here, so callers must cast it back to the real signature before
  // calling.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&getDpiForMonitor));
}

// Must run with the state mutex held. After DesktopReset clears the ready flag, the next look-up
// reads the environment again.
void ensureMonitors() {
  if (state().monitors_ready) return;
  std::vector<DesktopMonitor> monitors;
  const char* text = std::getenv("QUILLAMORE_MONITORS");
  // An unset, empty or malformed variable leads to one primary monitor of 1920 by 1080 at 96 DPI.
  if (text == nullptr || !DesktopParseMonitors(text, &monitors) || monitors.empty()) {
    monitors = {{{0, 0, 1920, 1080}, true, 96}};
  }
  replaceMonitors(monitors);
}

}  // namespace desktop

using desktop::state;

extern "C" {

HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD flags) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  return desktop::monitorFromPointLocked(pt, flags);
}

HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD flags) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  desktop::ensureMonitors();
  auto window = desktop::findWindow(hwnd);
  // An unknown window has no position to measure from, so a request for the nearest monitor is
  // answered with the primary one.
  if (!window)
    return desktop::fallback(flags == MONITOR_DEFAULTTONULL ? flags : MONITOR_DEFAULTTOPRIMARY,
                             {0, 0});
  RECT rect = desktop::screenRect(*window);
  HMONITOR best = nullptr;
  int64_t best_area = 0;
  for (const desktop::Monitor& monitor : state().monitors) {
    // Zero or negative means no overlap. A window from x = 1800 to 2200 shares 120 columns with a
    // monitor ending at 1920 and 280 with its right-hand neighbour, which wins at equal height.
    int64_t width =
        std::min(rect.right, monitor.rect.right) - std::max(rect.left, monitor.rect.left);
    int64_t height =
        std::min(rect.bottom, monitor.rect.bottom) - std::max(rect.top, monitor.rect.top);
    if (width > 0 && height > 0 && width * height > best_area) {
      best_area = width * height;
      best = monitor.handle;
    }
  }
  if (best != nullptr) return best;
  // Reached when the window touches no monitor or has no area; its centre then decides, under the
  // caller's flags.
  POINT center = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  return desktop::monitorFromPointLocked(center, flags);
}

BOOL WINAPI GetMonitorInfoW(HMONITOR handle, MONITORINFO* info) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  desktop::ensureMonitors();
  const desktop::Monitor* monitor = desktop::findMonitor(handle);
  // The caller must fill in cbSize beforehand. A larger structure is accepted, but only the basic
  // fields are written.
  if (monitor == nullptr || info == nullptr || info->cbSize < sizeof(MONITORINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->rcMonitor = monitor->rect;
  info->rcWork = monitor->rect;  // the simulated desktop has no taskbar
  info->dwFlags = monitor->primary ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

BOOL WINAPI EnumDisplayMonitors(HDC, const RECT*, MONITORENUMPROC callback, LPARAM data) {
  if (callback == nullptr) return FALSE;
  std::vector<desktop::Monitor> snapshot;
  {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    desktop::ensureMonitors();
    // Walking a copy lets the callback change the monitor set without disturbing the loop.
    snapshot = state().monitors;
  }
  for (desktop::Monitor& monitor : snapshot) {
    if (!callback(monitor.handle, nullptr, &monitor.rect, data)) break;
  }
  return TRUE;
}

}  // extern "C"

// Example: "1920x1080*;2560x1440+1920+0@144" gives a primary monitor at the origin with 96 DPI and
// a second one spanning x = 1920 to 4480 with 144 DPI. One bad part rejects the whole text and
// leaves the output untouched.
bool DesktopParseMonitors(const std::string& text, std::vector<DesktopMonitor>* monitors) {
  static const std::regex item(R"((\d+)x(\d+)(?:\+(-?\d+)\+(-?\d+))?(?:@(\d+))?(\*)?)");
  std::vector<DesktopMonitor> parsed;
  size_t start = 0;
  // With <=, a trailing semicolon yields one more, empty part, which fails to match.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    std::smatch m;
    if (!std::regex_match(part, m, item)) return false;
    LONG left = m[3].matched ? std::stoi(m[3]) : 0;
    LONG top = m[4].matched ? std::stoi(m[4]) : 0;
    LONG width = std::stoi(m[1]);
    LONG height = std::stoi(m[2]);
    UINT dpi = m[5].matched ? static_cast<UINT>(std::stoul(m[5])) : 96;
    parsed.push_back({{left, top, left + width, top + height}, m[6].matched, dpi});
    start = end + 1;
  }
  *monitors = parsed;
  return true;
}

bool DesktopSetMonitors(const std::vector<DesktopMonitor>& monitors) {
  std::vector<HWND> targets;
  {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    desktop::replaceMonitors(monitors);
    // The handles are copied so that the sending below happens unlocked: a window of another
    // thread may need the state mutex while this thread waits for its answer.
    targets = state().top_level_order;
  }
  // Windows sends the change to top-level windows; message-only windows hear nothing.
  for (HWND hwnd : targets) {
    // Checked again for each window because the handler of an earlier one may have destroyed it.
    if (IsWindow(hwnd)) SendMessageW(hwnd, WM_DISPLAYCHANGE, 32, 0);
  }
  return true;
}

std::vector<DesktopMonitor> DesktopMonitors() {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  desktop::ensureMonitors();
  std::vector<DesktopMonitor> result;
  for (const desktop::Monitor& m : state().monitors) result.push_back({m.rect, m.primary, m.dpi});
  return result;
}
