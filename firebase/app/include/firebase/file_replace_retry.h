// Replacing a file by renaming a finished temporary file over it.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace firebase {

// Windows refuses to replace a file for the instant another process is replacing or reading it.
// Calls `replace` until it returns true, up to 50 times with short pauses (under half a second in
// all), so that such a moment does not lose the write. True when one attempt succeeded. Blocks
// the calling thread while it waits: only for worker threads.
template <typename Replace>
bool RetryFileReplace(Replace replace) {
  constexpr int kAttempts = 50;
  for (int attempt = 1;; ++attempt) {
    if (replace()) return true;
    if (attempt == kAttempts) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempt, 10)));
  }
}

}  // namespace firebase
