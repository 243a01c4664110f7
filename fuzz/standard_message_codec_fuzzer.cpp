// The standard message codec on bytes from the Dart side.
#include "codec_round_trip.h"
#include "flutter/standard_message_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return CheckRoundTrip(flutter::StandardCodecSerializer::GetInstance(), data, size);
}
