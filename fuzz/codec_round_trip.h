// What every message codec of the host must do with any bytes from the Dart side: decode them
// without crashing (a plug-in's serializer may throw for a record that does not fit, which its
// channel answers as undecodable), and encode what decoded to bytes that decode again, to a value
// whose encoding carries as many bytes besides padding. Not always the same bytes, nor as many:
// custom values order by identity as map keys, so a map's entries may come in another order after
// a round trip, and the padding before a typed list depends on where the list lands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "flutter/byte_streams.h"
#include "flutter/encodable_value.h"
#include "flutter/standard_codec_serializer.h"
#include "flutter/standard_message_codec.h"

// Counts the bytes a value encodes to, less the padding.
class PayloadCounter : public flutter::ByteStreamWriter {
 public:
  void WriteByte(uint8_t) override { ++count_; }
  void WriteBytes(const uint8_t*, size_t length) override { count_ += length; }
  void WriteAlignment(uint8_t) override {}
  size_t count() const { return count_; }

 private:
  size_t count_ = 0;
};

inline size_t PayloadSize(const flutter::StandardCodecSerializer& serializer,
                          const flutter::EncodableValue& value) {
  PayloadCounter counter;
  serializer.WriteValue(value, &counter);
  return counter.count();
}

inline int CheckRoundTrip(const flutter::StandardCodecSerializer& serializer, const uint8_t* data,
                          size_t size) {
  const flutter::StandardMessageCodec& codec =
      flutter::StandardMessageCodec::GetInstance(&serializer);
  std::unique_ptr<flutter::EncodableValue> value;
  try {
    value = codec.DecodeMessage(data, size);
  } catch (const std::exception&) {
    return 0;
  }
  if (!value) return 0;
  std::unique_ptr<std::vector<uint8_t>> bytes = codec.EncodeMessage(*value);
  std::unique_ptr<flutter::EncodableValue> again = codec.DecodeMessage(*bytes);
  if (!again || PayloadSize(serializer, *again) != PayloadSize(serializer, *value)) std::abort();
  return 0;
}
