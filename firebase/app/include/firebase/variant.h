// A tagged value: null, integer, double, bool, text, vector, map or blob. Copies are deep: owned
// payloads are copied, borrowed ones (static strings and blobs) are shared.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace firebase {

class Variant {
 public:
  enum Type {
    kTypeNull,
    kTypeInt64,
    kTypeDouble,
    kTypeBool,
    kTypeStaticString,   // borrowed NUL-terminated text
    kTypeMutableString,  // owned text
    kTypeVector,
    kTypeMap,
    kTypeStaticBlob,   // borrowed bytes
    kTypeMutableBlob,  // owned bytes
    kTypeSmallString,  // text of up to 15 characters kept inside the value
    kMaxTypeValue = kTypeSmallString,
  };

  Variant() = default;
  Variant(int64_t value) : value_(value) {}  // NOLINT: implicit like the other scalar kinds
  Variant(int value) : value_(static_cast<int64_t>(value)) {}
  Variant(double value) : value_(value) {}
  Variant(bool value) : value_(value) {}
  // Text: short texts are kept inside the value, longer ones owned.
  Variant(const std::string& text);                                    // NOLINT
  Variant(const char* text) : Variant(std::string(text)) {}            // NOLINT
  Variant(std::vector<Variant> vector) : value_(std::move(vector)) {}  // NOLINT
  Variant(std::map<Variant, Variant> map) : value_(std::move(map)) {}  // NOLINT

  static Variant Null() { return Variant(); }
  static Variant FromStaticString(const char* text);
  static Variant FromMutableString(const std::string& text);
  static Variant FromStaticBlob(const void* data, size_t size);
  static Variant FromMutableBlob(const void* data, size_t size);
  static Variant EmptyVector() { return Variant(std::vector<Variant>()); }
  static Variant EmptyMap() { return Variant(std::map<Variant, Variant>()); }

  Type type() const { return static_cast<Type>(value_.index()); }
  static const char* TypeName(int type);

  bool is_null() const { return type() == kTypeNull; }
  bool is_int64() const { return type() == kTypeInt64; }
  bool is_double() const { return type() == kTypeDouble; }
  bool is_bool() const { return type() == kTypeBool; }
  bool is_string() const {
    return type() == kTypeStaticString || type() == kTypeMutableString ||
           type() == kTypeSmallString;
  }
  bool is_blob() const { return type() == kTypeStaticBlob || type() == kTypeMutableBlob; }
  bool is_vector() const { return type() == kTypeVector; }
  bool is_map() const { return type() == kTypeMap; }
  bool is_fundamental_type() const {
    return is_null() || is_int64() || is_double() || is_bool() || is_string();
  }

  // Typed getters. On a value of another kind they log at assert level ("Expected Variant to be
  // of type %s, but it was of type %s.", or "… to be a String …" / "… to be a Blob …") and give
  // an empty value; callers check the kind first wherever the value comes from outside.
  int64_t int64_value() const;
  double double_value() const;
  bool bool_value() const;
  const char* string_value() const;
  const uint8_t* blob_data() const;
  size_t blob_size() const;
  const std::vector<Variant>& vector() const;
  std::vector<Variant>& vector();
  const std::map<Variant, Variant>& map() const;
  std::map<Variant, Variant>& map();

  // The text form: integers in decimal, doubles as "%.16f", bools as true/false, texts as they
  // are; every other kind gives the empty text.
  std::string AsString() const;

  // Strings compare by text whatever their kind, blobs by bytes; kinds order null, numbers and
  // bools, strings, vectors, maps, blobs.
  bool operator<(const Variant& other) const;
  bool operator==(const Variant& other) const;
  bool operator!=(const Variant& other) const { return !(*this == other); }

 private:
  struct StaticString {
    const char* text;
  };
  struct StaticBlob {
    const uint8_t* data;
    size_t size;
  };
  struct SmallString {
    char text[16];
  };
  // Alternatives in the order of Type.
  std::variant<std::monostate, int64_t, double, bool, StaticString, std::string,
               std::vector<Variant>, std::map<Variant, Variant>, StaticBlob, std::vector<uint8_t>,
               SmallString>
      value_;

  bool expectType(Type type) const;
  int rank() const;
};

}  // namespace firebase
