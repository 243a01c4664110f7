// The bridge's desktop control requests, run on the platform thread:
//   {"monitors":[{"rect":[l,t,r,b],"primary":true,"dpi":96},…]}  replace the monitor set
//   {"key":{"window":"presentation"|"main","vk":27}}             press a key in a window
//   {"capture":{"window":"presentation"|"main","path":P}}        the window's surface as PNG
//   {"windows":true}                                             list the top-level windows
// Each is answered {"op":"desktop","id":N,"ok":true|false,…} with "error" on failure.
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
