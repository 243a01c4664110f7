/*
 * Packs the layers into FlexBuffers and reads them back. On the way out, each layer and the
 * metadata are finished as buffers of their own and stored as strings in a root map. On the way
 * in, every buffer, outer or nested, is copied and verified before its map is walked, and the
 * results are copied out into plain structs. The member names written and read must match. A
 * damaged part falls back to its defaults without costing the others.
 */
#include "internal/layered_configs.h"

#include <flatbuffers/flexbuffers.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "firebase/variant_util.h"

namespace firebase {
namespace remote_config {
namespace internal {
namespace {

constexpr size_t kInitialBufferSize = 256;
// Equal keys are stored once per buffer, so a parameter name used in two namespaces of a layer
// takes its bytes once.
constexpr auto kBuilderFlags = flexbuffers::BUILDER_FLAG_SHARE_KEYS;

// Finish() has to come before GetBuffer(), and the builder must hold exactly one root value by
// then; nothing can be added afterwards.
std::string finished(flexbuffers::Builder& builder) {
  builder.Finish();
  const std::vector<uint8_t>& buffer = builder.GetBuffer();
  return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

std::string serializeLayer(const NamespacedConfigData& layer) {
  flexbuffers::Builder builder(kInitialBufferSize, kBuilderFlags);
  builder.Map([&] {
    builder.Key("config_");
    // StartMap returns the position that the matching EndMap needs; the inner maps must be closed
    // before this one, as the builder keeps open values on a stack.
    size_t namespaces = builder.StartMap();
    for (const auto& [name, entries] : layer.config) {
      builder.Key(name);
      size_t map = builder.StartMap();
      for (const auto& [key, value] : entries) {
        builder.Key(key);
        builder.String(value);
      }
      builder.EndMap(map);
    }
    builder.EndMap(namespaces);
    builder.UInt("timestamp_", layer.timestamp);
  });
  return finished(builder);
}

std::string serializeMetadata(const RemoteConfigMetadata& metadata) {
  flexbuffers::Builder builder(kInitialBufferSize, kBuilderFlags);
  builder.Map([&] {
    builder.Map("info", [&] {
      builder.Int("fetch_time", metadata.info.fetch_time);
      builder.Int("last_fetch_status", metadata.info.last_fetch_status);
      builder.Int("last_fetch_failure_reason", metadata.info.last_fetch_failure_reason);
      builder.Int("throttled_end_time", metadata.info.throttled_end_time);
    });
    builder.Map("digest_by_namespace", [&] {
      for (const auto& [name, digest] : metadata.digest_by_namespace) {
        builder.Key(name);
        builder.String(digest);
      }
    });
    builder.Map("settings", [&] {
      for (const auto& [id, value] : metadata.settings) {
        // FlexBuffer map keys are text, so id -3 is written as "-3"; parseSettingId turns it back.
        builder.Key(std::to_string(id));
        builder.String(value);
      }
    });
  });
  return finished(builder);
}

// The bytes a verified buffer spans. The FlexBuffers verifier does not check that keys end
// inside the buffer, so keys are read within these bounds.
struct Bounds {
  const uint8_t* begin;
  // One past the last byte. Both pointers are valid only while the VerifiedBuffer they came from
  // lives.
  const uint8_t* end;
};

// A verified FlexBuffer held in its own heap block, so that its scalars are as aligned as the
// verifier checked them to be relative to its start.
class VerifiedBuffer {
 public:
  VerifiedBuffer(const uint8_t* data, size_t size) : bytes_(data, data + size) {
    valid_ = !bytes_.empty() && VerifyFlexBuffer(bytes_.data(), bytes_.size());
  }
  // The root map; an empty map when the buffer did not verify or its root is another kind.
  flexbuffers::Map RootMap() const {
    if (!valid_) return flexbuffers::Map::EmptyMap();
    // The map points into bytes_, so this object must outlive it and every reference taken from
    // it.
    return flexbuffers::GetRoot(bytes_.data(), bytes_.size()).AsMap();
  }
  Bounds bounds() const { return {bytes_.data(), bytes_.data() + bytes_.size()}; }

 private:
  std::vector<uint8_t> bytes_;
  bool valid_ = false;
};

// The text of a key, if it ends inside the buffer.
bool keyText(flexbuffers::Reference key, const Bounds& bounds, std::string* text) {
  if (!key.IsKey()) return false;
  const auto* start = reinterpret_cast<const uint8_t*>(key.AsKey());
  // Checked before the first byte is read; it also keeps the subtraction below from going
  // negative.
  if (start < bounds.begin || start >= bounds.end) return false;
  // The search stops at the buffer's end: with four bytes left, "abc" and its zero give "abc",
  // while "abcd" has no terminator and is refused.
  const void* nul = std::memchr(start, 0, static_cast<size_t>(bounds.end - start));
  if (nul == nullptr) return false;
  text->assign(reinterpret_cast<const char*>(start),
               static_cast<size_t>(static_cast<const uint8_t*>(nul) - start));
  return true;
}

// Calls `visit(key, value)` for every entry of a verified map. The key and value vectors are
// walked side by side up to the shorter one, so a map whose vectors disagree cannot lead outside
// either; entries whose key does not end inside the buffer are skipped.
template <typename Visit>
void forEachEntry(const flexbuffers::Map& map, const Bounds& bounds, Visit visit) {
  flexbuffers::TypedVector keys = map.Keys();
  flexbuffers::Vector values = map.Values();
  // Three keys against two values give two visits.
  size_t count = std::min(keys.size(), values.size());
  std::string key;
  for (size_t i = 0; i < count; ++i) {
    // The string is reused for the next entry, so a visitor must copy what it keeps.
    if (keyText(keys[i], bounds, &key)) visit(key, values[i]);
  }
}

// Scans linearly instead of using the map's own operator[], whose binary search compares keys
// without regard to the buffer's end. The first of several equal keys wins; a missing one gives a
// null reference, which the type checks of the callers turn into an empty or zero value.
flexbuffers::Reference lookup(const flexbuffers::Map& map, const Bounds& bounds,
                              const char* wanted) {
  flexbuffers::Reference found;
  bool seen = false;
  forEachEntry(map, bounds, [&](const std::string& key, flexbuffers::Reference value) {
    if (!seen && key == wanted) {
      found = value;
      seen = true;
    }
  });
  return found;
}

flexbuffers::Map mapOf(flexbuffers::Reference reference) {
  return reference.IsMap() ? reference.AsMap() : flexbuffers::Map::EmptyMap();
}

int64_t intOf(flexbuffers::Reference reference) {
  // The type is tested first because AsInt64 also converts other kinds: the string "5" would read
  // as 5, here it gives 0.
  return reference.IsInt() || reference.IsUInt() ? reference.AsInt64() : 0;
}

std::map<std::string, std::string> stringMapOf(flexbuffers::Reference reference,
                                               const Bounds& bounds) {
  std::map<std::string, std::string> result;
  forEachEntry(mapOf(reference), bounds, [&](const std::string& key, flexbuffers::Reference value) {
    // Values of other kinds are dropped, and a repeated key keeps its last string. The stored
    // length is used, so values may contain zero bytes.
    if (value.IsString()) result[key] = value.AsString().str();
  });
  return result;
}

// The bytes of a string member, as the nested buffer they carry.
template <typename Read>
void readNested(const flexbuffers::Map& root, const Bounds& bounds, const char* key, Read read) {
  flexbuffers::Reference member = lookup(root, bounds, key);
  // The callback does not run, so the caller's part keeps its default value.
  if (!member.IsString()) return;
  flexbuffers::String text = member.AsString();
  VerifiedBuffer nested(reinterpret_cast<const uint8_t*>(text.c_str()), text.size());
  // The callback must copy what it needs, since the nested buffer is gone on return. If that
  // buffer did not verify, it gets an empty map.
  read(nested.RootMap(), nested.bounds());
}

NamespacedConfigData readLayer(const flexbuffers::Map& map, const Bounds& bounds) {
  NamespacedConfigData layer;
  forEachEntry(mapOf(lookup(map, bounds, "config_")), bounds,
               [&](const std::string& name, flexbuffers::Reference entries) {
                 // A namespace whose value is not a map is still entered, with no keys.
                 layer.config[name] = stringMapOf(entries, bounds);
               });
  flexbuffers::Reference timestamp = lookup(map, bounds, "timestamp_");
  // A negative number leaves the timestamp at 0; converted to unsigned, -1 would become
  // 18446744073709551615.
  if (timestamp.IsUInt() || (timestamp.IsInt() && timestamp.AsInt64() >= 0)) {
    layer.timestamp = timestamp.AsUInt64();
  }
  return layer;
}

// A setting id written as decimal text ("-" for negative ids) that fits an int.
bool parseSettingId(const std::string& text, int* id) {
  // The longest int, "-2147483648", has 11 characters; the limit also keeps strtoll far from
  // overflow.
  if (text.empty() || text.size() > 11) return false;
  size_t start = text[0] == '-' ? 1 : 0;
  if (start == text.size()) return false;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  // Ten digits can still be too large: "2147483648" passes the checks above and is refused here.
  if (value < INT32_MIN || value > INT32_MAX) return false;
  *id = static_cast<int>(value);
  return true;
}

RemoteConfigMetadata readMetadata(const flexbuffers::Map& map, const Bounds& bounds) {
  RemoteConfigMetadata metadata;
  flexbuffers::Map info = mapOf(lookup(map, bounds, "info"));
  metadata.info.fetch_time = intOf(lookup(info, bounds, "fetch_time"));
  metadata.info.last_fetch_status =
      static_cast<int>(intOf(lookup(info, bounds, "last_fetch_status")));
  metadata.info.last_fetch_failure_reason =
      static_cast<int>(intOf(lookup(info, bounds, "last_fetch_failure_reason")));
  metadata.info.throttled_end_time = intOf(lookup(info, bounds, "throttled_end_time"));
  metadata.digest_by_namespace = stringMapOf(lookup(map, bounds, "digest_by_namespace"), bounds);
  for (const auto& [key, value] : stringMapOf(lookup(map, bounds, "settings"), bounds)) {
    int id;
    // Keys that are no valid id are skipped. "007" and "7" both give 7, and "7" wins because it
    // sorts later.
    if (parseSettingId(key, &id)) metadata.settings[id] = value;
  }
  return metadata;
}

}  // namespace

std::string SerializeLayeredConfigs(const LayeredConfigs& configs) {
  flexbuffers::Builder builder(kInitialBufferSize, kBuilderFlags);
  builder.Map([&] {
    // Strings carry their length, so the zero bytes inside a nested buffer survive.
    builder.String("fetched", serializeLayer(configs.fetched));
    builder.String("active", serializeLayer(configs.active));
    builder.String("defaults", serializeLayer(configs.defaults));
    builder.String("metadata", serializeMetadata(configs.metadata));
  });
  return finished(builder);
}

LayeredConfigs DeserializeLayeredConfigs(const uint8_t* data, size_t size) {
  LayeredConfigs configs;
  if (data == nullptr) return configs;
  // Has to stay in scope until the last readNested, as root and bounds point into it.
  VerifiedBuffer file(data, size);
  flexbuffers::Map root = file.RootMap();
  Bounds bounds = file.bounds();
  readNested(root, bounds, "fetched", [&](const flexbuffers::Map& m, const Bounds& b) {
    configs.fetched = readLayer(m, b);
  });
  readNested(root, bounds, "active",
             [&](const flexbuffers::Map& m, const Bounds& b) { configs.active = readLayer(m, b); });
  readNested(root, bounds, "defaults", [&](const flexbuffers::Map& m, const Bounds& b) {
    configs.defaults = readLayer(m, b);
  });
  readNested(root, bounds, "metadata", [&](const flexbuffers::Map& m, const Bounds& b) {
    configs.metadata = readMetadata(m, b);
  });
  return configs;
}

}  // namespace internal
}  // namespace remote_config
}  // namespace firebase
