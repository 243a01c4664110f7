// The byte streams that the standard codec reads from and writes to. Multi-byte numbers are
// little-endian.
#ifndef FLUTTER_WRAPPER_BYTE_STREAMS_H_
#define FLUTTER_WRAPPER_BYTE_STREAMS_H_

#include <cstddef>
#include <cstdint>

namespace flutter {

class ByteStreamReader {
 public:
  ByteStreamReader() = default;
  virtual ~ByteStreamReader() = default;

  virtual uint8_t ReadByte() = 0;
  virtual void ReadBytes(uint8_t* buffer, size_t length) = 0;
  // Skips padding so that the position becomes a multiple of `alignment`.
  virtual void ReadAlignment(uint8_t alignment) = 0;
  // The bytes left to read, where the stream knows it.
  virtual size_t GetRemaining() const { return 0; }

  int32_t ReadInt32() {
    int32_t value = 0;
    ReadBytes(reinterpret_cast<uint8_t*>(&value), sizeof(value));
    return value;
  }
  int64_t ReadInt64() {
    int64_t value = 0;
    ReadBytes(reinterpret_cast<uint8_t*>(&value), sizeof(value));
    return value;
  }
  double ReadDouble() {
    double value = 0;
    ReadBytes(reinterpret_cast<uint8_t*>(&value), sizeof(value));
    return value;
  }
};

class ByteStreamWriter {
 public:
  ByteStreamWriter() = default;
  virtual ~ByteStreamWriter() = default;

  virtual void WriteByte(uint8_t byte) = 0;
  virtual void WriteBytes(const uint8_t* bytes, size_t length) = 0;
  // Writes padding so that the position becomes a multiple of `alignment`.
  virtual void WriteAlignment(uint8_t alignment) = 0;

  void WriteInt32(int32_t value) {
    WriteBytes(reinterpret_cast<const uint8_t*>(&value), sizeof(value));
  }
  void WriteInt64(int64_t value) {
    WriteBytes(reinterpret_cast<const uint8_t*>(&value), sizeof(value));
  }
  void WriteDouble(double value) {
    WriteBytes(reinterpret_cast<const uint8_t*>(&value), sizeof(value));
  }
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_BYTE_STREAMS_H_
