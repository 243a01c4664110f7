// Byte streams that the standard codec reads from and writes to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace flutter {

// Thrown while decoding bytes that do not form a valid message. The codecs catch it at their
// boundary; a serializer may throw it for a custom value that does not fit its type.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ByteStreamReader {
 public:
  virtual ~ByteStreamReader() = default;
  // Each of these throws DecodeError when the stream ends too early.
  virtual uint8_t ReadByte() = 0;
  virtual void ReadBytes(uint8_t* buffer, size_t length) = 0;
  // Skips padding so that the position becomes a multiple of `alignment`.
  virtual void ReadAlignment(uint8_t alignment) = 0;
  // Bytes left to read; lets a reader refuse a declared size before allocating for it.
  virtual size_t Remaining() const = 0;

  int32_t ReadInt32();
  int64_t ReadInt64();
  double ReadDouble();

  // Nesting depth of the value being read, limited so that malformed input cannot exhaust the
  // stack.
  static constexpr int kMaxDepth = 256;
  int depth = 0;
};

class ByteStreamWriter {
 public:
  virtual ~ByteStreamWriter() = default;
  virtual void WriteByte(uint8_t byte) = 0;
  virtual void WriteBytes(const uint8_t* bytes, size_t length) = 0;
  virtual void WriteAlignment(uint8_t alignment) = 0;

  void WriteInt32(int32_t value);
  void WriteInt64(int64_t value);
  void WriteDouble(double value);
};

// Reads a buffer it does not own. Multi-byte numbers are little-endian.
class ByteBufferStreamReader : public ByteStreamReader {
 public:
  ByteBufferStreamReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  uint8_t ReadByte() override;
  void ReadBytes(uint8_t* buffer, size_t length) override;
  void ReadAlignment(uint8_t alignment) override;
  size_t Remaining() const override { return size_ - position_; }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t position_ = 0;
};

// Appends to a vector it does not own.
class ByteBufferStreamWriter : public ByteStreamWriter {
 public:
  explicit ByteBufferStreamWriter(std::vector<uint8_t>* buffer) : buffer_(buffer) {}

  void WriteByte(uint8_t byte) override { buffer_->push_back(byte); }
  void WriteBytes(const uint8_t* bytes, size_t length) override {
    buffer_->insert(buffer_->end(), bytes, bytes + length);
  }
  void WriteAlignment(uint8_t alignment) override;

 private:
  std::vector<uint8_t>* buffer_;
};

}  // namespace flutter
