#include "internal/clock.h"

#include <atomic>
#include <chrono>

namespace firebase {
namespace remote_config {
namespace internal {
namespace {

std::atomic<int64_t (*)()> test_clock{nullptr};

}  // namespace

int64_t NowMs() {
  if (int64_t(*clock)() = test_clock.load()) return clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SetClockForTesting(int64_t (*clock)()) { test_clock.store(clock); }

}  // namespace internal
}  // namespace remote_config
}  // namespace firebase
