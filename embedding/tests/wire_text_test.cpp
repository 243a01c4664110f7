/*
 * Checks the text encodings, Base64 in both directions and JSON string quoting, against fixed
 * examples.
 */
#include "wire_text.h"

#include <gtest/gtest.h>

namespace {

TEST(WireTextTest, Base64RoundTripsAndRefusesBadText) {
  for (std::string text : {"", "a", "ab", "abc", "abcd", "\xFF\x00\x10"}) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    std::vector<uint8_t> back;
    ASSERT_TRUE(engine::Base64Decode(engine::Base64Encode(bytes.data(), bytes.size()), &back));
    EXPECT_EQ(back, bytes);
  }
  // Two bytes are 16 bits: three characters of six bits, the last filled up with zeros, and one
  // padding sign.
  EXPECT_EQ(engine::Base64Encode(reinterpret_cast<const uint8_t*>("ab"), 2), "YWI=");
  std::vector<uint8_t> out;
  // A single character carries six bits, too few for a byte.
  EXPECT_FALSE(engine::Base64Decode("Y", &out));
  EXPECT_FALSE(engine::Base64Decode("YW*=", &out));
  EXPECT_FALSE(engine::Base64Decode("YQ===", &out));
}

TEST(WireTextTest, JsonQuoteEscapes) {
  EXPECT_EQ(engine::JsonQuote("a\"b\\c\n\x01"), R"("a\"b\\c\n\u0001")");
}

}  // namespace
