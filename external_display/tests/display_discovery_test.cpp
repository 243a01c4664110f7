/*
 * Calls findExternalMonitor on desktops described as lists of monitors, and checks both the record
 * it returns and the list it fills for the caller. One test walks a table of layouts, the other
 * swaps the primary flag between two calls. Both reset the desktop before and after, since the
 * monitor setup is global and would carry over into the next test.
 */
#include "display_discovery.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "quillamore_desktop.h"

namespace {

TEST(FindExternalMonitorTest, FirstNonPrimaryOfTwoOrMore) {
  struct Row {
    const char* what;
    std::vector<DesktopMonitor> monitors;
    int expected;  // index of the chosen monitor, -1 for none
  } rows[] = {
      {"one monitor", {{{0, 0, 1920, 1080}, true, 96}}, -1},
      {"one monitor that is not primary", {{{0, 0, 1920, 1080}, false, 96}}, -1},
      {"two monitors", {{{0, 0, 1920, 1080}, true, 96}, {{1920, 0, 3840, 1080}, false, 96}}, 1},
      {"primary listed second",
       {{{1920, 0, 3840, 1080}, false, 96}, {{0, 0, 1920, 1080}, true, 96}},
       0},
      {"three monitors",
       {{{0, 0, 1920, 1080}, true, 96},
        {{-1280, 0, 0, 1024}, false, 96},
        {{1920, 0, 3840, 1080}, false, 96}},
       1},
      {"every monitor primary",
       {{{0, 0, 1920, 1080}, true, 96}, {{1920, 0, 3840, 1080}, true, 96}},
       -1},
      {"the Windows lane's overlapping monitors", DesktopLaneMonitors(), 1},
  };
  // A real desktop runs only the row of the monitors it has.
  int rows_run = 0;
  for (const Row& row : rows) {
    DesktopReset();
    // A desktop that cannot take the layout refuses it, and the row is skipped instead of failing.
    if (!DesktopSetMonitors(row.monitors)) continue;
    ++rows_run;
    std::vector<MonitorRecord> list;
    std::optional<MonitorRecord> found = findExternalMonitor(list);
    // The list holds the primary monitors as well, and it is filled even when no external one is
    // found.
    EXPECT_EQ(list.size(), row.monitors.size()) << row.what;
    if (row.expected < 0) {
      EXPECT_FALSE(found) << row.what;
      continue;
    }
    ASSERT_TRUE(found) << row.what;
    // Rows with -1 have left the loop body by now, so the index is valid.
    const RECT& want = row.monitors[row.expected].rect;
    EXPECT_EQ(found->rectangle.left, want.left) << row.what;
    EXPECT_EQ(found->rectangle.right, want.right) << row.what;
    EXPECT_EQ(found->rectangle.bottom, want.bottom) << row.what;
    EXPECT_FALSE(found->primary);
  }
  // Without this, a desktop that refused every layout would pass with nothing checked.
  EXPECT_GT(rows_run, 0);
  DesktopReset();
}

TEST(FindExternalMonitorTest, FollowsAChangedPrimary) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << "needs a simulated monitor change";
  DesktopReset();
  DesktopSetMonitors({{{0, 0, 1920, 1080}, true, 96}, {{1920, 0, 3840, 1080}, false, 96}});
  std::vector<MonitorRecord> list;
  EXPECT_EQ(findExternalMonitor(list)->rectangle.left, 1920);
  DesktopSetMonitors({{{0, 0, 1920, 1080}, false, 96}, {{1920, 0, 3840, 1080}, true, 96}});
  // The list still holds the records of the first call, so this answer has to come from a new look
  // at the desktop.
  EXPECT_EQ(findExternalMonitor(list)->rectangle.left, 0);
  DesktopReset();
}

}  // namespace
