// The Remote Config plug-in's Pigeon codec on messages from the Dart side: its records decode or
// fail cleanly, and what decodes encodes to bytes that decode again.
#include <cstdint>
#include <cstdlib>

#include "firebase_remote_config/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const flutter::StandardMessageCodec& codec =
      firebase_remote_config_windows::RemoteConfigMessageCodec();
  std::unique_ptr<flutter::EncodableValue> value = codec.DecodeMessage(data, size);
  if (!value) return 0;
  std::unique_ptr<std::vector<uint8_t>> bytes = codec.EncodeMessage(*value);
  if (!codec.DecodeMessage(*bytes)) std::abort();
  return 0;
}
