// Start-up helpers of the process entry.
#pragma once

#include <string>
#include <vector>

// Opens a new console and points the standard streams (the runtime's and the engine's) at it.
// Does nothing when no console can be allocated.
void openDebugConsole();

// The process's command-line arguments after the program path, as UTF-8. An argument that is not
// valid UTF-16 becomes an empty string in its place; when the command line cannot be split the
// list is empty.
std::vector<std::string> commandLineArguments();

// UTF-8 form of a NUL-terminated UTF-16 text; empty for a null pointer or invalid UTF-16.
std::string toUtf8(const wchar_t* text);
