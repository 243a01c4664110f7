/*
 * Checks what the desktop reports about its surroundings: the locale name, the time zone and the
 * debug output it keeps. LANG and TZ belong to the whole process, so the tests set them explicitly
 * before asking. Debug output outlives a single test, so its tests either count from what is
 * already there or send enough to push it all out.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "quillamore_desktop.h"

namespace {

std::wstring LocaleName() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH];
  int n = LCIDToLocaleName(GetThreadLocale(), name, LOCALE_NAME_MAX_LENGTH, 0);
  return n > 0 ? std::wstring(name) : L"<failed>";
}

TEST(LocaleTest, NameComesFromLangOrTheTestSetting) {
  DesktopReset();
  setenv("LANG", "de_CH.UTF-8", 1);
  EXPECT_EQ(LocaleName(), L"de-CH");
  setenv("LANG", "C", 1);
  EXPECT_EQ(LocaleName(), L"en-US");
  DesktopSetLocaleName(L"fr-FR");
  EXPECT_EQ(LocaleName(), L"fr-FR");
  // An empty name makes the lookup fail instead of falling back to LANG.
  DesktopSetLocaleName(L"");
  EXPECT_EQ(LocaleName(), L"<failed>");
  DesktopReset();
}

TEST(TimeZoneTest, WindowsNamesOfTheTzZone) {
  struct Row {
    const char* tz;
    const wchar_t* standard;
    const wchar_t* daylight;
    // Tokyo has no daylight saving time, which the API reports as TIME_ZONE_ID_UNKNOWN while still
    // filling in a daylight name.
    DWORD answer;
  } rows[] = {
      {"Europe/Zurich", L"W. Europe Standard Time", L"W. Europe Daylight Time",
       TIME_ZONE_ID_STANDARD},
      {"Asia/Tokyo", L"Tokyo Standard Time", L"Tokyo Daylight Time", TIME_ZONE_ID_UNKNOWN},
  };
  for (const Row& row : rows) {
    DesktopReset();
    setenv("TZ", row.tz, 1);
    TIME_ZONE_INFORMATION info;
    EXPECT_EQ(GetTimeZoneInformation(&info), row.answer) << row.tz;
    EXPECT_EQ(std::wstring(info.StandardName), row.standard) << row.tz;
    EXPECT_EQ(std::wstring(info.DaylightName), row.daylight) << row.tz;
  }
  unsetenv("TZ");
  DesktopReset();
}

TEST(DebugOutputTest, KeepsWhatWasSent) {
  size_t before = DesktopDebugOutput().size();
  OutputDebugStringA("hello debugger");
  auto output = DesktopDebugOutput();
  // Once 1000 lines are held, a new one no longer raises the count.
  ASSERT_EQ(output.size(), std::min<size_t>(before + 1, 1000));
  EXPECT_EQ(output.back(), "hello debugger");
}

TEST(DebugOutputTest, KeepsOnlyTheLatestThousandLines) {
  for (int i = 0; i < 2500; ++i) OutputDebugStringA(("line " + std::to_string(i)).c_str());
  auto output = DesktopDebugOutput();
  ASSERT_EQ(output.size(), 1000u);
  EXPECT_EQ(output.front(), "line 1500");
  EXPECT_EQ(output.back(), "line 2499");
}

}  // namespace
