/*
 * Attaches the standard streams to a new console, and turns the process's command line into UTF-8
 * by passing each argument through toUtf8.
 */
#include "utils.h"

#include <flutter_windows.h>
#include <io.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <iostream>

void openDebugConsole() {
  if (!::AllocConsole()) return;
  FILE* unused;
  if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
  if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
  FlutterDesktopResyncOutputStreams();
}

std::vector<std::string> commandLineArguments() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr) return {};
  std::vector<std::string> arguments;
  // Starts at 1 because the first entry is the program path.
  for (int i = 1; i < argc; ++i) arguments.push_back(toUtf8(argv[i]));
  ::LocalFree(argv);
  return arguments;
}

std::string toUtf8(const wchar_t* text) {
  if (text == nullptr) return std::string();
  // This call only measures. The flag makes invalid UTF-16 fail with 0 instead of being replaced.
  int size =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::vector<char> buffer(size);
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, buffer.data(), size, nullptr,
                            nullptr) == 0) {
    return std::string();
  }
  // A length of -1 counts the terminating NUL as well, so "ab" measures 3 and the last byte is
  // dropped.
  return std::string(buffer.data(), size - 1);
}
