// The ICU the program carries maps every Windows time-zone name as the full ICU data does, with and
// without a region. The Windows build carries ICU data trimmed to what the program reads
// (scripts/windows/prepare.sh); the Linux build runs the same cases against Debian's full data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/ucal.h>
#include <unicode/ures.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Row {
  const char* windows_name;
  const char* region;  // "001": the name's default, without a region
  const char* iana_id;
};

const Row kTable[] = {
#include "windows_zones_table.inc"
};

constexpr char kDefaultRegion[] = "001";
// A region that no entry of the table names.
constexpr char kUnlistedRegion[] = "XX";

std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string Narrow(const UChar* text, int32_t length) {
  std::string out;
  for (int32_t i = 0; i < length; ++i) out.push_back(static_cast<char>(text[i]));
  return out;
}

// ICU's IANA id for a Windows name in a region (null: none), or "error NAME".
std::string IanaId(const std::string& windows_name, const char* region) {
  std::u16string name = Utf16(windows_name);
  UChar id[128];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucal_getTimeZoneIDForWindowsID(name.data(), static_cast<int32_t>(name.size()),
                                                  region, id, 128, &status);
  if (U_FAILURE(status)) return std::string("error ") + u_errorName(status);
  return Narrow(id, length);
}

// (Windows name, region) of every entry of the table in the ICU data, or a text naming ICU's error.
std::set<std::pair<std::string, std::string>> EntriesInTheData(std::string* error) {
  std::set<std::pair<std::string, std::string>> entries;
  UErrorCode status = U_ZERO_ERROR;
  UResourceBundle* zones = ures_openDirect(nullptr, "windowsZones", &status);
  UResourceBundle* map = ures_getByKey(zones, "mapTimezones", nullptr, &status);
  UResourceBundle* name = nullptr;
  UResourceBundle* region = nullptr;
  while (U_SUCCESS(status) && ures_hasNext(map)) {
    name = ures_getNextResource(map, name, &status);
    while (U_SUCCESS(status) && ures_hasNext(name)) {
      region = ures_getNextResource(name, region, &status);
      if (U_SUCCESS(status)) entries.emplace(ures_getKey(name), ures_getKey(region));
    }
  }
  if (U_FAILURE(status)) *error = u_errorName(status);
  ures_close(region);
  ures_close(name);
  ures_close(map);
  ures_close(zones);
  return entries;
}

TEST(WindowsZonesTest, TheDataHoldsEveryEntryOfTheTableAndNoOther) {
  std::string error;
  std::set<std::pair<std::string, std::string>> in_data = EntriesInTheData(&error);
  ASSERT_EQ(error, "");
  std::set<std::pair<std::string, std::string>> expected;
  for (const Row& row : kTable) expected.emplace(row.windows_name, row.region);
  std::vector<std::pair<std::string, std::string>> not_listed, not_in_data;
  std::set_difference(in_data.begin(), in_data.end(), expected.begin(), expected.end(),
                      std::back_inserter(not_listed));
  std::set_difference(expected.begin(), expected.end(), in_data.begin(), in_data.end(),
                      std::back_inserter(not_in_data));
  EXPECT_THAT(not_listed, ::testing::IsEmpty()) << "entries of the data missing from the table";
  EXPECT_THAT(not_in_data, ::testing::IsEmpty()) << "entries of the table missing from the data";
  EXPECT_EQ(expected.size(), sizeof(kTable) / sizeof(kTable[0]));  // no entry given twice
}

TEST(WindowsZonesTest, EveryNameMapsWithAndWithoutARegion) {
  std::map<std::string, std::string> defaults;  // the region "001"
  for (const Row& row : kTable) {
    ASSERT_STRNE(row.region, kUnlistedRegion);
    if (std::string(row.region) == kDefaultRegion) {
      defaults[row.windows_name] = row.iana_id;
      EXPECT_EQ(IanaId(row.windows_name, nullptr), row.iana_id) << row.windows_name;
    } else {
      EXPECT_EQ(IanaId(row.windows_name, row.region), row.iana_id)
          << row.windows_name << " in " << row.region;
    }
  }
  ASSERT_EQ(defaults.size(), 139u);
  // A region the name has no entry for gives the name's default.
  for (const auto& [windows_name, iana_id] : defaults) {
    EXPECT_EQ(IanaId(windows_name, kUnlistedRegion), iana_id) << windows_name;
  }
}

// ICU's answers for a name outside the table, on which the program falls back to the Windows name.
TEST(WindowsZonesTest, UnknownNamesHaveNoId) {
  // ICU answers with an error or with an empty id.
  const auto no_id = ::testing::AnyOf("", ::testing::StartsWith("error "));
  EXPECT_THAT(IanaId("Mars Standard Time", nullptr), no_id);
  EXPECT_THAT(IanaId("Mars Standard Time", "US"), no_id);
}

}  // namespace
