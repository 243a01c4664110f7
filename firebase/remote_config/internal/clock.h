// The wall clock of Remote Config: fetch timestamps and the freshness of fetched values are read
// from it. Tests put a clock of their own in place to hold the throttling boundary.
#pragma once

#include <cstdint>

namespace firebase {
namespace remote_config {
namespace internal {

// Milliseconds since 1970: the system clock, or the one SetClockForTesting put in place.
int64_t NowMs();

// `clock` replaces the system clock from now on, for every client; null restores it.
void SetClockForTesting(int64_t (*clock)());

}  // namespace internal
}  // namespace remote_config
}  // namespace firebase
