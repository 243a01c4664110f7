// A plug-in style serializer for tests: Point {x, y} under type byte 129, written as [x, y]. A 129
// followed by anything else reads as null.
#pragma once

#include <any>
#include <cstdint>

#include "flutter/encodable_value.h"
#include "flutter/standard_codec_serializer.h"

namespace flutter_test {

struct Point {
  int32_t x;
  int32_t y;
};

class PointSerializer : public flutter::StandardCodecSerializer {
 public:
  static const PointSerializer& GetInstance() {
    // Constructed on the first call and shared afterwards; C++ makes this initialization
    // thread-safe.
    static PointSerializer instance;
    return instance;
  }

  void WriteValue(const flutter::EncodableValue& value,
                  flutter::ByteStreamWriter* stream) const override {
    if (const auto* custom = std::get_if<flutter::CustomEncodableValue>(&value)) {
      const std::any& payload = *custom;
      // The pointer form of any_cast gives null for another payload type instead of throwing, so
      // other custom values go on to the standard serializer.
      if (const auto* point = std::any_cast<Point>(&payload)) {
        stream->WriteByte(129);
        // Calls itself with a plain list, which is not a custom value and so takes the standard
        // path below. Point{3, 4} becomes byte 129 followed by the encoding of [3, 4].
        WriteValue(flutter::EncodableValue(flutter::EncodableList{
                       flutter::EncodableValue(point->x), flutter::EncodableValue(point->y)}),
                   stream);
        return;
      }
    }
    StandardCodecSerializer::WriteValue(value, stream);
  }

 protected:
  flutter::EncodableValue ReadValueOfType(uint8_t type,
                                          flutter::ByteStreamReader* stream) const override {
    if (type != 129) return StandardCodecSerializer::ReadValueOfType(type, stream);
    // Reads one complete nested value with its own type byte, so the stream stands behind it even
    // when the value turns out not to be a point.
    flutter::EncodableValue fields = ReadValue(stream);
    const auto* list = std::get_if<flutter::EncodableList>(&fields);
    // The size is tested before the elements are indexed, and the types before std::get, which
    // would throw on a mismatch.
    if (list == nullptr || list->size() != 2 || !std::holds_alternative<int32_t>((*list)[0]) ||
        !std::holds_alternative<int32_t>((*list)[1])) {
      return flutter::EncodableValue();
    }
    return flutter::CustomEncodableValue(
        Point{std::get<int32_t>((*list)[0]), std::get<int32_t>((*list)[1])});
  }
};

}  // namespace flutter_test
