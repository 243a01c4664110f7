// The stores that the crash-safety test's saver writes: generation N holds 2000 keys whose values
// name N, and N as every timestamp, so a loaded store shows whether it is one whole generation.
#pragma once

#include <string>

#include "internal/layered_configs.h"

namespace firebase_test {

inline firebase::remote_config::internal::LayeredConfigs CrashStoreGeneration(uint64_t n) {
  firebase::remote_config::internal::LayeredConfigs configs;
  for (int i = 0; i < 2000; ++i) {
    std::string key = "key-" + std::to_string(i);
    std::string value = "generation " + std::to_string(n) + " value " + std::to_string(i);
    configs.fetched.config["firebase"][key] = value;
    configs.active.config["firebase"][key] = value;
  }
  configs.defaults.config["firebase"]["generation"] = std::to_string(n);
  configs.fetched.timestamp = configs.active.timestamp = configs.defaults.timestamp = n;
  configs.metadata.info.fetch_time = static_cast<int64_t>(n);
  return configs;
}

}  // namespace firebase_test
