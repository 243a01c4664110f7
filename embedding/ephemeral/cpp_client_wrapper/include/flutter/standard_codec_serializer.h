// Reads and writes values in the standard message codec's format. A plug-in derives from it to add
// its own types under type bytes from 129 up: it overrides WriteValue for its custom values and
// ReadValueOfType for its type bytes, and calls the base for everything else.
#ifndef FLUTTER_WRAPPER_STANDARD_CODEC_SERIALIZER_H_
#define FLUTTER_WRAPPER_STANDARD_CODEC_SERIALIZER_H_

#include <cstddef>
#include <cstdint>

#include "byte_streams.h"
#include "encodable_value.h"

namespace flutter {

class StandardCodecSerializer {
 public:
  virtual ~StandardCodecSerializer();

  StandardCodecSerializer(StandardCodecSerializer const&) = delete;
  StandardCodecSerializer& operator=(StandardCodecSerializer const&) = delete;

  // The serializer of the standard types alone.
  static const StandardCodecSerializer& GetInstance();

  // Reads one type byte and the value it introduces.
  EncodableValue ReadValue(ByteStreamReader* stream) const;

  // Writes a value with its type byte.
  virtual void WriteValue(const EncodableValue& value, ByteStreamWriter* stream) const;

 protected:
  StandardCodecSerializer();

  // Reads the value that follows the type byte `type`. The base knows the standard type bytes; for
  // any other it logs and gives a null value.
  virtual EncodableValue ReadValueOfType(uint8_t type, ByteStreamReader* stream) const;

  // The element count encoding: one byte below 254, else 254 and 16 bits, or 255 and 32 bits.
  size_t ReadSize(ByteStreamReader* stream) const;
  void WriteSize(size_t size, ByteStreamWriter* stream) const;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_STANDARD_CODEC_SERIALIZER_H_
