// The locale and time zone strings that the client sends to the Firebase services.
#pragma once

#include <string>

namespace firebase {

// The calling thread's locale name with "_" for "-" (for example "en_US"); empty when the name
// cannot be had.
std::string GetLocale();

// The IANA time-zone id of the system's time zone ("Europe/Zurich"), found through ICU from the
// Windows zone name, preferring the locale's region; the Windows name itself when ICU knows no
// id for it.
std::string GetTimezone();

}  // namespace firebase
