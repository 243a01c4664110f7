// The standard method codec on bytes from the Dart side: method calls, and reply envelopes handed
// to a result, which is answered exactly once when the bytes are an envelope and never otherwise.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "flutter/method_call.h"
#include "flutter/method_result_functions.h"
#include "flutter/standard_method_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const flutter::StandardMethodCodec& codec = flutter::StandardMethodCodec::GetInstance();
  std::unique_ptr<flutter::MethodCall<>> call = codec.DecodeMethodCall(data, size);
  if (call) codec.EncodeMethodCall(*call);

  int answers = 0;
  flutter::MethodResultFunctions<> result(
      [&](const flutter::EncodableValue*) { ++answers; },
      [&](const std::string&, const std::string&, const flutter::EncodableValue*) { ++answers; },
      [&] { ++answers; });
  bool envelope = codec.DecodeAndProcessResponseEnvelope(data, size, &result);
  if (answers != (envelope ? 1 : 0)) std::abort();
  return 0;
}
