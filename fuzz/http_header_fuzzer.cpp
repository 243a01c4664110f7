// Header lines of a reply as libcurl hands them over (the status line, "Name: value" lines, the
// blank line that ends them), each input split into lines at its newlines.
#include <cstdint>
#include <cstring>

#include "firebase/rest/transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  firebase::rest::Response response;
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0;
  while (start < size) {
    const void* newline = std::memchr(text + start, '\n', size - start);
    size_t end = newline ? static_cast<const char*>(newline) - text + 1 : size;
    if (!response.ProcessHeader(text + start, end - start)) break;
    start = end;
  }
  response.MarkCompleted();
  return 0;
}
