#include "firebase_auth/messages.h"

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

#include "flutter/byte_streams.h"

namespace {

using namespace firebase_auth_windows;
using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

const flutter::StandardMessageCodec& Codec() { return AuthMessageCodec(); }

// Goes through real bytes, so a field lost by either direction shows up in the caller's
// comparison. A failed decode is recorded and replaced by a null value, which avoids dereferencing
// a null pointer here; a caller that then asks for a custom value gets an exception.
EncodableValue RoundTrip(const EncodableValue& value) {
  auto bytes = Codec().EncodeMessage(value);
  auto decoded = Codec().DecodeMessage(*bytes);
  EXPECT_NE(decoded, nullptr);
  return decoded ? *decoded : EncodableValue();
}

// Appends to a vector, as the codec's own writer does.
class VectorWriter : public flutter::ByteStreamWriter {
 public:
  explicit VectorWriter(std::vector<uint8_t>* bytes) : bytes_(bytes) {}
  void WriteByte(uint8_t byte) override { bytes_->push_back(byte); }
  void WriteBytes(const uint8_t* bytes, size_t length) override {
    bytes_->insert(bytes_->end(), bytes, bytes + length);
  }
  void WriteAlignment(uint8_t alignment) override {
    while (bytes_->size() % alignment != 0) bytes_->push_back(0);
  }

 private:
  std::vector<uint8_t>* bytes_;
};

// The bytes of a custom value: its code, then its payload written by the standard serializer
// into the same buffer (doubles are aligned from the start of the message).
std::vector<uint8_t> CustomBytes(uint8_t code, const EncodableValue& payload) {
  std::vector<uint8_t> message{code};
  VectorWriter stream(&message);
  flutter::StandardCodecSerializer::GetInstance().WriteValue(payload, &stream);
  return message;
}

InternalUserInfo FullUserInfo() {
  InternalUserInfo info("uid-1", true, false);
  std::string email = "a@b.c", name = "Ann", photo = "http://p", phone = "+1",
              provider = "Firebase";
  info.set_email(&email);
  info.set_display_name(&name);
  info.set_photo_url(&photo);
  info.set_phone_number(&phone);
  info.set_provider_id(&provider);
  info.set_creation_timestamp(int64_t{1600000000456});
  info.set_last_sign_in_timestamp(int64_t{1700000000123});
  return info;
}

TEST(AuthMessagesTest, UserInfoRoundTripKeepsAllTwelvePositions) {
  EncodableValue decoded = RoundTrip(CustomEncodableValue(FullUserInfo()));
  const auto& info = pigeon::CustomValueAs<InternalUserInfo>(decoded);
  EncodableList expected{EncodableValue("uid-1"),
                         EncodableValue("a@b.c"),
                         EncodableValue("Ann"),
                         EncodableValue("http://p"),
                         EncodableValue("+1"),
                         EncodableValue(true),
                         EncodableValue(false),
                         EncodableValue("Firebase"),
                         EncodableValue(),
                         EncodableValue(),
                         EncodableValue(int64_t{1600000000456}),
                         EncodableValue(int64_t{1700000000123})};
  EXPECT_EQ(info.ToEncodableList(), expected);
  EXPECT_EQ(*info.photo_url(), "http://p");
  EXPECT_EQ(info.last_sign_in_timestamp(), 1700000000123);
}

TEST(AuthMessagesTest, UserCredentialWithoutCredentialEndsInNullAndNestsRecords) {
  InternalUserCredential credential;
  credential.set_user(
      InternalUserDetails(FullUserInfo(), EncodableList{EncodableValue(EncodableMap{})}));
  credential.set_additional_user_info(InternalAdditionalUserInfo(false));
  EncodableList list = credential.ToEncodableList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_TRUE(list[2].IsNull());

  EncodableValue decoded = RoundTrip(CustomEncodableValue(credential));
  const auto& back = pigeon::CustomValueAs<InternalUserCredential>(decoded);
  ASSERT_NE(back.user(), nullptr);
  EXPECT_EQ(back.user()->user_info().uid(), "uid-1");
  EXPECT_EQ(back.user()->provider_data().size(), 1u);
  ASSERT_NE(back.additional_user_info(), nullptr);
  EXPECT_FALSE(back.additional_user_info()->is_new_user());
  EXPECT_EQ(back.credential(), nullptr);
}

TEST(AuthMessagesTest, ActionCodeOperationTakesNullOrEitherIntegerWidth) {
  auto decode = [](const EncodableValue& payload) {
    std::vector<uint8_t> message = CustomBytes(129, payload);
    return *Codec().DecodeMessage(message);
  };
  EXPECT_TRUE(decode(EncodableValue()).IsNull());
  for (EncodableValue payload : {EncodableValue(int32_t{4}), EncodableValue(int64_t{4})}) {
    EncodableValue value = decode(payload);
    EXPECT_EQ(pigeon::CustomValueAs<ActionCodeInfoOperation>(value),
              ActionCodeInfoOperation::kEmailSignIn);
  }
  // Anything else fails the message, which its channel answers as undecodable.
  EXPECT_THROW(Codec().DecodeMessage(CustomBytes(129, EncodableValue("4"))),
               std::bad_variant_access);
  // Written back as a 32-bit integer after its code.
  auto bytes = Codec().EncodeMessage(CustomEncodableValue(ActionCodeInfoOperation::kVerifyEmail));
  EXPECT_EQ(*bytes, CustomBytes(129, EncodableValue(int32_t{2})));
}

// Each record code read from a complete list of well-typed fields, written back byte for byte.
TEST(AuthMessagesTest, EveryRecordCodeRoundTripsByteForByte) {
  const EncodableValue s("s"), n, t(true), i(int64_t{7}), d(2.5), l(EncodableList{}),
      m(EncodableMap{});
  struct Case {
    uint8_t code;
    EncodableList fields;
  } cases[] = {
      {130, {s}},
      {131, {s, s}},
      {132, {n, d, n, s, s}},
      {133, {s, n, s}},
      {134, {s, n}},
      {136, {t, s, n, n, m}},
      {137, {s, s, i, n}},
      {138, {s, n, n, n, n, t, t, n, n, n, i, n}},
      {140, {n, n, n}},
      {141, {s, s, n, s}},
      {142, {s, n, t, n, n, t, s, n}},
      {143, {t, n, n, n, t}},
      {144, {s, l, m}},
      {145, {n, i, i, n, n, s}},
      {146, {s, n, i, n, n, m, n}},
      {147, {n, s, t, t}},
      {148, {i, n, n, s, s}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = CustomBytes(c.code, EncodableValue(c.fields));
    auto decoded = Codec().DecodeMessage(bytes);
    ASSERT_NE(decoded, nullptr) << int(c.code);
    ASSERT_TRUE(std::holds_alternative<CustomEncodableValue>(*decoded)) << int(c.code);
    EXPECT_EQ(*Codec().EncodeMessage(*decoded), bytes) << int(c.code);
    // The fields left null are optional; a value of a wrong kind there is refused, not
    // converted. A 32-bit integer is of a wrong kind for every field of these records.
    for (size_t index = 0; index < c.fields.size(); ++index) {
      if (!c.fields[index].IsNull()) continue;
      EncodableList wrong = c.fields;
      wrong[index] = EncodableValue(int32_t{5});
      EXPECT_ANY_THROW(Codec().DecodeMessage(CustomBytes(c.code, EncodableValue(wrong))))
          << int(c.code) << " field " << index;
    }
  }
}

TEST(AuthMessagesTest, NestedRecordsOfActionCodeInfoAndUserDetailsRoundTrip) {
  std::vector<uint8_t> data =
      CustomBytes(134, EncodableValue(EncodableList{EncodableValue("a@b"), EncodableValue()}));
  std::vector<uint8_t> operation = CustomBytes(129, EncodableValue(int32_t{1}));
  // [operation, data] as a list whose elements are custom values: build it through the codec.
  auto op = *Codec().DecodeMessage(operation);
  auto info_data = *Codec().DecodeMessage(data);
  auto info =
      RoundTrip(CustomEncodableValue(InternalActionCodeInfo::FromEncodableList({op, info_data})));
  EXPECT_TRUE(std::holds_alternative<CustomEncodableValue>(info));
  // A nested value of the wrong class is refused.
  EXPECT_THROW(InternalActionCodeInfo::FromEncodableList({info_data, op}), std::bad_any_cast);
  EXPECT_THROW(InternalUserDetails::FromEncodableList({info_data, EncodableValue(EncodableList{})}),
               std::bad_any_cast);
}

TEST(AuthMessagesTest, FieldsOfTheWrongKindAreRejectedNotConverted) {
  const EncodableValue n;
  struct Case {
    const char* what;
    std::function<void()> decode;
  } cases[] = {
      // uid is a required string
      {"integer for a string",
       [] {
         AuthPigeonFirebaseApp::FromEncodableList(
             {EncodableValue(1), EncodableValue(), EncodableValue()});
       }},
      {"null for a required string",
       [] {
         AuthPigeonFirebaseApp::FromEncodableList(
             {EncodableValue(), EncodableValue(), EncodableValue()});
       }},
      {"integer for an optional string",
       [] {
         AuthPigeonFirebaseApp::FromEncodableList(
             {EncodableValue("a"), EncodableValue(2), EncodableValue()});
       }},
      // TOTP secret [0] is an optional int64: a 32-bit integer is a wrong kind
      {"int32 for int64",
       [] {
         InternalTotpSecret::FromEncodableList({EncodableValue(int32_t{1}), EncodableValue(),
                                                EncodableValue(), EncodableValue(),
                                                EncodableValue("k")});
       }},
      // multi-factor info [1] is a double
      {"int64 for double",
       [] {
         InternalMultiFactorInfo::FromEncodableList({EncodableValue(), EncodableValue(int64_t{1}),
                                                     EncodableValue(), EncodableValue("f"),
                                                     EncodableValue()});
       }},
      {"string for bool",
       [] {
         InternalUserProfile::FromEncodableList(
             {EncodableValue(), EncodableValue(), EncodableValue("true"), EncodableValue(false)});
       }},
      {"map for list",
       [] {
         InternalSignInProvider::FromEncodableList(
             {EncodableValue("p"), EncodableValue(EncodableMap{}), EncodableValue()});
       }},
  };
  for (const Case& c : cases) EXPECT_THROW(c.decode(), std::bad_variant_access) << c.what;

  EXPECT_THROW(InternalUserProfile::FromEncodableList({EncodableValue(), EncodableValue()}),
               pigeon::DecodeError);
  InternalUserProfile profile(true, false);
  EXPECT_THROW(profile.set_field(2, EncodableValue()), std::bad_variant_access);
  EXPECT_TRUE(profile.display_name_changed());
  // Past the end: the index is refused before any layout entry is read (a value that no layout
  // accepts would otherwise be refused as a wrong kind by whatever lies beyond the layout).
  struct Stranger {};
  for (size_t index : {size_t{4}, size_t{1000}}) {
    EXPECT_THROW(profile.set_field(index, CustomEncodableValue(Stranger())), std::out_of_range)
        << index;
  }

  // Through the codec the message as a whole cannot be decoded: the failure reaches the
  // channel, which answers the message as undecodable.
  std::vector<uint8_t> bytes =
      CustomBytes(133, EncodableValue(EncodableList{EncodableValue(int32_t{5}), EncodableValue(),
                                                    EncodableValue()}));
  EXPECT_THROW(Codec().DecodeMessage(bytes), std::bad_variant_access);
}

// Belongs to no record class of the codec, so encoding it reaches the fallback.
struct Unknown {};

TEST(AuthMessagesTest, ValuesOutsideTheTableAreLeftToTheStandardSerializer) {
  EncodableValue plain(EncodableList{EncodableValue("x"), EncodableValue(3.5)});
  EXPECT_EQ(*Codec().EncodeMessage(plain),
            *flutter::StandardMessageCodec::GetInstance().EncodeMessage(plain));
  // The standard serializer cannot write it, and writes null instead.
  testing::internal::CaptureStderr();
  EXPECT_EQ(*Codec().EncodeMessage(CustomEncodableValue(Unknown{})), std::vector<uint8_t>{0});
  std::vector<uint8_t> unknown_code{200, 0};
  EXPECT_TRUE(Codec().DecodeMessage(unknown_code)->IsNull());
  testing::internal::GetCapturedStderr();
}

}  // namespace
