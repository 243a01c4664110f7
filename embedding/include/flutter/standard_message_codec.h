// Flutter's standard message codec: one value per message.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "flutter/encodable_value.h"
#include "flutter/standard_codec_serializer.h"

namespace flutter {

class StandardMessageCodec {
 public:
  // One codec per serializer for the whole process; null means the standard serializer. The
  // serializer must outlive every use of the codec.
  static const StandardMessageCodec& GetInstance(
      const StandardCodecSerializer* serializer = nullptr);

  // Null when the bytes are malformed (the reason is logged to standard error). An empty message
  // decodes to null.
  std::unique_ptr<EncodableValue> DecodeMessage(const uint8_t* bytes, size_t size) const;
  std::unique_ptr<EncodableValue> DecodeMessage(const std::vector<uint8_t>& bytes) const {
    return DecodeMessage(bytes.data(), bytes.size());
  }

  // A value the serializer cannot write is logged and encoded as null.
  std::unique_ptr<std::vector<uint8_t>> EncodeMessage(const EncodableValue& value) const;

  const StandardCodecSerializer& serializer() const { return *serializer_; }

 private:
  explicit StandardMessageCodec(const StandardCodecSerializer* serializer)
      : serializer_(serializer) {}

  const StandardCodecSerializer* serializer_;
};

}  // namespace flutter
