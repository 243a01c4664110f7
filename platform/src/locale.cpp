// Thread locale, time zone, user-interface language and debugger output of the simulated
// desktop.
//
// Simplifications: every thread has one locale, the desktop's, whose LCID is the user default;
// the time zone information carries the names and the daylight-saving answer but no transition
// dates or biases.
#include <time.h>
#include <unicode/ucal.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quillamore_desktop.h"

namespace desktop {
namespace {

constexpr LCID kUserDefaultLocale = 0x0400;

struct Settings {
  std::mutex mutex;
  std::optional<std::wstring> locale_name;
  bool time_zone_set = false;
  std::wstring standard_name;
  std::wstring daylight_name;
  bool uses_daylight = false;
  std::deque<std::string> debug_output;  // the latest kDebugOutputKept
};

// A debugger shows what it received while it runs; the record keeps only the latest lines, so
// that a long-running process's output does not grow it without bound.
constexpr size_t kDebugOutputKept = 1000;

Settings& settings() {
  static Settings* instance = new Settings();
  return *instance;
}

thread_local LANGID ui_language = 0;

std::wstring wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// "de_CH.UTF-8" -> "de-CH"; the C locale -> "en-US".
std::wstring localeFromEnvironment() {
  const char* lang = std::getenv("LANG");
  std::string name = lang ? lang : "";
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return L"en-US";
  std::wstring result(name.begin(), name.end());
  for (wchar_t& c : result) {
    if (c == L'_') c = L'-';
  }
  return result;
}

// Windows' names of the TZ zone, through ICU's mapping of IANA ids to Windows ids.
void timeZoneFromEnvironment(Settings& s) {
  const char* tz = std::getenv("TZ");
  std::string iana = tz && *tz ? (tz[0] == ':' ? tz + 1 : tz) : "UTC";
  std::u16string id(iana.begin(), iana.end());
  UChar windows_id[128];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucal_getWindowsTimeZoneID(id.c_str(), static_cast<int32_t>(id.size()),
                                             windows_id, 128, &status);
  std::u16string name =
      U_SUCCESS(status) && length > 0 ? std::u16string(windows_id, length) : std::u16string(u"UTC");
  s.standard_name = wide(name);
  s.daylight_name = s.standard_name;
  size_t at = s.daylight_name.find(L"Standard");
  if (at != std::wstring::npos) s.daylight_name.replace(at, 8, L"Daylight");
  status = U_ZERO_ERROR;
  s.uses_daylight = ucal_getDSTSavings(id.c_str(), &status) != 0 && U_SUCCESS(status);
}

void copyName(const std::wstring& name, WCHAR (&target)[32]) {
  size_t count = std::min<size_t>(name.size(), 31);
  std::copy_n(name.begin(), count, target);
  target[count] = 0;
}

}  // namespace

void resetLocale() {
  std::lock_guard<std::mutex> lock(settings().mutex);
  settings().locale_name.reset();
  settings().time_zone_set = false;
}

}  // namespace desktop

using desktop::settings;

extern "C" {

LCID WINAPI GetThreadLocale() { return desktop::kUserDefaultLocale; }

int WINAPI LCIDToLocaleName(LCID, LPWSTR name, int name_size, DWORD) {
  std::wstring locale;
  {
    std::lock_guard<std::mutex> lock(settings().mutex);
    locale = settings().locale_name ? *settings().locale_name : desktop::localeFromEnvironment();
  }
  if (locale.empty() || name == nullptr || name_size <= static_cast<int>(locale.size())) {
    SetLastError(locale.empty() ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(locale.begin(), locale.end(), name);
  name[locale.size()] = 0;
  return static_cast<int>(locale.size() + 1);
}

DWORD WINAPI GetTimeZoneInformation(TIME_ZONE_INFORMATION* information) {
  if (information == nullptr) return TIME_ZONE_ID_INVALID;
  desktop::Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.time_zone_set) {
    desktop::timeZoneFromEnvironment(s);
    s.time_zone_set = true;
  }
  if (s.standard_name.empty()) {  // a zone without a name stands for a failing call
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  *information = TIME_ZONE_INFORMATION{};
  desktop::copyName(s.standard_name, information->StandardName);
  desktop::copyName(s.daylight_name, information->DaylightName);
  // A zone with daylight saving has transition dates; a month marks them.
  if (s.uses_daylight) {
    information->StandardDate.wMonth = 10;
    information->DaylightDate.wMonth = 3;
    information->DaylightBias = -60;
  }
  return s.uses_daylight ? TIME_ZONE_ID_STANDARD : TIME_ZONE_ID_UNKNOWN;
}

LANGID WINAPI SetThreadUILanguage(LANGID language) {
  desktop::ui_language = language;
  return language;
}

void WINAPI OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  std::lock_guard<std::mutex> lock(settings().mutex);
  std::deque<std::string>& output = settings().debug_output;
  if (output.size() == desktop::kDebugOutputKept) output.pop_front();
  output.push_back(text);
}

}  // extern "C"

void _tzset() { tzset(); }

std::vector<std::string> DesktopDebugOutput() {
  std::lock_guard<std::mutex> lock(settings().mutex);
  const std::deque<std::string>& output = settings().debug_output;
  return std::vector<std::string>(output.begin(), output.end());
}

void DesktopSetLocaleName(const std::wstring& name) {
  std::lock_guard<std::mutex> lock(settings().mutex);
  settings().locale_name = name;
}

void DesktopSetTimeZone(const std::wstring& standard_name, const std::wstring& daylight_name,
                        bool uses_daylight_saving) {
  std::lock_guard<std::mutex> lock(settings().mutex);
  settings().time_zone_set = true;
  settings().standard_name = standard_name;
  settings().daylight_name = daylight_name;
  settings().uses_daylight = uses_daylight_saving;
}

LANGID DesktopThreadUILanguage() { return desktop::ui_language; }
