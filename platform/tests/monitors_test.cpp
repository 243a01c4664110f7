/*
 * Gives the desktop invented sets of monitors and asks for them back through the Win32 calls.
 * Setting a list replaces the whole set, so the tests that do it finish with DesktopReset. Handles
 * are enumerated in the order of the list, which lets the tests match them by index.
 */
#include <gtest/gtest.h>
#include <shellscalingapi.h>
#include <windows.h>

#include <vector>

#include "quillamore_desktop.h"

namespace {

using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);

std::vector<HMONITOR> Enumerate() {
  std::vector<HMONITOR> handles;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR m, HDC, RECT*, LPARAM data) -> BOOL {
        // The callback must be a lambda without captures to convert to a function pointer, so the
        // vector travels through the LPARAM.
        reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(m);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&handles));
  return handles;
}

UINT DpiOf(HMONITOR monitor) {
  HMODULE shcore = LoadLibraryW(L"Shcore.dll");
  auto get = reinterpret_cast<GetDpiForMonitorFn>(
      reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
  UINT x = 0, y = 0;
  get(monitor, MDT_EFFECTIVE_DPI, &x, &y);
  // The function pointer is valid only while the library is loaded, so this follows the call.
  FreeLibrary(shcore);
  return x;
}

TEST(MonitorsTest, ParsesTheMonitorList) {
  std::vector<DesktopMonitor> monitors;
  // Each entry is width x height, then optionally +left+top, then @dpi, with "*" for the primary.
  // The second one's bottom is -10 + 1024 = 1014.
  ASSERT_TRUE(DesktopParseMonitors("1920x1080@96*;1280x1024+1920+-10@144", &monitors));
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_TRUE(monitors[0].primary);
  EXPECT_EQ(monitors[1].rect.left, 1920);
  EXPECT_EQ(monitors[1].rect.top, -10);
  EXPECT_EQ(monitors[1].rect.bottom, 1014);
  EXPECT_EQ(monitors[1].dpi, 144u);
  EXPECT_FALSE(DesktopParseMonitors("1920x", &monitors));
}

TEST(MonitorsTest, NearestMonitorDpiAndInformation) {
  DesktopReset();
  DesktopSetMonitors({{{0, 0, 1920, 1080}, true, 96}, {{1920, 0, 3840, 1080}, false, 144}});
  auto handles = Enumerate();
  ASSERT_EQ(handles.size(), 2u);
  EXPECT_EQ(MonitorFromPoint({10, 10}, MONITOR_DEFAULTTONEAREST), handles[0]);
  // x = 5000 lies beyond the last right edge, 3840, so only the nearest-monitor rule finds one.
  EXPECT_EQ(MonitorFromPoint({5000, 10}, MONITOR_DEFAULTTONEAREST), handles[1]);
  EXPECT_EQ(MonitorFromPoint({5000, 10}, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(DpiOf(handles[1]), 144u);
  MONITORINFO info = {sizeof(info), {}, {}, 0};
  ASSERT_TRUE(GetMonitorInfoW(handles[1], &info));
  EXPECT_EQ(info.rcMonitor.right, 3840);
  EXPECT_EQ(info.dwFlags, 0u);
  DesktopReset();
}

TEST(MonitorsTest, ChangingTheSetKeepsHandlesOfUnchangedMonitors) {
  DesktopReset();
  DesktopSetMonitors({{{0, 0, 1920, 1080}, true, 96}, {{1920, 0, 3840, 1080}, false, 96}});
  auto before = Enumerate();
  DesktopSetMonitors({{{0, 0, 1920, 1080}, true, 96}});
  auto after = Enumerate();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0], before[0]);
  DesktopSetMonitors({});
  EXPECT_TRUE(Enumerate().empty());
  DesktopReset();
}

}  // namespace
