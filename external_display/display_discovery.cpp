#include "display_discovery.h"

#include <windows.h>

#include <utility>

namespace {

BOOL CALLBACK appendMonitor(HMONITOR monitor, HDC, RECT*, LPARAM data) {
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  // A monitor whose information cannot be read keeps an empty rectangle and counts as not
  // primary.
  ::GetMonitorInfoW(monitor, &info);
  reinterpret_cast<std::vector<MonitorRecord>*>(data)->push_back(
      {monitor, info.rcMonitor, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
  return TRUE;
}

}  // namespace

std::optional<MonitorRecord> findExternalMonitor(std::vector<MonitorRecord>& monitorList) {
  std::vector<MonitorRecord> found;
  ::EnumDisplayMonitors(nullptr, nullptr, appendMonitor, reinterpret_cast<LPARAM>(&found));
  monitorList = std::move(found);
  if (monitorList.size() < 2) return std::nullopt;
  for (const MonitorRecord& record : monitorList) {
    if (!record.primary) return record;
  }
  return std::nullopt;
}
