/*
 * Reports the calling thread's locale as text such as en_US, and the system time zone as an IANA
 * id where one can be found. The time zone path reads the zone's Windows name, asks ICU for an id
 * in the locale's region, then for one without a region, and falls back to a Windows zone name.
 * Failed lookups give an empty string or move on to the next fallback with a debug message.
 */
#include "firebase/locale.h"

#include <unicode/ucal.h>
#include <unicode/utypes.h>
#include <windows.h>

#include <mutex>
#include <string>

#include "firebase/log.h"

namespace firebase {
namespace {

std::string narrowUtf16(const WCHAR* text) {
  // With length -1 the count includes the terminator, so 0 means failure and 1 an empty text. For
  // "UTC" this call gives 4, the second writes 4 bytes, and the resize to 3 drops the terminator.
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<size_t>(size - 1));
  return out;
}

std::u16string toUChars(const WCHAR* text) {
  std::u16string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char16_t>(*text));
  return out;
}

std::string fromUChars(const UChar* text, int32_t length) {
  // The copy supplies the terminator that narrowUtf16 relies on to find the end.
  std::wstring wide(text, text + length);
  return narrowUtf16(wide.c_str());
}

// ICU's IANA id for a Windows zone name, in a region or (null) without one; empty when ICU has
// none. `status` receives ICU's answer.
std::string ianaId(const std::u16string& windows_name, const char* region, UErrorCode* status) {
  UChar id[128];
  *status = U_ZERO_ERROR;
  int32_t length = ucal_getTimeZoneIDForWindowsID(
      windows_name.c_str(), static_cast<int32_t>(windows_name.size()), region, id, 128, status);
  // ICU can answer an unmapped name with length 0 and a success status, so both are tested.
  if (U_FAILURE(*status) || length <= 0) return std::string();
  return fromUChars(id, length);
}

}  // namespace

std::string GetLocale() {
  WCHAR name[LOCALE_NAME_MAX_LENGTH];
  if (::LCIDToLocaleName(::GetThreadLocale(), name, LOCALE_NAME_MAX_LENGTH, 0) == 0) {
    return std::string();
  }
  std::string locale;
  // Windows locale names are plain ASCII, so narrowing each unit loses nothing.
  for (const WCHAR* c = name; *c != 0; ++c) locale.push_back(static_cast<char>(*c));
  for (char& c : locale) {
    if (c == '-') c = '_';
  }
  return locale;
}

std::string GetTimezone() {
  static std::once_flag runtime_initialised;
  std::call_once(runtime_initialised, [] { _tzset(); });

  // Zone names in English, whatever the user's language.
  ::SetThreadUILanguage(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  TIME_ZONE_INFORMATION information = {};
  DWORD answer = ::GetTimeZoneInformation(&information);
  if (answer == TIME_ZONE_ID_INVALID) {  // nothing was filled in
    LogDebug("Couldn't read the time zone information (error %lu).",
             static_cast<unsigned long>(::GetLastError()));
    return std::string();
  }
  std::string windows_name = narrowUtf16(information.StandardName);
  std::u16string windows_id = toUChars(information.StandardName);

  UErrorCode status;
  std::string locale = GetLocale();
  // Five characters are the least that hold a region: "en_US" gives "US" from position 3, while
  // "en" skips to the lookup without one.
  if (locale.size() > 4) {
    std::string region = locale.substr(3, 2);
    std::string id = ianaId(windows_id, region.c_str(), &status);
    if (!id.empty()) return id;
    LogDebug(
        "Couldn't convert Windows time zone '%s' with region '%s' to IANA: %s (%x). Falling back "
        "to non-region time zone conversion.",
        windows_name.c_str(), region.c_str(), u_errorName(status), status);
  }
  // `status` may still hold the failure of the first lookup; ianaId resets it, as ICU functions do
  // nothing when handed a failed status.
  std::string id = ianaId(windows_id, nullptr, &status);
  if (!id.empty()) return id;
  LogDebug(
      "Couldn't convert time zone '%s' to IANA: %s (%x). Falling back to Windows time zone name.",
      windows_name.c_str(), u_errorName(status), status);
  // A zone with daylight saving has transition dates in its information.
  bool uses_daylight = information.DaylightDate.wMonth != 0;
  return uses_daylight ? narrowUtf16(information.DaylightName) : windows_name;
}

}  // namespace firebase
