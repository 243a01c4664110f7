#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flutter/method_call.h"
#include "flutter/method_result.h"
#include "flutter/method_result_functions.h"
#include "flutter/standard_message_codec.h"
#include "flutter/standard_method_codec.h"
#include "test_serializer.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using Bytes = std::vector<uint8_t>;

const flutter::StandardMessageCodec& Codec() {
  return flutter::StandardMessageCodec::GetInstance();
}

// Dereferences the returned pointer unchecked. A value that cannot be written still yields a
// message, the single byte 0, which the custom value test relies on.
Bytes Encode(const EncodableValue& value) { return *Codec().EncodeMessage(value); }

// Exact bytes of Flutter's standard message format, one row per kind.
struct Vector {
  const char* what;
  EncodableValue value;
  Bytes bytes;
};

std::vector<Vector> Vectors() {
  return {
      {"null", EncodableValue(), {0}},
      {"true", EncodableValue(true), {1}},
      {"false", EncodableValue(false), {2}},
      {"int32", EncodableValue(int32_t{-2}), {3, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"int64", EncodableValue(int64_t{1} << 32), {4, 0, 0, 0, 0, 1, 0, 0, 0}},
      // float64 is aligned to 8 after its type byte.
      {"float64", EncodableValue(1.5), {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {"string", EncodableValue(std::string("h\xC3\xA9")), {7, 3, 'h', 0xC3, 0xA9}},
      {"uint8 list", EncodableValue(Bytes{1, 2}), {8, 2, 1, 2}},
      {"int32 list", EncodableValue(std::vector<int32_t>{1}), {9, 1, 0, 0, 1, 0, 0, 0}},
      {"int64 list",
       EncodableValue(std::vector<int64_t>{1}),
       {10, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"float64 list",
       EncodableValue(std::vector<double>{1.0}),
       {11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"list",
       EncodableValue(EncodableList{EncodableValue(int32_t{1}), EncodableValue("a")}),
       {12, 2, 3, 1, 0, 0, 0, 7, 1, 'a'}},
      {"map",
       EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue()}}),
       {13, 1, 7, 1, 'a', 0}},
      {"float32 list", EncodableValue(std::vector<float>{1.0f}), {14, 1, 0, 0, 0, 0, 0x80, 0x3F}},
  };
}

// Both directions are held against the literal bytes, not just against each other, so a mistake
// made alike in writing and reading still shows.
TEST(StandardMessageCodecTest, EveryKindHasItsPublishedBytesAndRoundTrips) {
  for (const Vector& v : Vectors()) {
    EXPECT_EQ(Encode(v.value), v.bytes) << v.what;
    auto decoded = Codec().DecodeMessage(v.bytes);
    // ASSERT leaves the test at once, which keeps a null result from being dereferenced below; the
    // remaining rows are then not tried.
    ASSERT_TRUE(decoded) << v.what;
    EXPECT_EQ(*decoded, v.value) << v.what;
  }
}

TEST(StandardMessageCodecTest, TypedListsAreAlignedFromTheStartOfTheMessage) {
  // Inside a list the int64 list's size byte is at offset 3; padding runs to offset 8.
  Bytes bytes = Encode(EncodableValue(EncodableList{EncodableValue(std::vector<int64_t>{7})}));
  EXPECT_EQ(bytes, (Bytes{12, 1, 10, 1, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(StandardMessageCodecTest, SizeEncodingBoundaries) {
  struct Row {
    size_t size;
    Bytes prefix;  // type byte and size bytes
  } rows[] = {
      {253, {8, 253}},          // one byte below 254
      {254, {8, 254, 254, 0}},  // 254 + 16 bits
      {255, {8, 254, 255, 0}},
      {65535, {8, 254, 255, 255}},
      {65536, {8, 255, 0, 0, 1, 0}},  // 255 + 32 bits
  };
  for (const Row& row : rows) {
    Bytes bytes = Encode(EncodableValue(Bytes(row.size, 0x5A)));
    ASSERT_EQ(bytes.size(), row.prefix.size() + row.size) << row.size;
    EXPECT_TRUE(std::equal(row.prefix.begin(), row.prefix.end(), bytes.begin())) << row.size;
    auto decoded = Codec().DecodeMessage(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::get<Bytes>(*decoded).size(), row.size);
  }
}

TEST(StandardMessageCodecTest, CustomValuesTravelUnderTheirTypeByte) {
  const auto& codec =
      flutter::StandardMessageCodec::GetInstance(&flutter_test::PointSerializer::GetInstance());
  EncodableValue point(flutter::CustomEncodableValue(flutter_test::Point{1, -1}));
  Bytes bytes = *codec.EncodeMessage(EncodableValue(EncodableList{point}));
  EXPECT_EQ(bytes, (Bytes{12, 1, 129, 12, 2, 3, 1, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF}));
  auto decoded = codec.DecodeMessage(bytes);
  ASSERT_TRUE(decoded);
  const auto& custom =
      std::get<flutter::CustomEncodableValue>(std::get<EncodableList>(*decoded)[0]);
  EXPECT_EQ(std::any_cast<flutter_test::Point>(custom).y, -1);
  // The standard serializer cannot write it: it is written as null instead of garbage.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Encode(point), Bytes{0});
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("Custom types require codec extensions"));
}

// Malformed bytes never fail the whole message: what ends early is read as zeros and logged, an
// unknown type byte gives null, and a size beyond the bytes left gives an empty value rather than
// an allocation of that size.
TEST(StandardMessageCodecTest, MalformedBytesDecodeToDefaultsWithALogLine) {
  const char kInvalidRead[] = "Invalid read in StandardCodecByteStreamReader";
  const auto& point_codec =
      flutter::StandardMessageCodec::GetInstance(&flutter_test::PointSerializer::GetInstance());
  Bytes deep;
  for (int i = 0; i < 10000; ++i) deep.insert(deep.end(), {12, 1});
  deep.push_back(0);
  // 256 lists deep, the innermost holding a null read in place of what lies deeper.
  EncodableValue deepest = EncodableValue(EncodableList{EncodableValue()});
  for (int i = 1; i < 256; ++i) deepest = EncodableValue(EncodableList{deepest});
  struct Row {
    const char* what;
    const flutter::StandardMessageCodec* codec;
    Bytes bytes;
    EncodableValue value;
    std::string log;
  } rows[] = {
      {"truncated int32", &Codec(), {3, 1, 0}, EncodableValue(int32_t{0}), kInvalidRead},
      {"truncated float64 padding", &Codec(), {6, 0, 0}, EncodableValue(0.0), kInvalidRead},
      {"unknown type byte",
       &Codec(),
       {99},
       EncodableValue(),
       "Unknown type in StandardCodecSerializer::ReadValueOfType: 99"},
      {"type byte 5 is not used",
       &Codec(),
       {5, 0},
       EncodableValue(),
       "Unknown type in StandardCodecSerializer::ReadValueOfType: 5"},
      {"string size past the end", &Codec(), {7, 10, 'a'}, EncodableValue(""), kInvalidRead},
      {"list size past the end",
       &Codec(),
       {12, 255, 0xFF, 0xFF, 0xFF, 0xFF},
       EncodableValue(EncodableList{}),
       kInvalidRead},
      {"map size past the end",
       &Codec(),
       {13, 254, 0xFF, 0xFF, 0},
       EncodableValue(EncodableMap{}),
       kInvalidRead},
      {"truncated size", &Codec(), {8, 254, 1}, EncodableValue(Bytes{}), kInvalidRead},
      {"int32 list short of its elements",
       &Codec(),
       {9, 2, 0, 0, 1, 0, 0, 0},
       EncodableValue(std::vector<int32_t>{}),
       kInvalidRead},
      {"float64 list size past the end",
       &Codec(),
       {11, 255, 0xFF, 0xFF, 0xFF, 0x0F},
       EncodableValue(std::vector<double>{}),
       kInvalidRead},
      {"list element missing", &Codec(), {12, 2, 0}, EncodableValue(EncodableList{}), kInvalidRead},
      {"map value missing", &Codec(), {13, 1, 0}, EncodableValue(EncodableMap{}), kInvalidRead},
      {"list element cut short",
       &Codec(),
       {12, 1, 3, 1},
       EncodableValue(EncodableList{EncodableValue(int32_t{0})}),
       kInvalidRead},
      {"deep nesting", &Codec(), deep, deepest, "nested more than 256 deep"},
      // A custom type byte followed by something that is no fitting list: the serializer's null.
      {"custom value of no list", &point_codec, {129, 3, 1, 0, 0, 0}, EncodableValue(), ""},
      {"custom value of a short list",
       &point_codec,
       {129, 12, 1, 3, 1, 0, 0, 0},
       EncodableValue(),
       ""},
      // Without the extension the type byte is unknown.
      {"custom value without its serializer",
       &Codec(),
       {129, 12, 0},
       EncodableValue(),
       "Unknown type in StandardCodecSerializer::ReadValueOfType: 129"},
  };
  for (const Row& row : rows) {
    testing::internal::CaptureStderr();
    auto decoded = row.codec->DecodeMessage(row.bytes);
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(decoded) << row.what;
    EXPECT_EQ(*decoded, row.value) << row.what;
    EXPECT_THAT(log, testing::HasSubstr(row.log)) << row.what;
  }
  // No message at all is null, without a word.
  testing::internal::CaptureStderr();
  auto empty = Codec().DecodeMessage(nullptr, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->IsNull());
}

// int32 1 and int64 1 are equal as numbers but are different alternatives of the variant, so they
// have to stay two keys. Their type bytes, 3 and 4, carry the difference through the message.
TEST(StandardMessageCodecTest, MapKeysOfAnyKind) {
  EncodableMap map = {{EncodableValue(int32_t{1}), EncodableValue("one")},
                      {EncodableValue(int64_t{1}), EncodableValue("long one")},
                      {EncodableValue(EncodableList{}), EncodableValue(2.5)}};
  auto decoded = Codec().DecodeMessage(Encode(EncodableValue(map)));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::get<EncodableMap>(*decoded), map);
}

const flutter::StandardMethodCodec& MethodCodec() {
  return flutter::StandardMethodCodec::GetInstance();
}

TEST(StandardMethodCodecTest, CallsAndEnvelopes) {
  flutter::MethodCall<> call("listen", std::make_unique<EncodableValue>(int32_t{5}));
  Bytes bytes = *MethodCodec().EncodeMethodCall(call);
  EXPECT_EQ(bytes, (Bytes{7, 6, 'l', 'i', 's', 't', 'e', 'n', 3, 5, 0, 0, 0}));
  auto decoded = MethodCodec().DecodeMethodCall(bytes.data(), bytes.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->method_name(), "listen");
  EXPECT_EQ(*decoded->arguments(), EncodableValue(int32_t{5}));

  EncodableValue yes(true);
  EXPECT_EQ(*MethodCodec().EncodeSuccessEnvelope(&yes), (Bytes{0, 1}));
  EXPECT_EQ(*MethodCodec().EncodeSuccessEnvelope(), (Bytes{0, 0}));
  EXPECT_EQ(*MethodCodec().EncodeErrorEnvelope("E", "m"), (Bytes{1, 7, 1, 'E', 7, 1, 'm', 0}));
  // An empty message is written as null.
  EXPECT_EQ(*MethodCodec().EncodeErrorEnvelope("E"), (Bytes{1, 7, 1, 'E', 0, 0}));
}

TEST(StandardMethodCodecTest, AValueTheSerializerCannotWriteIsWrittenAsNullInItsPlace) {
  EncodableValue point(flutter::CustomEncodableValue(flutter_test::Point{1, -1}));
  EncodableValue partly(EncodableList{EncodableValue(int32_t{7}), point});
  testing::internal::CaptureStderr();
  Bytes call = *MethodCodec().EncodeMethodCall(
      flutter::MethodCall<>("m", std::make_unique<EncodableValue>(partly)));
  Bytes error = *MethodCodec().EncodeErrorEnvelope("E", "m", &partly);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(call, (Bytes{7, 1, 'm', 12, 2, 3, 7, 0, 0, 0, 0}));
  EXPECT_EQ(error, (Bytes{1, 7, 1, 'E', 7, 1, 'm', 12, 2, 3, 7, 0, 0, 0, 0}));
}

TEST(StandardMethodCodecTest, OnlyAMessageStartingWithANameHoldsACall) {
  for (const Bytes& bytes : {Bytes{}, Bytes{3, 1, 0, 0, 0, 0}, Bytes{0}}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MethodCodec().DecodeMethodCall(bytes.data(), bytes.size()), nullptr);
    testing::internal::GetCapturedStderr();
  }
  // A call cut short is read as far as it goes: the arguments missing are null.
  Bytes cut = {7, 1, 'a'};
  testing::internal::CaptureStderr();
  auto call = MethodCodec().DecodeMethodCall(cut.data(), cut.size());
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("Invalid read"));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->method_name(), "a");
  ASSERT_NE(call->arguments(), nullptr);
  EXPECT_TRUE(call->arguments()->IsNull());
}

TEST(StandardMethodCodecTest, ResponseEnvelopesReachTheResult) {
  std::string seen;
  flutter::MethodResultFunctions<> result(
      [&](const EncodableValue* value) { seen = "success " + std::get<std::string>(*value); },
      [&](const std::string& code, const std::string& message, const EncodableValue*) {
        seen = "error " + code + "/" + message;
      },
      [&] { seen = "not implemented"; });
  Bytes success = {0, 7, 2, 'o', 'k'};
  EXPECT_TRUE(
      MethodCodec().DecodeAndProcessResponseEnvelope(success.data(), success.size(), &result));
  EXPECT_EQ(seen, "success ok");

  flutter::MethodResultFunctions<> error_result(
      nullptr,
      [&](const std::string& code, const std::string& message, const EncodableValue*) {
        seen = "error " + code + "/" + message;
      },
      nullptr);
  Bytes error = {1, 7, 1, 'E', 0, 0};
  EXPECT_TRUE(
      MethodCodec().DecodeAndProcessResponseEnvelope(error.data(), error.size(), &error_result));
  EXPECT_EQ(seen, "error E/");

  flutter::MethodResultFunctions<> unused(nullptr, nullptr, nullptr);
  Bytes garbage = {9, 9};
  EXPECT_FALSE(
      MethodCodec().DecodeAndProcessResponseEnvelope(garbage.data(), garbage.size(), &unused));
}

}  // namespace
