#include "flutter/byte_streams.h"

#include <cstring>

namespace flutter {

int32_t ByteStreamReader::ReadInt32() {
  uint8_t bytes[4];
  ReadBytes(bytes, 4);
  uint32_t value = 0;
  // Starts at the last byte, the most significant: 01 02 00 00 gives 0x0201, which is 513.
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
  return static_cast<int32_t>(value);
}

int64_t ByteStreamReader::ReadInt64() {
  uint8_t bytes[8];
  ReadBytes(bytes, 8);
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return static_cast<int64_t>(value);
}

double ByteStreamReader::ReadDouble() {
  int64_t bits = ReadInt64();
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

void ByteStreamWriter::WriteInt32(int32_t value) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  WriteBytes(bytes, 4);
}

void ByteStreamWriter::WriteInt64(int64_t value) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  WriteBytes(bytes, 8);
}

void ByteStreamWriter::WriteDouble(double value) {
  int64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  WriteInt64(bits);
}

uint8_t ByteBufferStreamReader::ReadByte() {
  if (position_ >= size_) throw DecodeError("message ends early");
  return bytes_[position_++];
}

void ByteBufferStreamReader::ReadBytes(uint8_t* buffer, size_t length) {
  // Each read keeps position_ at or below size_, so the subtraction cannot wrap, whereas position_
  // + length could for a huge length.
  if (length > size_ - position_) throw DecodeError("message ends early");
  if (length > 0) std::memcpy(buffer, bytes_ + position_, length);
  position_ += length;
}

void ByteBufferStreamReader::ReadAlignment(uint8_t alignment) {
  // At position 5 with alignment 8 this skips 3 bytes; at position 8 the outer remainder turns 8
  // into 0.
  size_t padding = (alignment - position_ % alignment) % alignment;
  if (padding > size_ - position_) throw DecodeError("message ends early");
  position_ += padding;
}

void ByteBufferStreamWriter::WriteAlignment(uint8_t alignment) {
  while (buffer_->size() % alignment != 0) buffer_->push_back(0);
}

}  // namespace flutter
