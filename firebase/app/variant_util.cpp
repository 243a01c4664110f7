#include "firebase/variant_util.h"

#include <flatbuffers/flexbuffers.h>
#include <flatbuffers/idl.h>
#include <flatbuffers/util.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "firebase/log.h"

namespace firebase {
namespace {

bool appendJson(const Variant& variant, std::ostringstream& out);

void appendString(const char* text, std::ostringstream& out) {
  std::string escaped;
  // Non-UTF-8 bytes are allowed and escaped; other non-ASCII text becomes \u escapes.
  flatbuffers::EscapeString(text, std::strlen(text), &escaped, true, false);
  out << escaped;
}

bool appendKey(const Variant& key, std::ostringstream& out) {
  if (key.is_string()) {
    appendString(key.string_value(), out);
    return true;
  }
  if (!key.is_int64() && !key.is_double() && !key.is_bool()) {
    LogError("Variants of non-fundamental types may not be used as map keys.");
    return false;
  }
  std::ostringstream text;
  if (!appendJson(key, text)) return false;
  appendString(text.str().c_str(), out);
  return true;
}

bool appendJson(const Variant& variant, std::ostringstream& out) {
  switch (variant.type()) {
    case Variant::kTypeNull:
      out << "null";
      return true;
    case Variant::kTypeInt64:
      out << variant.int64_value();
      return true;
    case Variant::kTypeDouble: {
      double value = variant.double_value();
      if (!std::isfinite(value)) {
        out << "null";
      } else {
        out.precision(17);
        out << value;
      }
      return true;
    }
    case Variant::kTypeBool:
      out << (variant.bool_value() ? "true" : "false");
      return true;
    case Variant::kTypeStaticString:
    case Variant::kTypeMutableString:
    case Variant::kTypeSmallString:
      appendString(variant.string_value(), out);
      return true;
    case Variant::kTypeVector: {
      out << '[';
      bool first = true;
      for (const Variant& item : variant.vector()) {
        if (!first) out << ',';
        first = false;
        if (!appendJson(item, out)) return false;
      }
      out << ']';
      return true;
    }
    case Variant::kTypeMap: {
      out << '{';
      bool first = true;
      for (const auto& entry : variant.map()) {
        if (!first) out << ',';
        first = false;
        if (!appendKey(entry.first, out)) return false;
        out << ':';
        if (!appendJson(entry.second, out)) return false;
      }
      out << '}';
      return true;
    }
    default:
      LogError("Variants containing blobs are not supported.");
      return false;
  }
}

// The verifier's own depth limit.
constexpr int kMaxFlexBufferDepth = 64;

// Walks the values under `reference` as a reader converting them does, spending one unit of
// `budget` per value. False for a path deeper than kMaxFlexBufferDepth, which a vector that holds
// itself makes endless, or for more values than the budget, which vectors shared many times over
// make exponential. The verifier passes both: it checks a shared vector once.
bool walkWithin(const flexbuffers::Reference& reference, int depth, size_t* budget) {
  if (*budget == 0 || depth > kMaxFlexBufferDepth) return false;
  --*budget;
  auto elements = [&](const auto& vector) {
    for (size_t i = 0; i < vector.size(); ++i) {
      if (!walkWithin(vector[i], depth + 1, budget)) return false;
    }
    return true;
  };
  if (reference.IsMap()) {
    flexbuffers::Map map = reference.AsMap();
    return elements(map.Keys()) && elements(map.Values());
  }
  if (reference.IsVector()) return elements(reference.AsVector());
  if (reference.IsTypedVector()) return elements(reference.AsTypedVector());
  return true;  // scalars, strings, keys, blobs and fixed typed vectors (a few numbers)
}

// Any of the FlexBuffers vector kinds.
template <typename FlexVector>
Variant vectorToVariant(const FlexVector& vector) {
  std::vector<Variant> result;
  for (size_t i = 0; i < vector.size(); ++i) result.push_back(FlexbufferToVariant(vector[i]));
  return Variant(std::move(result));
}

}  // namespace

Variant FlexbufferToVariant(const flexbuffers::Reference& reference) {
  if (reference.IsNull()) return Variant();
  if (reference.IsBool()) return Variant(reference.AsBool());
  if (reference.IsInt() || reference.IsUInt()) return Variant(reference.AsInt64());
  if (reference.IsFloat()) return Variant(reference.AsDouble());
  if (reference.IsString()) return Variant(reference.AsString().str());
  if (reference.IsKey()) return Variant(std::string(reference.AsKey()));
  if (reference.IsMap()) {
    flexbuffers::Map map = reference.AsMap();
    flexbuffers::TypedVector keys = map.Keys();
    flexbuffers::Vector values = map.Values();
    std::map<Variant, Variant> result;
    for (size_t i = 0; i < map.size(); ++i) {
      result[FlexbufferToVariant(keys[i])] = FlexbufferToVariant(values[i]);
    }
    return Variant(std::move(result));
  }
  if (reference.IsVector()) return vectorToVariant(reference.AsVector());
  if (reference.IsTypedVector()) return vectorToVariant(reference.AsTypedVector());
  if (reference.IsFixedTypedVector()) return vectorToVariant(reference.AsFixedTypedVector());
  if (reference.IsBlob()) {
    LogError("Flexbuffers containing blobs are not supported.");
  }
  return Variant();
}

bool VerifyFlexBuffer(const uint8_t* data, size_t size) {
  std::vector<uint8_t> reuse_tracker;
  if (!flexbuffers::VerifyBuffer(data, size, &reuse_tracker)) return false;
  // FlatBuffers' verifier (2.0.8) takes a key to end at its first byte that is not NUL instead of
  // at its NUL, so a key may run on to the end of the buffer, and whoever reads it (strlen, the
  // strcmp of a map lookup) beyond. The verifier marks the start of every key it checked with the
  // key's packed type in `reuse_tracker`: each of them needs a NUL at or after it.
  const uint8_t key = flexbuffers::PackedType(flexbuffers::BIT_WIDTH_8, flexbuffers::FBT_KEY);
  size_t after_last_nul = size;
  while (after_last_nul > 0 && data[after_last_nul - 1] != 0) --after_last_nul;
  for (size_t i = after_last_nul; i < size; ++i) {
    if (reuse_tracker[i] == key) return false;
  }
  // Written as a tree (the builder shares only key vectors, each beside a values vector of its
  // own), a buffer holds at most two values per byte when every reference is followed.
  size_t budget = 2 * size + 2;
  return walkWithin(flexbuffers::GetRoot(data, size), 0, &budget);
}

Variant JsonToVariant(const char* json) {
  if (json == nullptr) return Variant();
  flatbuffers::Parser parser;
  flexbuffers::Builder builder;
  if (!parser.ParseFlexBuffer(json, nullptr, &builder)) return Variant();
  return FlexbufferToVariant(flexbuffers::GetRoot(builder.GetBuffer()));
}

std::string VariantToJson(const Variant& variant) {
  std::ostringstream out;
  return appendJson(variant, out) ? out.str() : std::string();
}

}  // namespace firebase
