// Reads and writes values in the standard message codec's format. A plug-in derives from it to
// add its own types under type bytes from 129 up, overriding WriteValue for its custom values and
// ReadValueOfType for its type bytes, and calling the base for everything else.
#pragma once

#include "flutter/byte_streams.h"
#include "flutter/encodable_value.h"

namespace flutter {

class StandardCodecSerializer {
 public:
  virtual ~StandardCodecSerializer() = default;

  static const StandardCodecSerializer& GetInstance();

  // Reads one type byte and the value it introduces. Throws DecodeError on malformed input.
  EncodableValue ReadValue(ByteStreamReader* stream) const;

  // Writes a value. A custom value that this serializer does not know throws std::logic_error.
  virtual void WriteValue(const EncodableValue& value, ByteStreamWriter* stream) const;

 protected:
  // Reads the value that follows `type`. The base knows the standard type bytes only; any other
  // throws DecodeError.
  virtual EncodableValue ReadValueOfType(uint8_t type, ByteStreamReader* stream) const;

  // The element count encoding: one byte below 254, else 254 and 16 bits, or 255 and 32 bits.
  size_t ReadSize(ByteStreamReader* stream) const;
  void WriteSize(size_t size, ByteStreamWriter* stream) const;
};

}  // namespace flutter
