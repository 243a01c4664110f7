// The stand-in's two process-wide logs (flutter_windows_stand_in.h): the event log that tests
// read to check order, and the reports of interface uses the real engine does not allow.
#pragma once

#include <string>

namespace engine {

// Appends to the event log; any thread.
void Record(const std::string& event);

// Reports a use of the interface that the real engine does not allow: on standard error and in
// the report list; any thread.
void Report(const std::string& what);

}  // namespace engine
