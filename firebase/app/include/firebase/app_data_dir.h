#pragma once

#include <string>

namespace firebase {

// The folder of an app's files under the user's local application data folder: that folder +
// "/" + `app_name`. With `create`, every "/"-separated component is created as needed. Empty,
// with the reason in *error, when app_name is empty or holds "\", the folder cannot be found or
// made, or a path does not convert between UTF-8 and UTF-16.
std::string AppDataDir(const char* app_name, bool create, std::string* error);

}  // namespace firebase
