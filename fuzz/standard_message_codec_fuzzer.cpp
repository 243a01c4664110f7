// The standard message codec on bytes from the Dart side: decoding never crashes, and what
// decodes encodes to bytes that decode again.
#include <cstdint>
#include <cstdlib>

#include "flutter/standard_message_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const flutter::StandardMessageCodec& codec = flutter::StandardMessageCodec::GetInstance();
  std::unique_ptr<flutter::EncodableValue> value = codec.DecodeMessage(data, size);
  if (!value) return 0;
  std::unique_ptr<std::vector<uint8_t>> bytes = codec.EncodeMessage(*value);
  if (!codec.DecodeMessage(*bytes)) std::abort();
  return 0;
}
