/*
 * Checks the locale and time zone that the app library reports. The first test reads what the
 * run's own environment sets; the others plant a Windows locale name and zone names in the
 * simulated desktop, then query, and are skipped on a real one. The planted values live outside
 * the fixture object, so the fixture resets the desktop around each test.
 */
#include "firebase/locale.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_capture.h"
#include "quillamore_desktop.h"

namespace {

constexpr char kNeedsLocaleControl[] = "needs the simulated desktop's locale and time zone";

class LocaleTest : public ::testing::Test {
 protected:
  // Resetting on both sides keeps a planted locale or zone from reaching the next test, even when
  // a failed assertion ended this one early.
  void SetUp() override { DesktopReset(); }
  void TearDown() override { DesktopReset(); }
};

// The suite runs with TZ=Asia/Tokyo and LANG=en_US.UTF-8, on either desktop.
TEST_F(LocaleTest, TheSystemsLocaleAndTimeZone) {
  EXPECT_EQ(firebase::GetLocale(), "en_US");
  EXPECT_EQ(firebase::GetTimezone(), "Asia/Tokyo");
}

TEST_F(LocaleTest, WindowsNameBecomesUnderscored) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kNeedsLocaleControl;
  DesktopSetLocaleName(L"de-CH");
  EXPECT_EQ(firebase::GetLocale(), "de_CH");
  // An empty system name gives an empty locale, not a default one.
  DesktopSetLocaleName(L"");
  EXPECT_EQ(firebase::GetLocale(), "");
}

TEST_F(LocaleTest, TimeZoneMapsWindowsNamesToIanaIds) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kNeedsLocaleControl;
  struct Row {
    const wchar_t* locale;
    const wchar_t* standard;
    const wchar_t* daylight;
    bool daylight_saving;
    const char* expected;
  } rows[] = {
      // The region picks the zone among those of the Windows name.
      {L"de-CH", L"W. Europe Standard Time", L"W. Europe Daylight Time", true, "Europe/Zurich"},
      {L"de-AT", L"W. Europe Standard Time", L"W. Europe Daylight Time", true, "Europe/Vienna"},
      // No region in the locale: the name's default zone.
      {L"de", L"W. Europe Standard Time", L"W. Europe Daylight Time", true, "Europe/Berlin"},
      // A region without a zone of its own for the name: the default zone.
      {L"en-JP", L"Tokyo Standard Time", L"Tokyo Daylight Time", false, "Asia/Tokyo"},
      // Unknown to ICU: the Windows name, daylight or standard as the zone has daylight saving.
      {L"en-US", L"Mars Standard Time", L"Mars Daylight Time", true, "Mars Daylight Time"},
      {L"en-US", L"Moon Standard Time", L"Moon Daylight Time", false, "Moon Standard Time"},
  };
  for (const Row& row : rows) {
    DesktopSetLocaleName(row.locale);
    // Both names are set for each row, so the flag alone decides which one an unmapped zone falls
    // back to: Mars with true gives the daylight name, Moon with false the standard one.
    DesktopSetTimeZone(row.standard, row.daylight, row.daylight_saving);
    EXPECT_EQ(firebase::GetTimezone(), row.expected);
  }
  EXPECT_EQ(DesktopThreadUILanguage(), 1033);
}

TEST_F(LocaleTest, UnreadableTimeZoneGivesNoZone) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kNeedsLocaleControl;
  firebase_test::LogCapture capture;
  firebase::LogSetLevel(firebase::kLogLevelDebug);
  DesktopSetLocaleName(L"en-US");
  DesktopSetTimeZone(L"Tokyo Standard Time", L"Tokyo Daylight Time", false);
  // A successful read comes first, so that a zone kept from it would show up as a wrong answer
  // below.
  ASSERT_EQ(firebase::GetTimezone(), "Asia/Tokyo");
  DesktopSetTimeZone(L"", L"", false);  // the call fails
  EXPECT_EQ(firebase::GetTimezone(), "");
  EXPECT_TRUE(capture.Contains("DEBUG: Couldn't read the time zone information (error 87)."));
}

TEST_F(LocaleTest, FallbacksAreLoggedAtDebugLevel) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kNeedsLocaleControl;
  firebase_test::LogCapture capture;
  firebase::LogSetLevel(firebase::kLogLevelDebug);
  DesktopSetLocaleName(L"en-US");
  DesktopSetTimeZone(L"Mars Standard Time", L"Mars Daylight Time", false);
  firebase::GetTimezone();
  auto lines = capture.lines();
  // One line for each failed attempt: first with the region, then without it.
  ASSERT_EQ(lines.size(), 2u);
  // Only the beginning and the end are compared; the error text between them is left open.
  EXPECT_THAT(lines[0], ::testing::StartsWith(
                            "DEBUG: Couldn't convert Windows time zone 'Mars Standard Time' with "
                            "region 'US' to IANA: "));
  EXPECT_THAT(lines[0], ::testing::EndsWith("Falling back to non-region time zone conversion."));
  EXPECT_THAT(lines[1], ::testing::StartsWith(
                            "DEBUG: Couldn't convert time zone 'Mars Standard Time' to IANA: "));
}

}  // namespace
