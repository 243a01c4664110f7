// Every value exchanged with the Dart side over the standard codecs.
#ifndef FLUTTER_WRAPPER_ENCODABLE_VALUE_H_
#define FLUTTER_WRAPPER_ENCODABLE_VALUE_H_

#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// Whether type() of a custom value is there: only where RTTI is.
#ifndef FLUTTER_ENABLE_RTTI
#if defined(__GXX_RTTI) || defined(_CPPRTTI)
#define FLUTTER_ENABLE_RTTI 1
#else
#define FLUTTER_ENABLE_RTTI 0
#endif
#endif

#if FLUTTER_ENABLE_RTTI
#include <typeinfo>
#endif

namespace flutter {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

// A plug-in's own type, which that plug-in's StandardCodecSerializer writes under its own type
// byte. The payload is reached as a std::any: std::any_cast<T>(custom_value).
class CustomEncodableValue {
 public:
  explicit CustomEncodableValue(const std::any& value) : value_(value) {}
  ~CustomEncodableValue() = default;

  operator std::any&() { return value_; }
  operator const std::any&() const { return value_; }

#if FLUTTER_ENABLE_RTTI
  const std::type_info& type() const noexcept { return value_.type(); }
#endif

  // Custom values have no meaningful order or equality: they compare by identity.
  bool operator<(const CustomEncodableValue& other) const { return this < &other; }
  bool operator==(const CustomEncodableValue& other) const { return this == &other; }

 private:
  std::any value_;
};

namespace internal {
// The alternatives' order is part of the interface, but code should tell kinds apart by type,
// never by index.
using EncodableValueVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                 std::vector<int32_t>, std::vector<int64_t>, std::vector<double>, EncodableList,
                 EncodableMap, CustomEncodableValue, std::vector<float>>;
}  // namespace internal

// Made from any alternative explicitly (EncodableValue(5), EncodableValue(EncodableList{…})),
// never by an implicit conversion. The published class inherits the variant's converting
// constructors but also declares an explicit template constructor, which some compilers let hide
// them: code that converts implicitly compiles there only with some compilers, and a braced list
// of plain values (EncodableList{1, value}) may even pick another vector constructor. Here every
// compiler refuses it, so that the host's code names EncodableValue wherever it makes one.
class EncodableValue : public internal::EncodableValueVariant {
 public:
  using super = internal::EncodableValueVariant;
  using super::operator=;

  explicit EncodableValue() = default;

  // Without this a string literal would become a bool.
  explicit EncodableValue(const char* string) : super(std::string(string)) {}
  EncodableValue& operator=(const char* other) {
    *this = std::string(other);
    return *this;
  }

  // A custom value converts implicitly.
  EncodableValue(const CustomEncodableValue& value) : super(value) {}  // NOLINT

  // Any other alternative, explicitly.
  template <class T>
  constexpr explicit EncodableValue(T&& t) noexcept : super(std::forward<T>(t)) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(*this); }

  // The integer of an int32 or int64 value; throws std::bad_variant_access for other kinds.
  int64_t LongValue() const {
    if (std::holds_alternative<int32_t>(*this)) return std::get<int32_t>(*this);
    return std::get<int64_t>(*this);
  }
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_ENCODABLE_VALUE_H_
