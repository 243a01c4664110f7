// What every message codec of the host must do with any bytes from the Dart side: decode them
// without crashing (a plug-in's serializer may throw for a record that does not fit, which its
// channel answers as undecodable), and encode what decoded to bytes that decode again, to a value
// that encodes to as many bytes. (Not always the same bytes: custom values order by identity as
// map keys.)
#pragma once

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "flutter/encodable_value.h"
#include "flutter/message_codec.h"

inline int CheckRoundTrip(const flutter::MessageCodec<flutter::EncodableValue>& codec,
                          const uint8_t* data, size_t size) {
  std::unique_ptr<flutter::EncodableValue> value;
  try {
    value = codec.DecodeMessage(data, size);
  } catch (const std::exception&) {
    return 0;
  }
  if (!value) return 0;
  std::unique_ptr<std::vector<uint8_t>> bytes = codec.EncodeMessage(*value);
  std::unique_ptr<flutter::EncodableValue> again = codec.DecodeMessage(*bytes);
  if (!again || codec.EncodeMessage(*again)->size() != bytes->size()) std::abort();
  return 0;
}
