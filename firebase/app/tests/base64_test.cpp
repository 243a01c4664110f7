#include "firebase/base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64Test, FourEncodings) {
  struct Row {
    std::string input, standard, url_safe, url_safe_padded, standard_padded;
  } rows[] = {
      {"abc", "YWJj", "YWJj", "YWJj", "YWJj"},
      {"ab", "YWI", "YWI", "YWI=", "YWI="},
      {"a", "YQ", "YQ", "YQ==", "YQ=="},
      {"", "", "", "", ""},
      {"\xfb\xff\xbf", "+/+/", "-_-_", "-_-_", "+/+/"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(firebase::Base64Encode(row.input), row.standard);
    EXPECT_EQ(firebase::Base64EncodeUrlSafe(row.input), row.url_safe);
    EXPECT_EQ(firebase::Base64EncodeUrlSafeWithPadding(row.input), row.url_safe_padded);
    EXPECT_EQ(firebase::Base64EncodeWithPadding(row.input), row.standard_padded);
  }
}

TEST(Base64Test, StrictDecoding) {
  struct Row {
    const char* text;
    bool ok;
    std::string bytes;
  } rows[] = {
      {"YQ", true, "a"},
      {"YQ==", true, "a"},
      {"YQ=", true, "a"},
      {"YWI", true, "ab"},
      {"YWI=", true, "ab"},
      {"YWJj", true, "abc"},
      {"+/-_", true, "\xfb\xff\xbf"},  // the two alphabets mixed
      {"", true, ""},
      {"YW", false, ""},     // unused bits are not zero
      {"YWJjZ", false, ""},  // five characters: length modulo 4 is 1
      {"YWJjA", false, ""},  // 4n+1 characters whose last one would carry no bits
      {"YWJj=", false, ""},  // padding past the last group
      {"YQ===", false, ""},
      {"YQ==YWJj", false, ""},  // padding before the last group
      {"Y=Q=", false, ""},
      {"YW*j", false, ""},  // outside both alphabets
  };
  for (const Row& row : rows) {
    std::string out = "left over";
    EXPECT_EQ(firebase::Base64Decode(row.text, &out), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(out, row.bytes) << row.text;
    } else {
      EXPECT_EQ(out, "") << row.text;
    }
  }
}

}  // namespace
