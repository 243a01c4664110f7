// The standard message and method codecs, written from Flutter's published message format.
//
// Decoding never fails as a whole: bytes that end early are logged and read as zeros, so that a
// malformed message decodes to default values, and an unknown type byte gives a null value. Two
// limits keep malformed input from exhausting the process: a declared size larger than the bytes
// left is read as an empty value (with the same log line as a read past the end), and values
// nested deeper than kMaxDepth are read as null.
#include <iostream>
#include <map>
#include <mutex>

#include "byte_buffer_streams.h"
#include "include/flutter/standard_codec_serializer.h"
#include "include/flutter/standard_message_codec.h"
#include "include/flutter/standard_method_codec.h"

namespace flutter {
namespace {

enum TypeByte : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUInt8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

constexpr int kMaxDepth = 256;

// The nesting depth of the value being read on this thread.
thread_local int read_depth = 0;

struct DepthGuard {
  DepthGuard() { ++read_depth; }
  ~DepthGuard() { --read_depth; }
  bool too_deep() const { return read_depth > kMaxDepth; }
};

// Whether `size` elements of `element_size` bytes can still be read; logs when not.
bool Fits(ByteStreamReader* stream, size_t size, size_t element_size) {
  if (size <= stream->GetRemaining() / element_size) return true;
  std::cerr << "Invalid read in StandardCodecByteStreamReader" << std::endl;
  return false;
}

template <typename T>
void WriteTypedList(const std::vector<T>& list, ByteStreamWriter* stream) {
  // Aligned even when empty, as the Dart side writes and reads it.
  stream->WriteAlignment(sizeof(T));
  if (!list.empty()) {
    stream->WriteBytes(reinterpret_cast<const uint8_t*>(list.data()), list.size() * sizeof(T));
  }
}

template <typename T>
std::vector<T> ReadTypedList(size_t size, ByteStreamReader* stream) {
  stream->ReadAlignment(sizeof(T));
  if (!Fits(stream, size, sizeof(T))) return {};
  std::vector<T> list(size);
  if (size > 0) stream->ReadBytes(reinterpret_cast<uint8_t*>(list.data()), size * sizeof(T));
  return list;
}

}  // namespace

StandardCodecSerializer::StandardCodecSerializer() = default;

StandardCodecSerializer::~StandardCodecSerializer() = default;

const StandardCodecSerializer& StandardCodecSerializer::GetInstance() {
  static auto* instance = new StandardCodecSerializer();  // used until the process ends
  return *instance;
}

EncodableValue StandardCodecSerializer::ReadValue(ByteStreamReader* stream) const {
  DepthGuard guard;
  if (guard.too_deep()) {
    std::cerr << "Values nested more than " << kMaxDepth << " deep are read as null" << std::endl;
    return EncodableValue();
  }
  uint8_t type = stream->ReadByte();
  return ReadValueOfType(type, stream);
}

EncodableValue StandardCodecSerializer::ReadValueOfType(uint8_t type,
                                                        ByteStreamReader* stream) const {
  switch (type) {
    case kNull:
      return EncodableValue();
    case kTrue:
      return EncodableValue(true);
    case kFalse:
      return EncodableValue(false);
    case kInt32:
      return EncodableValue(stream->ReadInt32());
    case kInt64:
      return EncodableValue(stream->ReadInt64());
    case kFloat64:
      stream->ReadAlignment(8);
      return EncodableValue(stream->ReadDouble());
    case kString: {
      size_t size = ReadSize(stream);
      if (!Fits(stream, size, 1)) return EncodableValue(std::string());
      std::string text(size, '\0');
      if (size > 0) stream->ReadBytes(reinterpret_cast<uint8_t*>(&text[0]), size);
      return EncodableValue(std::move(text));
    }
    case kUInt8List:
      return EncodableValue(ReadTypedList<uint8_t>(ReadSize(stream), stream));
    case kInt32List:
      return EncodableValue(ReadTypedList<int32_t>(ReadSize(stream), stream));
    case kInt64List:
      return EncodableValue(ReadTypedList<int64_t>(ReadSize(stream), stream));
    case kFloat64List:
      return EncodableValue(ReadTypedList<double>(ReadSize(stream), stream));
    case kFloat32List:
      return EncodableValue(ReadTypedList<float>(ReadSize(stream), stream));
    case kList: {
      size_t size = ReadSize(stream);
      EncodableList list;
      if (!Fits(stream, size, 1)) return EncodableValue(std::move(list));
      list.reserve(size);
      for (size_t i = 0; i < size; ++i) list.push_back(ReadValue(stream));
      return EncodableValue(std::move(list));
    }
    case kMap: {
      size_t size = ReadSize(stream);
      EncodableMap map;
      if (!Fits(stream, size, 2)) return EncodableValue(std::move(map));
      for (size_t i = 0; i < size; ++i) {
        EncodableValue key = ReadValue(stream);
        EncodableValue value = ReadValue(stream);
        map.emplace(std::move(key), std::move(value));
      }
      return EncodableValue(std::move(map));
    }
    default:
      std::cerr << "Unknown type in StandardCodecSerializer::ReadValueOfType: "
                << static_cast<int>(type) << std::endl;
      return EncodableValue();
  }
}

void StandardCodecSerializer::WriteValue(const EncodableValue& value,
                                         ByteStreamWriter* stream) const {
  if (std::holds_alternative<std::monostate>(value)) {
    stream->WriteByte(kNull);
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    stream->WriteByte(*flag ? kTrue : kFalse);
  } else if (const auto* small = std::get_if<int32_t>(&value)) {
    stream->WriteByte(kInt32);
    stream->WriteInt32(*small);
  } else if (const auto* large = std::get_if<int64_t>(&value)) {
    stream->WriteByte(kInt64);
    stream->WriteInt64(*large);
  } else if (const auto* number = std::get_if<double>(&value)) {
    stream->WriteByte(kFloat64);
    stream->WriteAlignment(8);
    stream->WriteDouble(*number);
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    stream->WriteByte(kString);
    WriteSize(text->size(), stream);
    stream->WriteBytes(reinterpret_cast<const uint8_t*>(text->data()), text->size());
  } else if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value)) {
    stream->WriteByte(kUInt8List);
    WriteSize(bytes->size(), stream);
    WriteTypedList(*bytes, stream);
  } else if (const auto* ints = std::get_if<std::vector<int32_t>>(&value)) {
    stream->WriteByte(kInt32List);
    WriteSize(ints->size(), stream);
    WriteTypedList(*ints, stream);
  } else if (const auto* longs = std::get_if<std::vector<int64_t>>(&value)) {
    stream->WriteByte(kInt64List);
    WriteSize(longs->size(), stream);
    WriteTypedList(*longs, stream);
  } else if (const auto* doubles = std::get_if<std::vector<double>>(&value)) {
    stream->WriteByte(kFloat64List);
    WriteSize(doubles->size(), stream);
    WriteTypedList(*doubles, stream);
  } else if (const auto* floats = std::get_if<std::vector<float>>(&value)) {
    stream->WriteByte(kFloat32List);
    WriteSize(floats->size(), stream);
    WriteTypedList(*floats, stream);
  } else if (const auto* list = std::get_if<EncodableList>(&value)) {
    stream->WriteByte(kList);
    WriteSize(list->size(), stream);
    for (const EncodableValue& item : *list) WriteValue(item, stream);
  } else if (const auto* map = std::get_if<EncodableMap>(&value)) {
    stream->WriteByte(kMap);
    WriteSize(map->size(), stream);
    for (const auto& entry : *map) {
      WriteValue(entry.first, stream);
      WriteValue(entry.second, stream);
    }
  } else {
    std::cerr << "Unhandled custom type in StandardCodecSerializer::WriteValue. Custom types "
                 "require codec extensions."
              << std::endl;
    stream->WriteByte(kNull);
  }
}

size_t StandardCodecSerializer::ReadSize(ByteStreamReader* stream) const {
  uint8_t first = stream->ReadByte();
  if (first < 254) return first;
  if (first == 254) {
    uint8_t bytes[2] = {0, 0};
    stream->ReadBytes(bytes, 2);
    return static_cast<size_t>(bytes[0]) | (static_cast<size_t>(bytes[1]) << 8);
  }
  return static_cast<uint32_t>(stream->ReadInt32());
}

void StandardCodecSerializer::WriteSize(size_t size, ByteStreamWriter* stream) const {
  if (size < 254) {
    stream->WriteByte(static_cast<uint8_t>(size));
  } else if (size <= 0xFFFF) {
    stream->WriteByte(254);
    stream->WriteByte(static_cast<uint8_t>(size & 0xFF));
    stream->WriteByte(static_cast<uint8_t>(size >> 8));
  } else {
    stream->WriteByte(255);
    stream->WriteInt32(static_cast<int32_t>(static_cast<uint32_t>(size)));
  }
}

namespace {

// One codec per serializer for the whole process. Never destroyed: replies are encoded on worker
// threads that may still run while the process ends.
template <typename Codec, typename Make>
const Codec& CodecFor(const StandardCodecSerializer* serializer, const Make& make) {
  static auto* mutex = new std::mutex();
  static auto* codecs = new std::map<const StandardCodecSerializer*, std::unique_ptr<Codec>>();
  std::lock_guard<std::mutex> lock(*mutex);
  auto& codec = (*codecs)[serializer];
  if (!codec) codec.reset(make());
  return *codec;
}

}  // namespace

const StandardMessageCodec& StandardMessageCodec::GetInstance(
    const StandardCodecSerializer* serializer) {
  if (serializer == nullptr) serializer = &StandardCodecSerializer::GetInstance();
  return CodecFor<StandardMessageCodec>(serializer,
                                        [&] { return new StandardMessageCodec(serializer); });
}

StandardMessageCodec::StandardMessageCodec(const StandardCodecSerializer* serializer)
    : serializer_(serializer) {}

StandardMessageCodec::~StandardMessageCodec() = default;

std::unique_ptr<EncodableValue> StandardMessageCodec::DecodeMessageInternal(
    const uint8_t* binary_message, const size_t message_size) const {
  if (binary_message == nullptr) return std::make_unique<EncodableValue>();
  ByteBufferStreamReader stream(binary_message, message_size);
  return std::make_unique<EncodableValue>(serializer_->ReadValue(&stream));
}

std::unique_ptr<std::vector<uint8_t>> StandardMessageCodec::EncodeMessageInternal(
    const EncodableValue& message) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter stream(bytes.get());
  serializer_->WriteValue(message, &stream);
  return bytes;
}

const StandardMethodCodec& StandardMethodCodec::GetInstance(
    const StandardCodecSerializer* serializer) {
  if (serializer == nullptr) serializer = &StandardCodecSerializer::GetInstance();
  return CodecFor<StandardMethodCodec>(serializer,
                                       [&] { return new StandardMethodCodec(serializer); });
}

StandardMethodCodec::StandardMethodCodec(const StandardCodecSerializer* serializer)
    : serializer_(serializer) {}

StandardMethodCodec::~StandardMethodCodec() = default;

std::unique_ptr<MethodCall<EncodableValue>> StandardMethodCodec::DecodeMethodCallInternal(
    const uint8_t* message, size_t message_size) const {
  ByteBufferStreamReader stream(message, message_size);
  EncodableValue name = serializer_->ReadValue(&stream);
  const auto* method = std::get_if<std::string>(&name);
  if (method == nullptr) return nullptr;
  auto arguments = std::make_unique<EncodableValue>(serializer_->ReadValue(&stream));
  return std::make_unique<MethodCall<EncodableValue>>(*method, std::move(arguments));
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeMethodCallInternal(
    const MethodCall<EncodableValue>& method_call) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter stream(bytes.get());
  serializer_->WriteValue(EncodableValue(method_call.method_name()), &stream);
  if (method_call.arguments() != nullptr) {
    serializer_->WriteValue(*method_call.arguments(), &stream);
  } else {
    serializer_->WriteValue(EncodableValue(), &stream);
  }
  return bytes;
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeSuccessEnvelopeInternal(
    const EncodableValue* result) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter stream(bytes.get());
  stream.WriteByte(0);
  serializer_->WriteValue(result != nullptr ? *result : EncodableValue(), &stream);
  return bytes;
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeErrorEnvelopeInternal(
    const std::string& error_code, const std::string& error_message,
    const EncodableValue* error_details) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter stream(bytes.get());
  stream.WriteByte(1);
  serializer_->WriteValue(EncodableValue(error_code), &stream);
  serializer_->WriteValue(error_message.empty() ? EncodableValue() : EncodableValue(error_message),
                          &stream);
  serializer_->WriteValue(error_details != nullptr ? *error_details : EncodableValue(), &stream);
  return bytes;
}

bool StandardMethodCodec::DecodeAndProcessResponseEnvelopeInternal(
    const uint8_t* response, size_t response_size, MethodResult<EncodableValue>* result) const {
  ByteBufferStreamReader stream(response, response_size);
  uint8_t flag = stream.ReadByte();
  if (flag == 0) {
    result->Success(serializer_->ReadValue(&stream));
    return true;
  }
  if (flag != 1) return false;
  EncodableValue code = serializer_->ReadValue(&stream);
  EncodableValue message = serializer_->ReadValue(&stream);
  EncodableValue details =
      stream.GetRemaining() > 0 ? serializer_->ReadValue(&stream) : EncodableValue();
  const auto* code_text = std::get_if<std::string>(&code);
  const auto* message_text = std::get_if<std::string>(&message);
  if (code_text == nullptr || (message_text == nullptr && !message.IsNull())) return false;
  result->Error(*code_text, message_text ? *message_text : "", details);
  return true;
}

}  // namespace flutter
