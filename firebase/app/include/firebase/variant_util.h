// Conversions between Variant and FlexBuffers and JSON text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "firebase/variant.h"

namespace flexbuffers {
class Reference;
}

namespace firebase {

// Integers (signed, unsigned, indirect) become Int64, floats Double, keys and strings strings,
// maps Map (string keys), every kind of vector Vector, booleans Bool. A blob logs the error
// "Flexbuffers containing blobs are not supported." and becomes Null, as does anything else.
Variant FlexbufferToVariant(const flexbuffers::Reference& reference);

// Verifies `size` bytes as a FlexBuffer in time linear in the size: a vector or string that many
// references share is checked once, so a crafted buffer cannot make verification quadratic.
// Every key must end with its NUL inside the buffer, and following every reference must visit at
// most two values per byte within 64 levels (no vector that holds itself, none shared so often that
// converting the buffer would take exponential time), so that FlexbufferToVariant of a buffer
// that verifies is safe and linear.
bool VerifyFlexBuffer(const uint8_t* data, size_t size);

// Parses JSON text into a FlexBuffer and converts it as above; null text or a parse failure
// gives Null.
Variant JsonToVariant(const char* json);

// Compact JSON: no spaces or line breaks, map entries in map order, doubles with 17 significant
// digits, strings escaped as FlatBuffers escapes them (\u for non-ASCII). A map key that is not
// a string, number or bool logs "Variants of non-fundamental types may not be used as map keys."
// and a blob anywhere logs "Variants containing blobs are not supported."; either makes the
// whole result empty. Number and bool keys are written as JSON strings, and non-finite doubles
// as null, so that the result is always valid JSON.
std::string VariantToJson(const Variant& variant);

}  // namespace firebase
