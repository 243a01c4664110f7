// Which monitor counts as the external display: with two or more monitors, the first one in the
// system's enumeration order that is not the primary monitor. Platform thread only.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

struct MonitorRecord {
  HMONITOR monitor;
  RECT rectangle;  // the whole monitor, virtual-screen physical pixels
  bool primary;
};

// Enumerates the monitors afresh into `monitorList` (replacing what it held) and returns the
// external one, or none.
std::optional<MonitorRecord> findExternalMonitor(std::vector<MonitorRecord>& monitorList);
