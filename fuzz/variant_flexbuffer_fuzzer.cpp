// Variant from FlexBuffers (the Remote Config reply's entries, the store's layers): bytes that
// verify convert without reading outside the buffer; the rest are refused by the verifier.
#include <flatbuffers/flexbuffers.h>

#include <cstdint>

#include "firebase/variant.h"
#include "firebase/variant_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!firebase::VerifyFlexBuffer(data, size)) return 0;
  firebase::Variant value = firebase::FlexbufferToVariant(flexbuffers::GetRoot(data, size));
  firebase::VariantToJson(value);
  return 0;
}
