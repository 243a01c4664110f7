/*
 * Checks how a Variant stores, copies, prints and converts its values, and how it is read from
 * FlexBuffers and JSON. The tests share no state: each builds its own input and compares the
 * result with literal values. Where a misuse or an unsupported value is expected to be reported, a
 * LogCapture is created before the call, and its lines are compared in order with the exact
 * messages. The verifier tests work on raw FlexBuffer bytes, since a builder doesn't produce the
 * malformed layouts they need.
 */
#include "firebase/variant.h"

#include <flatbuffers/flexbuffers.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "firebase/variant_util.h"
#include "log_capture.h"

namespace {

using firebase::Variant;
using firebase_test::LogCapture;

TEST(VariantTest, KindsAndDeepCopies) {
  EXPECT_EQ(Variant().type(), Variant::kTypeNull);
  EXPECT_EQ(Variant(int64_t{5}).type(), Variant::kTypeInt64);
  EXPECT_EQ(Variant(2.5).type(), Variant::kTypeDouble);
  EXPECT_EQ(Variant(true).type(), Variant::kTypeBool);
  EXPECT_EQ(Variant("short").type(), Variant::kTypeSmallString);
  // Text given at run time is stored by length: the 5 characters above fit inside the Variant,
  // while these 16 need a string of their own.
  EXPECT_EQ(Variant(std::string(16, 'x')).type(), Variant::kTypeMutableString);
  EXPECT_EQ(Variant::FromStaticString("s").type(), Variant::kTypeStaticString);
  EXPECT_EQ(Variant::FromStaticBlob("ab", 2).type(), Variant::kTypeStaticBlob);
  EXPECT_EQ(Variant::FromMutableBlob("ab", 2).type(), Variant::kTypeMutableBlob);
  EXPECT_EQ(Variant::EmptyVector().type(), Variant::kTypeVector);
  EXPECT_EQ(Variant::EmptyMap().type(), Variant::kTypeMap);

  // The change is made one level down, in a vector inside the map. A copy that shared nested
  // containers would show 3 elements on both sides instead of 2 and 3.
  Variant original = Variant::EmptyMap();
  original.map()["list"] = Variant(std::vector<Variant>{Variant(1), Variant("a")});
  Variant copy = original;
  copy.map()["list"].vector().push_back(Variant(2));
  EXPECT_EQ(original.map()["list"].vector().size(), 2u);
  EXPECT_EQ(copy.map()["list"].vector().size(), 3u);
  // Strings of different kinds are equal when their texts are.
  EXPECT_EQ(Variant::FromStaticString("abc"), Variant::FromMutableString("abc"));
  EXPECT_EQ(Variant("abc"), Variant::FromMutableString("abc"));
}

// A getter of the wrong kind logs an assertion and still returns a neutral value (0, "", null or
// an empty vector), so the test runs on and can compare all four messages at once.
TEST(VariantTest, GettersOfTheWrongKindAssert) {
  LogCapture capture;
  EXPECT_EQ(Variant("x").int64_value(), 0);
  EXPECT_STREQ(Variant(1).string_value(), "");
  EXPECT_EQ(Variant(1).blob_data(), nullptr);
  EXPECT_TRUE(Variant(true).vector().empty());
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "ASSERT: Expected Variant to be of type Int64, but it was of type SmallString.",
                "ASSERT: Expected Variant to be a String, but it was of type Int64.",
                "ASSERT: Expected Variant to be a Blob, but it was of type Int64.",
                "ASSERT: Expected Variant to be of type Vector, but it was of type Bool."}));
  // This call logs an assertion too, so it has to follow the exact comparison of the captured
  // lines above.
  EXPECT_STREQ(Variant::TypeName(99), "Unknown");
  EXPECT_TRUE(capture.Contains("ASSERT: t >= 0 && t <= num_variant_types"));
}

TEST(VariantTest, AsString) {
  EXPECT_EQ(Variant(int64_t{-42}).AsString(), "-42");
  EXPECT_EQ(Variant(2.5).AsString(), "2.5000000000000000");
  // Large doubles keep every digit: the text reads back as the same number.
  for (double large : {1e63, -1e63, 1.7976931348623157e308, 123456789012345678.0}) {
    // The comparison is with the double nearest to each literal, as 123456789012345678 has no
    // exact double. The largest value needs 309 digits before the point, so the text can't be
    // built in a short fixed buffer.
    EXPECT_EQ(std::stod(Variant(large).AsString()), large) << large;
  }
  // 1e63 has 64 digits before the point, then come the point and 16 decimals: 64 + 17 = 81
  // characters.
  EXPECT_EQ(Variant(1e63).AsString().size(), std::string("1").size() + 63 + 17);
  EXPECT_EQ(Variant(false).AsString(), "false");
  EXPECT_EQ(Variant::FromStaticString("text").AsString(), "text");
  EXPECT_EQ(Variant().AsString(), "");
  EXPECT_EQ(Variant::EmptyVector().AsString(), "");
}

TEST(VariantToJsonTest, CompactSortedAndEscaped) {
  std::map<Variant, Variant> map;
  map[Variant("b")] = Variant(0.1);
  map[Variant("a")] = Variant(std::vector<Variant>{Variant(), Variant(true), Variant(int64_t{7})});
  map[Variant("q\"\\\n\x01\xC3\xA9")] = Variant("");
  EXPECT_EQ(firebase::VariantToJson(Variant(map)),
            R"({"a":[null,true,7],"b":0.10000000000000001,"q\"\\\n\u0001\u00E9":""})");
  // Number and bool keys are written as strings.
  std::map<Variant, Variant> numbers = {{Variant(1), Variant(2)}, {Variant(true), Variant(3)}};
  EXPECT_EQ(firebase::VariantToJson(Variant(numbers)), R"({"1":2,"true":3})");
}

// One unsupported key or element discards the whole text: the valid 1 ahead of the blob isn't kept
// as a partial array.
TEST(VariantToJsonTest, NonFundamentalKeysAndBlobsEmptyTheResult) {
  LogCapture capture;
  std::map<Variant, Variant> vector_key = {{Variant::EmptyVector(), Variant(1)}};
  EXPECT_EQ(firebase::VariantToJson(Variant(vector_key)), "");
  std::vector<Variant> with_blob = {Variant(1), Variant::FromMutableBlob("x", 1)};
  EXPECT_EQ(firebase::VariantToJson(Variant(with_blob)), "");
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "ERROR: Variants of non-fundamental types may not be used as map keys.",
                "ERROR: Variants containing blobs are not supported."}));
}

TEST(FlexbufferToVariantTest, EveryKind) {
  flexbuffers::Builder builder;
  builder.Map([&] {
    builder.Int("int", -3);
    // Above the int32 maximum of 2147483647, so a conversion through 32 signed bits would give
    // -294967296.
    builder.UInt("uint", 4000000000u);
    builder.IndirectInt("indirect", 9);
    builder.Double("double", 1.25);
    builder.Float("float", 0.5f);
    builder.Bool("bool", true);
    builder.String("string", "text");
    // The first Key call is the entry's name and the second its value, which covers a value of the
    // key type; it converts to a string.
    builder.Key("key_value");
    builder.Key("the key");
    builder.Vector("vector", [&] {
      builder.Int(1);
      builder.String("two");
    });
    // A typed vector stores one element type for the whole vector, and the fixed one below also
    // has its length in its type instead of in front of the data. Both must still become ordinary
    // vectors.
    builder.TypedVector("typed", [&] {
      builder.Int(1);
      builder.Int(2);
    });
    int fixed[3] = {7, 8, 9};
    builder.FixedTypedVector("fixed", fixed, 3);
    builder.Map("map", [&] { builder.Int("inner", 1); });
    builder.Null("null");
  });
  // Finish writes the root, and GetBuffer may only be called after it.
  builder.Finish();
  Variant v = firebase::FlexbufferToVariant(flexbuffers::GetRoot(builder.GetBuffer()));
  ASSERT_TRUE(v.is_map());
  auto& m = v.map();
  EXPECT_EQ(m[Variant("int")], Variant(int64_t{-3}));
  EXPECT_EQ(m[Variant("uint")], Variant(int64_t{4000000000}));
  EXPECT_EQ(m[Variant("indirect")], Variant(int64_t{9}));
  EXPECT_EQ(m[Variant("double")], Variant(1.25));
  EXPECT_EQ(m[Variant("float")], Variant(0.5));
  EXPECT_EQ(m[Variant("bool")], Variant(true));
  EXPECT_EQ(m[Variant("string")], Variant("text"));
  EXPECT_EQ(m[Variant("key_value")], Variant("the key"));
  EXPECT_EQ(m[Variant("vector")], Variant(std::vector<Variant>{Variant(1), Variant("two")}));
  EXPECT_EQ(m[Variant("typed")], Variant(std::vector<Variant>{Variant(1), Variant(2)}));
  EXPECT_EQ(m[Variant("fixed")], Variant(std::vector<Variant>{Variant(7), Variant(8), Variant(9)}));
  EXPECT_EQ(m[Variant("map")].map().at(Variant("inner")), Variant(1));
  EXPECT_TRUE(m[Variant("null")].is_null());
}

TEST(FlexbufferToVariantTest, BlobsBecomeNullWithAnError) {
  LogCapture capture;
  flexbuffers::Builder builder;
  uint8_t bytes[] = {1, 2, 3};
  builder.Blob(bytes, 3);
  builder.Finish();
  EXPECT_TRUE(firebase::FlexbufferToVariant(flexbuffers::GetRoot(builder.GetBuffer())).is_null());
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"ERROR: Flexbuffers containing blobs are not supported."});
}

TEST(VerifyFlexBufferTest, EveryKeyMustEndInsideTheBuffer) {
  // A root that is a key: its bytes, the root's offset back to them (2), its packed type (key,
  // 8 bits: 0x10) and width (1).
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    bool valid;
  } rows[] = {
      {"a key with its NUL", {'k', 0, 2, 0x10, 1}, true},
      // No NUL follows: a reader of the key would run past the end.
      {"a key without a NUL", {'k', 'l', 2, 0x10, 1}, false},
      // A vector of one element (packed type: vector, 8 bits: 0x28) whose offset 0 points back
      // at the vector itself: converting it would recurse until the stack runs out.
      {"a vector that holds itself", {1, 0, 0x28, 2, 0x28, 1}, false},
  };
  // Offsets are subtracted from the position of the byte that holds them. In the third row the
  // root at index 3 holds 2 and leads to index 1, where the element holds 0 and so leads to index
  // 1 again.
  for (const Row& row : rows) {
    EXPECT_EQ(firebase::VerifyFlexBuffer(row.bytes.data(), row.bytes.size()), row.valid)
        << row.what;
  }

  // The same inside a map, whose lookups compare keys: the builder's map {"k": 1} (its only NUL
  // ends the key) with that NUL overwritten.
  flexbuffers::Builder builder;
  builder.Map([&] { builder.UInt("k", 1); });
  builder.Finish();
  std::vector<uint8_t> map = builder.GetBuffer();
  // The untouched buffer must pass first, so that the later refusal can only come from the
  // overwritten byte. The two checks after it confirm that byte 1 really is the key's NUL.
  ASSERT_TRUE(firebase::VerifyFlexBuffer(map.data(), map.size()));
  ASSERT_EQ(map[0], 'k');
  ASSERT_EQ(map[1], 0);
  map[1] = 'x';
  // With a zero left anywhere later in the buffer, the key would still end inside it and the case
  // would prove nothing.
  ASSERT_EQ(std::count(map.begin(), map.end(), 0), 0);
  EXPECT_FALSE(firebase::VerifyFlexBuffer(map.data(), map.size()));
}

TEST(VerifyFlexBufferTest, RefusesVectorsSharedIntoExponentialWork) {
  // Forty vectors of two elements, each element pointing at the vector before (all 8 bits wide,
  // packed type 0x28): 200 bytes that a conversion would expand into 2^40 values.
  std::vector<uint8_t> bytes = {0};  // the size of an empty vector, whose data starts at 1
  size_t previous = 1;
  for (int i = 0; i < 40; ++i) {
    // The size byte goes at bytes.size(), so the elements start one further on. In the first round
    // data is 2, and the elements at 2 and 3 hold 1 and 2, both leading to index 1. Later rounds
    // hold 5 and 6, as each vector takes 5 bytes, so the offsets always fit in 8 bits.
    size_t data = bytes.size() + 1;
    bytes.insert(bytes.end(), {2, static_cast<uint8_t>(data - previous),
                               static_cast<uint8_t>(data + 1 - previous), 0x28, 0x28});
    previous = data;
  }
  // The root: at index 201, with the last vector's data at 197, its offset is 4.
  bytes.insert(bytes.end(), {static_cast<uint8_t>(bytes.size() - previous), 0x28, 1});
  std::vector<uint8_t> reuse_tracker;
  // The library's own verifier accepts these bytes, because its reuse tracker lets it skip a
  // vector it has already checked. The refusal below is therefore about the cost of expanding
  // shared vectors, not about a broken layout.
  ASSERT_TRUE(flexbuffers::VerifyBuffer(bytes.data(), bytes.size(), &reuse_tracker));
  EXPECT_FALSE(firebase::VerifyFlexBuffer(bytes.data(), bytes.size()));
}

TEST(JsonToVariantTest, ParsesOrGivesNull) {
  Variant v = firebase::JsonToVariant(R"({"a": [1, 2.5, "x", true, null], "b": {"c": "d"}})");
  ASSERT_TRUE(v.is_map());
  EXPECT_EQ(v.map().at(Variant("a")),
            Variant(std::vector<Variant>{Variant(1), Variant(2.5), Variant("x"), Variant(true),
                                         Variant()}));
  // Writing the value back drops the spaces of the input and prints 2.5 in its short form, unlike
  // AsString, which pads it to 16 decimals.
  EXPECT_EQ(firebase::VariantToJson(v), R"({"a":[1,2.5,"x",true,null],"b":{"c":"d"}})");
  // A null pointer and malformed text both give a null Variant, the same value that a JSON null
  // has inside the array above.
  EXPECT_TRUE(firebase::JsonToVariant(nullptr).is_null());
  EXPECT_TRUE(firebase::JsonToVariant("{not json").is_null());
}

}  // namespace
