// The driver's desktop-control requests: a bridge line with the "desktop" op, carried out on the
// simulated desktop (its monitor set, key presses, the window list). Captures are left out: they
// write a picture to the file the request names.
#include <flatbuffers/flexbuffers.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bridge.h"
#include "desktop_control.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::Bridge::Handlers handlers;
  handlers.on_send = [](int64_t, std::string, std::vector<uint8_t>) {};
  handlers.on_reply = [](int64_t, std::vector<uint8_t>) {};
  handlers.on_close = [] {};
  handlers.on_desktop = [](std::vector<uint8_t> request) {
    if (!flexbuffers::GetRoot(request).AsMap()["capture"].IsNull()) return;
    engine::HandleDesktopRequest(request, nullptr);
  };
  engine::Bridge::HandleLine(std::string(reinterpret_cast<const char*>(data), size), handlers);
  return 0;
}
