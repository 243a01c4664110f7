// Variant from JSON text (Remote Config defaults, service replies): parsing never crashes, and the
// JSON written back for what parsed parses again (to null only where it was written as null: a
// non-finite number, which JSON cannot hold, is written so).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "firebase/variant.h"
#include "firebase/variant_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  firebase::Variant value = firebase::JsonToVariant(text.c_str());
  if (value.is_null()) return 0;
  std::string json = firebase::VariantToJson(value);
  if (!json.empty() && json != "null" && firebase::JsonToVariant(json.c_str()).is_null()) {
    std::abort();
  }
  return 0;
}
