/*
 * Holds one value of several kinds in value_ and gives typed access, text conversion and a total
 * order across kinds. Construction picks the storage: text and blobs are either copied in or kept
 * as a pointer to the caller's memory. The getters check the stored type first, and on a mismatch
 * they log an assertion and fall back to a neutral value. Comparison goes through rank(), which
 * groups storage kinds that mean the same thing, and then through those getters, so Variants can
 * serve as map keys.
 */
#include "firebase/variant.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "firebase/log.h"

namespace firebase {
namespace {

// Allocated once and never freed, so references handed out by the const accessors stay valid even
// during static destruction.
const std::vector<Variant>& emptyVector() {
  static const auto* empty = new std::vector<Variant>();
  return *empty;
}

const std::map<Variant, Variant>& emptyMap() {
  static const auto* empty = new std::map<Variant, Variant>();
  return *empty;
}

}  // namespace

Variant::Variant(const std::string& text) {
  // The strict comparison leaves room for a terminating NUL. Text with an embedded NUL goes to
  // std::string, because the inline form stores no length and would appear to end early.
  if (text.size() < sizeof(SmallString::text) && text.find('\0') == std::string::npos) {
    SmallString small = {};
    std::memcpy(small.text, text.data(), text.size());
    value_ = small;
  } else {
    value_ = text;
  }
}

// Keeps the pointer without copying, so the text must outlive this Variant and its copies. Null
// becomes the empty string.
Variant Variant::FromStaticString(const char* text) {
  Variant v;
  v.value_ = StaticString{text ? text : ""};
  return v;
}

// Stays a std::string even when the text is short enough for the inline form.
Variant Variant::FromMutableString(const std::string& text) {
  Variant v;
  v.value_ = text;
  return v;
}

// Only the pointer and size are stored; the caller keeps the bytes alive and unchanged.
Variant Variant::FromStaticBlob(const void* data, size_t size) {
  Variant v;
  v.value_ = StaticBlob{static_cast<const uint8_t*>(data), size};
  return v;
}

Variant Variant::FromMutableBlob(const void* data, size_t size) {
  Variant v;
  const auto* bytes = static_cast<const uint8_t*>(data);
  v.value_ = std::vector<uint8_t>(bytes, bytes + size);
  return v;
}

// The names are indexed by type value, so their order must follow the Type enum.
const char* Variant::TypeName(int type) {
  static const char* const kNames[] = {"Null",         "Int64",         "Double",     "Bool",
                                       "StaticString", "MutableString", "Vector",     "Map",
                                       "StaticBlob",   "MutableBlob",   "SmallString"};
  if (type < 0 || type > kMaxTypeValue) {
    LogAssert("t >= 0 && t <= num_variant_types");
    return "Unknown";
  }
  return kNames[type];
}

bool Variant::expectType(Type wanted) const {
  if (type() == wanted) return true;
  LogAssert("Expected Variant to be of type %s, but it was of type %s.", TypeName(wanted),
            TypeName(type()));
  return false;
}

int64_t Variant::int64_value() const {
  return expectType(kTypeInt64) ? std::get<int64_t>(value_) : 0;
}

double Variant::double_value() const {
  return expectType(kTypeDouble) ? std::get<double>(value_) : 0.0;
}

bool Variant::bool_value() const { return expectType(kTypeBool) && std::get<bool>(value_); }

// The pointer may lead into this Variant's own storage, so it must not be used after the Variant
// is changed or destroyed.
const char* Variant::string_value() const {
  switch (type()) {
    case kTypeStaticString:
      return std::get<StaticString>(value_).text;
    case kTypeMutableString:
      return std::get<std::string>(value_).c_str();
    case kTypeSmallString:
      return std::get<SmallString>(value_).text;
    default:
      LogAssert("Expected Variant to be a String, but it was of type %s.", TypeName(type()));
      return "";
  }
}

const uint8_t* Variant::blob_data() const {
  if (type() == kTypeStaticBlob) return std::get<StaticBlob>(value_).data;
  if (type() == kTypeMutableBlob) return std::get<std::vector<uint8_t>>(value_).data();
  LogAssert("Expected Variant to be a Blob, but it was of type %s.", TypeName(type()));
  return nullptr;
}

size_t Variant::blob_size() const {
  if (type() == kTypeStaticBlob) return std::get<StaticBlob>(value_).size;
  if (type() == kTypeMutableBlob) return std::get<std::vector<uint8_t>>(value_).size();
  LogAssert("Expected Variant to be a Blob, but it was of type %s.", TypeName(type()));
  return 0;
}

const std::vector<Variant>& Variant::vector() const {
  return expectType(kTypeVector) ? std::get<std::vector<Variant>>(value_) : emptyVector();
}

// Unlike the const overload, a mismatch discards the current value and stores an empty vector, so
// the returned reference is always writable storage of this Variant.
std::vector<Variant>& Variant::vector() {
  if (!expectType(kTypeVector)) value_ = std::vector<Variant>();
  return std::get<std::vector<Variant>>(value_);
}

const std::map<Variant, Variant>& Variant::map() const {
  return expectType(kTypeMap) ? std::get<std::map<Variant, Variant>>(value_) : emptyMap();
}

std::map<Variant, Variant>& Variant::map() {
  if (!expectType(kTypeMap)) value_ = std::map<Variant, Variant>();
  return std::get<std::map<Variant, Variant>>(value_);
}

std::string Variant::AsString() const {
  char buffer[64];
  switch (type()) {
    case kTypeInt64:
      std::snprintf(buffer, sizeof(buffer), "%" PRId64, std::get<int64_t>(value_));
      return buffer;
    case kTypeDouble: {
      // Fixed notation of a large double has up to 309 digits before the point: size the text
      // from what snprintf needs rather than cutting it.
      double number = std::get<double>(value_);
      // The first pass only measures: 1.5 gives "1.5000000000000000", length 18, so 19 bytes are
      // allocated for the NUL, which the resize then drops.
      int length = std::snprintf(nullptr, 0, "%.16f", number);
      std::string text(static_cast<size_t>(length) + 1, '\0');
      std::snprintf(&text[0], text.size(), "%.16f", number);
      text.resize(static_cast<size_t>(length));
      return text;
    }
    case kTypeBool:
      return std::get<bool>(value_) ? "true" : "false";
    case kTypeStaticString:
    case kTypeMutableString:
    case kTypeSmallString:
      return string_value();
    default:
      return std::string();
  }
}

// All string storages share a rank, so equal text matches however it is stored. Int64 and double
// differ, so int64 5 sorts before double 1.0.
int Variant::rank() const {
  switch (type()) {
    case kTypeNull:
      return 0;
    case kTypeInt64:
      return 1;
    case kTypeDouble:
      return 2;
    case kTypeBool:
      return 3;
    case kTypeStaticString:
    case kTypeMutableString:
    case kTypeSmallString:
      return 4;
    case kTypeVector:
      return 5;
    case kTypeMap:
      return 6;
    default:
      return 7;  // blobs
  }
}

bool Variant::operator<(const Variant& other) const {
  if (rank() != other.rank()) return rank() < other.rank();
  switch (rank()) {
    case 0:
      return false;
    case 1:
      return int64_value() < other.int64_value();
    case 2:
      return double_value() < other.double_value();
    case 3:
      return bool_value() < other.bool_value();
    case 4:
      return std::strcmp(string_value(), other.string_value()) < 0;
    case 5:
      // Elements are compared in turn through this same operator, so [1, 2] sorts before [1, 3].
      return vector() < other.vector();
    case 6:
      return map() < other.map();
    default: {
      size_t common = std::min(blob_size(), other.blob_size());
      // Empty blobs may have a null data pointer, which memcmp must not receive. When the common
      // bytes match, the shorter blob sorts first: {1, 2} before {1, 2, 3}.
      int order = common == 0 ? 0 : std::memcmp(blob_data(), other.blob_data(), common);
      return order != 0 ? order < 0 : blob_size() < other.blob_size();
    }
  }
}

// Derived from the ordering so that equality agrees with map key lookup; unequal values may cost
// two comparisons.
bool Variant::operator==(const Variant& other) const {
  return !(*this < other) && !(other < *this);
}

}  // namespace firebase
