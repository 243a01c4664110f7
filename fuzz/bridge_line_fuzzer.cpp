// The bridge's reader on lines from the driver: every line is parsed, and either dropped with a
// log line or handed to exactly one handler.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int calls = 0;
  engine::Bridge::Handlers handlers;
  handlers.on_send = [&](int64_t, std::string, std::vector<uint8_t>) { ++calls; };
  handlers.on_reply = [&](int64_t, std::vector<uint8_t>) { ++calls; };
  handlers.on_desktop = [&](std::vector<uint8_t>) { ++calls; };
  handlers.on_close = [&] { ++calls; };
  engine::Bridge::HandleLine(std::string(reinterpret_cast<const char*>(data), size), handlers);
  if (calls > 1) std::abort();
  return 0;
}
