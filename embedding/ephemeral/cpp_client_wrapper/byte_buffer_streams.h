// Byte streams over memory, for the standard codec. A read past the end is logged and gives
// zeros (ReadByte) or leaves the buffer as it was (ReadBytes); the codec reads on, so that
// malformed bytes decode to default values rather than failing.
#ifndef FLUTTER_WRAPPER_BYTE_BUFFER_STREAMS_H_
#define FLUTTER_WRAPPER_BYTE_BUFFER_STREAMS_H_

#include <cstdint>
#include <cstring>
#include <iostream>
#include <vector>

#include "include/flutter/byte_streams.h"

namespace flutter {

// Reads a buffer it does not own.
class ByteBufferStreamReader : public ByteStreamReader {
 public:
  ByteBufferStreamReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  uint8_t ReadByte() override {
    if (location_ >= size_) {
      std::cerr << "Invalid read in StandardCodecByteStreamReader" << std::endl;
      return 0;
    }
    return bytes_[location_++];
  }

  void ReadBytes(uint8_t* buffer, size_t length) override {
    if (location_ > size_ || length > size_ - location_) {
      std::cerr << "Invalid read in StandardCodecByteStreamReader" << std::endl;
      return;
    }
    if (length > 0) std::memcpy(buffer, bytes_ + location_, length);
    location_ += length;
  }

  void ReadAlignment(uint8_t alignment) override {
    uint8_t mod = static_cast<uint8_t>(location_ % alignment);
    if (mod != 0) location_ += alignment - mod;
  }

  size_t GetRemaining() const override { return location_ < size_ ? size_ - location_ : 0; }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t location_ = 0;
};

// Appends to a vector it does not own.
class ByteBufferStreamWriter : public ByteStreamWriter {
 public:
  explicit ByteBufferStreamWriter(std::vector<uint8_t>* buffer) : bytes_(buffer) {}

  void WriteByte(uint8_t byte) override { bytes_->push_back(byte); }

  void WriteBytes(const uint8_t* bytes, size_t length) override {
    bytes_->insert(bytes_->end(), bytes, bytes + length);
  }

  void WriteAlignment(uint8_t alignment) override {
    uint8_t mod = static_cast<uint8_t>(bytes_->size() % alignment);
    if (mod != 0) bytes_->insert(bytes_->end(), alignment - mod, 0);
  }

 private:
  std::vector<uint8_t>* bytes_;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_BYTE_BUFFER_STREAMS_H_
