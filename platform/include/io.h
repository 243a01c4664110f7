// The C runtime's descriptor calls and freopen_s, as the Windows C runtime names them, mapped to
// their POSIX forms.
#pragma once

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

inline int _fileno(FILE* stream) { return fileno(stream); }
inline int _dup2(int from, int to) { return dup2(from, to); }

// Reopens `stream` on `path`; 0 on success, else an errno value.
inline int freopen_s(FILE** result, const char* path, const char* mode, FILE* stream) {
  FILE* reopened = freopen(path, mode, stream);
  if (result != nullptr) *result = reopened;
  return reopened != nullptr ? 0 : errno;
}
