// The core plug-in's Pigeon codec on messages from the Dart side.
#include "codec_round_trip.h"
#include "firebase_core/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return CheckRoundTrip(firebase_core_windows::PigeonInternalCodecSerializer::GetInstance(), data,
                        size);
}
