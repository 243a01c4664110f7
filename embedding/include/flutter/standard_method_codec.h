// Flutter's standard method codec: method calls as [name, arguments], replies as success envelopes
// (0, value) or error envelopes (1, code, message, details).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flutter/method_call.h"
#include "flutter/standard_message_codec.h"

namespace flutter {

class MethodResult;

class StandardMethodCodec {
 public:
  static const StandardMethodCodec& GetInstance(
      const StandardCodecSerializer* serializer = nullptr);

  // Null when the bytes are no method call.
  std::unique_ptr<MethodCall> DecodeMethodCall(const uint8_t* bytes, size_t size) const;
  std::unique_ptr<std::vector<uint8_t>> EncodeMethodCall(const MethodCall& call) const;

  std::unique_ptr<std::vector<uint8_t>> EncodeSuccessEnvelope(
      const EncodableValue* result = nullptr) const;
  std::unique_ptr<std::vector<uint8_t>> EncodeErrorEnvelope(
      const std::string& code, const std::string& message = "",
      const EncodableValue* details = nullptr) const;

  // Hands a reply envelope to `result`: success, error, or not-implemented for an empty reply.
  // Returns false (and answers nothing) when the bytes are no envelope.
  bool DecodeAndProcessResponseEnvelope(const uint8_t* bytes, size_t size,
                                        MethodResult* result) const;

  const StandardMessageCodec& message_codec() const { return *message_codec_; }

 private:
  explicit StandardMethodCodec(const StandardMessageCodec* message_codec)
      : message_codec_(message_codec) {}

  const StandardMessageCodec* message_codec_;
};

}  // namespace flutter
