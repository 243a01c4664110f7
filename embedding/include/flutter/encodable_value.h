// Every value exchanged with the Dart side over the standard codecs.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

namespace flutter {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

// A plug-in's own type, written by that plug-in's StandardCodecSerializer under its own type byte.
// Custom values have no meaningful order: as map keys they compare by identity.
class CustomEncodableValue {
 public:
  explicit CustomEncodableValue(const std::any& value) : value_(value) {}

  const std::any& operator*() const { return value_; }
  std::any& operator*() { return value_; }
  const std::type_info& type() const { return value_.type(); }

  bool operator<(const CustomEncodableValue& other) const { return this < &other; }
  bool operator==(const CustomEncodableValue& other) const { return this == &other; }

 private:
  std::any value_;
};

// The order of alternatives is part of the interface: index() is used to tell kinds apart.
using EncodableValueVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                 std::vector<int32_t>, std::vector<int64_t>, std::vector<double>, EncodableList,
                 EncodableMap, CustomEncodableValue, std::vector<float>>;

class EncodableValue : public EncodableValueVariant {
 public:
  using EncodableValueVariant::EncodableValueVariant;
  using EncodableValueVariant::operator=;

  EncodableValue() = default;
  // Without this a string literal would become a bool.
  explicit EncodableValue(const char* text) : EncodableValueVariant(std::string(text)) {}
  EncodableValue& operator=(const char* text) {
    EncodableValueVariant::operator=(std::string(text));
    return *this;
  }

  bool IsNull() const { return std::holds_alternative<std::monostate>(*this); }

  // The integer value of an int32 or int64; throws std::bad_variant_access for other kinds.
  int64_t LongValue() const {
    if (const auto* small = std::get_if<int32_t>(this)) return *small;
    return std::get<int64_t>(*this);
  }

  friend bool operator<(const EncodableValue& a, const EncodableValue& b) {
    return static_cast<const EncodableValueVariant&>(a) <
           static_cast<const EncodableValueVariant&>(b);
  }
  friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
    return static_cast<const EncodableValueVariant&>(a) ==
           static_cast<const EncodableValueVariant&>(b);
  }
  friend bool operator!=(const EncodableValue& a, const EncodableValue& b) { return !(a == b); }
};

}  // namespace flutter
