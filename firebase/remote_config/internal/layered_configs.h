// The three layers of parameter values (fetched, active, defaults) with their fetch metadata, and
// their serialised form: the FlexBuffers content of the "remote_config_data" file. Plain values;
// the client's mutex guards the instance it keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "firebase/remote_config/config_info.h"

namespace firebase {
namespace remote_config {
namespace internal {

// namespace -> (key -> value)
using NamespaceKeyValueMap = std::map<std::string, std::map<std::string, std::string>>;

struct NamespacedConfigData {
  NamespaceKeyValueMap config;
  uint64_t timestamp = 0;  // milliseconds since 1970; 0 for a layer never set

  bool operator==(const NamespacedConfigData& o) const {
    return config == o.config && timestamp == o.timestamp;
  }
};

struct RemoteConfigMetadata {
  ConfigInfo info;
  std::map<std::string, std::string> digest_by_namespace;
  std::map<int, std::string> settings;  // legacy per-setting values by setting id

  bool operator==(const RemoteConfigMetadata& o) const {
    return info == o.info && digest_by_namespace == o.digest_by_namespace && settings == o.settings;
  }
};

struct LayeredConfigs {
  NamespacedConfigData fetched;
  NamespacedConfigData active;
  NamespacedConfigData defaults;
  RemoteConfigMetadata metadata;

  bool operator==(const LayeredConfigs& o) const {
    return fetched == o.fetched && active == o.active && defaults == o.defaults &&
           metadata == o.metadata;
  }
};

// The file's bytes: a FlexBuffer map of "fetched", "active", "defaults" and "metadata", each a
// string holding its own serialised FlexBuffer.
std::string SerializeLayeredConfigs(const LayeredConfigs& configs);

// Reads the file's bytes. Bytes that do not verify as a FlexBuffer (truncated, foreign, with
// offsets or sizes outside the buffer), or whose root is not a map, give empty layers; a part of
// the wrong type, or one that does not verify, reads as empty or 0. Never fails otherwise.
LayeredConfigs DeserializeLayeredConfigs(const uint8_t* data, size_t size);

}  // namespace internal
}  // namespace remote_config
}  // namespace firebase
