// The standard message and method codecs, written from Flutter's published message format.
#include <iostream>
#include <map>
#include <mutex>

#include "flutter/method_result.h"
#include "flutter/standard_message_codec.h"
#include "flutter/standard_method_codec.h"

namespace flutter {
namespace {

// These values are the wire format, shared by ReadValueOfType and WriteValue, so changing one
// breaks the exchange with the Dart side. 5 has no entry and is refused as an unknown type byte.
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

// Writes padding and elements only; the caller has already written the type byte and the size. The
// padding is written for an empty list too, because ReadTypedList skips it whatever the size, and
// leaving it out would shift every value that follows. Elements are copied as they lie in memory,
// in the machine's own byte order.
template <typename T>
void WriteTypedList(const std::vector<T>& list, uint8_t alignment, ByteStreamWriter* stream) {
  stream->WriteAlignment(alignment);
  if (!list.empty()) {
    stream->WriteBytes(reinterpret_cast<const uint8_t*>(list.data()), list.size() * sizeof(T));
  }
}

// Reads `size` elements after the alignment padding, refusing a size that the remaining bytes
// cannot hold before allocating for it.
template <typename T>
std::vector<T> ReadTypedList(size_t size, uint8_t alignment, ByteStreamReader* stream) {
  stream->ReadAlignment(alignment);
  // Dividing the remaining bytes, instead of multiplying the size, cannot overflow. With 20 bytes
  // left and 8-byte elements the limit is 20 / 8 = 2, so a size of 3 is refused.
  if (size > stream->Remaining() / sizeof(T)) throw DecodeError("list size past the end");
  std::vector<T> list(size);
  if (size > 0) stream->ReadBytes(reinterpret_cast<uint8_t*>(list.data()), size * sizeof(T));
  return list;
}

// Counts on the reader how many ReadValue calls are open, so that deeply nested input ends in a
// DecodeError before it exhausts the stack. The destructor lowers the count on normal return and
// on exceptions alike.
struct DepthGuard {
  explicit DepthGuard(ByteStreamReader* stream) : stream(stream) {
    if (++stream->depth > ByteStreamReader::kMaxDepth) {
      // A destructor does not run for an object whose constructor throws, so the increment is
      // undone by hand.
      --stream->depth;
      throw DecodeError("values nested too deeply");
    }
  }
  ~DepthGuard() { --stream->depth; }
  ByteStreamReader* stream;
};

}  // namespace

const StandardCodecSerializer& StandardCodecSerializer::GetInstance() {
  static auto* instance = new StandardCodecSerializer();  // used until the process ends
  return *instance;
}

// Lists and maps come back here for their items, so each level of nesting adds one to the depth: a
// list holding a list holding a number reaches depth 3.
EncodableValue StandardCodecSerializer::ReadValue(ByteStreamReader* stream) const {
  DepthGuard guard(stream);
  return ReadValueOfType(stream->ReadByte(), stream);
}

// Expects the type byte to be consumed already and reads just what follows it. Reading must mirror
// WriteValue step for step, since the format has no markers by which a reader could find its place
// again.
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
      // Checked before the string is allocated, so a false size cannot demand a huge buffer.
      if (size > stream->Remaining()) throw DecodeError("string size past the end");
      std::string text(size, '\0');
      stream->ReadBytes(reinterpret_cast<uint8_t*>(text.data()), size);
      return EncodableValue(std::move(text));
    }
    case kUInt8List:
      // The size is an argument and is therefore read before ReadTypedList skips the padding. That
      // gives the order size, padding, elements, the same as on the writing side; this holds for
      // the other typed lists too.
      return EncodableValue(ReadTypedList<uint8_t>(ReadSize(stream), 1, stream));
    case kInt32List:
      return EncodableValue(ReadTypedList<int32_t>(ReadSize(stream), 4, stream));
    case kInt64List:
      return EncodableValue(ReadTypedList<int64_t>(ReadSize(stream), 8, stream));
    case kFloat64List:
      return EncodableValue(ReadTypedList<double>(ReadSize(stream), 8, stream));
    case kFloat32List:
      return EncodableValue(ReadTypedList<float>(ReadSize(stream), 4, stream));
    case kList: {
      size_t size = ReadSize(stream);
      // Every item takes at least its type byte, so there cannot be more items than bytes left.
      // This bounds the reserve below: with 5 bytes left, a size of 6 is refused.
      if (size > stream->Remaining()) throw DecodeError("list size past the end");
      EncodableList list;
      list.reserve(size);
      for (size_t i = 0; i < size; ++i) list.push_back(ReadValue(stream));
      return EncodableValue(std::move(list));
    }
    case kMap: {
      size_t size = ReadSize(stream);
      // An entry needs at least two bytes, one type byte each for key and value, so 10 remaining
      // bytes allow at most 5 entries.
      if (size > stream->Remaining() / 2) throw DecodeError("map size past the end");
      EncodableMap map;
      for (size_t i = 0; i < size; ++i) {
        // The key needs its own statement: in an assignment the right side is evaluated first, so
        // reading both in one expression would take the value's bytes before the key's. If a key
        // occurs twice, the later value replaces the earlier one.
        EncodableValue key = ReadValue(stream);
        map[std::move(key)] = ReadValue(stream);
      }
      return EncodableValue(std::move(map));
    }
    default:
      // Without knowing the type there is no telling how long its data is, so it cannot be skipped
      // and the whole decoding fails.
      throw DecodeError("unknown type byte " + std::to_string(type));
  }
}

// Chooses the encoding by the type the variant holds, not by the number's magnitude: 5 held as
// int64_t goes out as kInt64 with eight bytes, not as kInt32. A custom value inside a list or map
// throws only after the bytes before it are written, so a caller that catches the exception must
// discard what the stream received.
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
    // The size counts bytes, not characters: a two-byte UTF-8 letter counts as 2. No terminator is
    // written.
    WriteSize(text->size(), stream);
    stream->WriteBytes(reinterpret_cast<const uint8_t*>(text->data()), text->size());
  } else if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value)) {
    stream->WriteByte(kUInt8List);
    WriteSize(bytes->size(), stream);
    WriteTypedList(*bytes, 1, stream);
  } else if (const auto* ints = std::get_if<std::vector<int32_t>>(&value)) {
    stream->WriteByte(kInt32List);
    WriteSize(ints->size(), stream);
    WriteTypedList(*ints, 4, stream);
  } else if (const auto* longs = std::get_if<std::vector<int64_t>>(&value)) {
    stream->WriteByte(kInt64List);
    WriteSize(longs->size(), stream);
    WriteTypedList(*longs, 8, stream);
  } else if (const auto* doubles = std::get_if<std::vector<double>>(&value)) {
    stream->WriteByte(kFloat64List);
    WriteSize(doubles->size(), stream);
    WriteTypedList(*doubles, 8, stream);
  } else if (const auto* floats = std::get_if<std::vector<float>>(&value)) {
    stream->WriteByte(kFloat32List);
    WriteSize(floats->size(), stream);
    WriteTypedList(*floats, 4, stream);
  } else if (const auto* list = std::get_if<EncodableList>(&value)) {
    stream->WriteByte(kList);
    WriteSize(list->size(), stream);
    for (const EncodableValue& item : *list) WriteValue(item, stream);
  } else if (const auto* map = std::get_if<EncodableMap>(&value)) {
    stream->WriteByte(kMap);
    WriteSize(map->size(), stream);
    for (const auto& entry : *map) {
      // Keys and values alternate without any separator, and ReadValueOfType relies on the key
      // coming first.
      WriteValue(entry.first, stream);
      WriteValue(entry.second, stream);
    }
  } else {
    throw std::logic_error("custom value of type " +
                           std::string(std::get<CustomEncodableValue>(value).type().name()) +
                           " needs a codec extension");
  }
}

// A first byte below 254 is the size itself; 254 announces two more bytes, low byte first, and 255
// four more. The bytes 254, 0x2C, 0x01 give 0x2C | 0x100 = 300.
size_t StandardCodecSerializer::ReadSize(ByteStreamReader* stream) const {
  uint8_t first = stream->ReadByte();
  if (first < 254) return first;
  if (first == 254) {
    uint8_t bytes[2];
    stream->ReadBytes(bytes, 2);
    return static_cast<size_t>(bytes[0]) | (static_cast<size_t>(bytes[1]) << 8);
  }
  // The cast to uint32_t keeps a size with its top bit set from being sign-extended in a 64-bit
  // size_t: -1 becomes 4294967295, which callers then compare with the bytes that remain.
  return static_cast<uint32_t>(stream->ReadInt32());
}

// 254 and 255 are markers, so those sizes themselves need the longer form: 253 is the single byte
// 253, while 254 becomes 254, 254, 0. From 65536 on, the marker 255 and four bytes are used.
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

// Keeps one codec for each serializer address, in a separate map for each codec type. Entries are
// not removed, so a serializer passed in must live as long as the codec is used, and a new one at
// a reused address would be given the old codec.
template <typename Codec, typename Inner>
const Codec& CodecFor(const StandardCodecSerializer* serializer, const Inner& make) {
  // Never destroyed: replies are encoded on worker threads that may still run while the process
  // ends.
  static auto* mutex = new std::mutex();
  static auto* codecs = new std::map<const StandardCodecSerializer*, std::unique_ptr<Codec>>();
  // The lock is held while make runs. Making a method codec fetches the message codec, which locks
  // the mutex of the other instantiation, so the two do not block each other; a make that asked
  // for its own codec type again would deadlock.
  std::lock_guard<std::mutex> lock(*mutex);
  // A first lookup inserts an empty pointer, which the next line fills. The codec lives on the
  // heap, so the returned reference stays valid when the map grows.
  auto& codec = (*codecs)[serializer];
  if (!codec) codec.reset(make());
  return *codec;
}

}  // namespace

const StandardMessageCodec& StandardMessageCodec::GetInstance(
    const StandardCodecSerializer* serializer) {
  // Resolved before the lookup, so that null and the shared serializer lead to the same codec.
  if (serializer == nullptr) serializer = &StandardCodecSerializer::GetInstance();
  return CodecFor<StandardMessageCodec>(serializer,
                                        [&] { return new StandardMessageCodec(serializer); });
}

// An empty message is a valid null value, whereas a nullptr return means that decoding failed;
// callers must tell the two apart. Bytes after the first value are ignored.
std::unique_ptr<EncodableValue> StandardMessageCodec::DecodeMessage(const uint8_t* bytes,
                                                                    size_t size) const {
  if (size == 0) return std::make_unique<EncodableValue>();
  ByteBufferStreamReader stream(bytes, size);
  try {
    return std::make_unique<EncodableValue>(serializer_->ReadValue(&stream));
  } catch (const std::exception& error) {
    std::cerr << "Unable to decode message: " << error.what() << std::endl;
    return nullptr;
  }
}

std::unique_ptr<std::vector<uint8_t>> StandardMessageCodec::EncodeMessage(
    const EncodableValue& value) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter stream(bytes.get());
  try {
    serializer_->WriteValue(value, &stream);
  } catch (const std::exception& error) {
    std::cerr << "Unable to encode message, sending null instead: " << error.what() << std::endl;
    // Replaces whatever was written before the exception, such as a list's type byte, size and
    // first items, with a single byte that decodes as null.
    bytes->assign(1, kNull);
  }
  return bytes;
}

const StandardMethodCodec& StandardMethodCodec::GetInstance(
    const StandardCodecSerializer* serializer) {
  if (serializer == nullptr) serializer = &StandardCodecSerializer::GetInstance();
  return CodecFor<StandardMethodCodec>(serializer, [&] {
    return new StandardMethodCodec(&StandardMessageCodec::GetInstance(serializer));
  });
}

// A call is two values in a row, the name and then the arguments. A name that is not a string
// gives nullptr without a log line, while a decoding error is logged first.
std::unique_ptr<MethodCall> StandardMethodCodec::DecodeMethodCall(const uint8_t* bytes,
                                                                  size_t size) const {
  ByteBufferStreamReader stream(bytes, size);
  try {
    EncodableValue name = message_codec_->serializer().ReadValue(&stream);
    const auto* method = std::get_if<std::string>(&name);
    if (method == nullptr) return nullptr;
    auto arguments =
        std::make_unique<EncodableValue>(message_codec_->serializer().ReadValue(&stream));
    return std::make_unique<MethodCall>(*method, std::move(arguments));
  } catch (const std::exception& error) {
    std::cerr << "Unable to decode method call: " << error.what() << std::endl;
    return nullptr;
  }
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeMethodCall(
    const MethodCall& call) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter stream(bytes.get());
  const StandardCodecSerializer& serializer = message_codec_->serializer();
  // Stands outside the try because a string has an encoding of its own; only the arguments can
  // hold a custom value.
  serializer.WriteValue(EncodableValue(call.method_name()), &stream);
  try {
    serializer.WriteValue(*call.arguments(), &stream);
  } catch (const std::exception& error) {
    std::cerr << "Unable to encode arguments of " << call.method_name()
              << ", sending null instead: " << error.what() << std::endl;
    // The arguments may be written in part: the whole call is written again.
    bytes->clear();
    serializer.WriteValue(EncodableValue(call.method_name()), &stream);
    serializer.WriteValue(EncodableValue(), &stream);
  }
  return bytes;
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeSuccessEnvelope(
    const EncodableValue* result) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter stream(bytes.get());
  // The leading byte tells the kinds of reply apart: 0 for success, 1 for error.
  // DecodeAndProcessResponseEnvelope branches on it.
  stream.WriteByte(0);
  try {
    // A missing result is written as an explicit null, so the reply is never empty; an empty reply
    // would be taken as not implemented.
    message_codec_->serializer().WriteValue(result ? *result : EncodableValue(), &stream);
  } catch (const std::exception& error) {
    // The half-written success envelope is dropped with the local buffer, and the other side
    // receives an error in its place.
    return EncodeErrorEnvelope("encoding_error", error.what());
  }
  return bytes;
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeErrorEnvelope(
    const std::string& code, const std::string& message, const EncodableValue* details) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter stream(bytes.get());
  const StandardCodecSerializer& serializer = message_codec_->serializer();
  // Shared by the first attempt and the retry, so that both begin with the same flag, code and
  // message.
  auto writeHead = [&] {
    stream.WriteByte(1);
    serializer.WriteValue(EncodableValue(code), &stream);
    // An empty message travels as null, and the decoder turns null back into an empty string.
    serializer.WriteValue(message.empty() ? EncodableValue() : EncodableValue(message), &stream);
  };
  writeHead();
  try {
    serializer.WriteValue(details ? *details : EncodableValue(), &stream);
  } catch (const std::exception& error) {
    std::cerr << "Unable to encode error details, sending null instead: " << error.what()
              << std::endl;
    // The details may be written in part: the whole envelope is written again.
    bytes->clear();
    writeHead();
    serializer.WriteValue(EncodableValue(), &stream);
  }
  return bytes;
}

// Returns true once the reply has been passed to the result. An unknown flag, or a code or message
// of the wrong type, returns false without calling it, so the caller still has to settle the
// result.
bool StandardMethodCodec::DecodeAndProcessResponseEnvelope(const uint8_t* bytes, size_t size,
                                                           MethodResult* result) const {
  if (size == 0) {
    result->NotImplemented();
    return true;
  }
  ByteBufferStreamReader stream(bytes, size);
  const StandardCodecSerializer& serializer = message_codec_->serializer();
  try {
    uint8_t flag = stream.ReadByte();
    if (flag == 0) {
      EncodableValue value = serializer.ReadValue(&stream);
      result->Success(value);
      return true;
    }
    if (flag != 1) return false;
    EncodableValue code = serializer.ReadValue(&stream);
    EncodableValue message = serializer.ReadValue(&stream);
    // Details may be absent: an envelope that ends after the message counts as having null
    // details.
    EncodableValue details =
        stream.Remaining() > 0 ? serializer.ReadValue(&stream) : EncodableValue();
    const auto* code_text = std::get_if<std::string>(&code);
    const auto* message_text = std::get_if<std::string>(&message);
    // The code must be a string, but the message may also be null, which is what
    // EncodeErrorEnvelope writes for an empty one.
    if (code_text == nullptr || (message_text == nullptr && !message.IsNull())) return false;
    result->Error(*code_text, message_text ? *message_text : "", details);
    return true;
  } catch (const std::exception& error) {
    std::cerr << "Unable to decode reply envelope: " << error.what() << std::endl;
    return false;
  }
}

}  // namespace flutter
