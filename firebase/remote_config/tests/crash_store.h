// The stores that the crash-safety test's saver writes, generation after generation. Each
// generation N names N all through, so a loaded store shows whether it is one whole generation.
#pragma once

#include <cstdlib>
#include <string>

#include "firebase/heartbeat_controller.h"
#include "internal/layered_configs.h"

namespace firebase_test {

// Remote Config: 2000 keys whose values name N, and N as every timestamp.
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

// Heartbeats: 100 user agents with 30 dates each, every one naming N, and N as the last date.
inline firebase::LoggedHeartbeats CrashHeartbeats(uint64_t n) {
  firebase::LoggedHeartbeats heartbeats;
  heartbeats.last_logged_date = std::to_string(n);
  for (int agent = 0; agent < 100; ++agent) {
    std::vector<std::string>& dates = heartbeats.heartbeats["agent/" + std::to_string(agent)];
    for (int day = 0; day < 30; ++day) {
      dates.push_back("generation " + std::to_string(n) + " day " + std::to_string(day));
    }
  }
  return heartbeats;
}

// User data starting with "N|", of one, two or three Credential Manager parts by turns (a real
// record with its tokens takes more than one), so that a save follows one of another length.
inline std::string CrashUserData(uint64_t n) {
  size_t size = (n % 3 + 1) * 2560 - 500;
  std::string data = std::to_string(n) + "|";
  while (data.size() < size) data += "generation " + std::to_string(n) + ";";
  return data;
}

// The generation that a text written by one of the above names at its start.
inline uint64_t GenerationOf(const std::string& text) {
  return std::strtoull(text.c_str(), nullptr, 10);
}

}  // namespace firebase_test
