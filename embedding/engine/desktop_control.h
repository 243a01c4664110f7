// The bridge's desktop control requests ({"op":"desktop",…}), run on the platform thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// Carries out one request (the whole object as a FlexBuffer) and returns the answer object as a
// JSON line without its newline. `view` is the engine's view, whose top-level ancestor is "main".
std::string HandleDesktopRequest(const std::vector<uint8_t>& request, HWND view);

}  // namespace engine
