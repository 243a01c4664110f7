/*
 * Tests the channel helpers on their own, with small handlers in place of a plug-in. Messages are
 * delivered through a test engine, which collects the replies, so each test can check both their
 * number and their content. Two codecs defined here add ways of refusing a message to those of the
 * standard codec: one returns null when the bytes run out, the other also throws. The last test
 * runs the same malformed messages through the three codecs and expects one well-formed answer
 * each time.
 */
#include "firebase_core/pigeon_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "flutter/byte_streams.h"
#include "flutter/standard_codec_serializer.h"
#include "flutter/standard_message_codec.h"
#include "test_engine.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableValue;

// Covers both forms: without a suffix the name ends at the method, with one the suffix follows
// after a dot.
TEST(PigeonSupportTest, ChannelNames) {
  EXPECT_EQ(
      pigeon::ChannelName("firebase_core_platform_interface", "FirebaseCoreHostApi",
                          "initializeApp"),
      "dev.flutter.pigeon.firebase_core_platform_interface.FirebaseCoreHostApi.initializeApp");
  EXPECT_EQ(pigeon::ChannelName("p", "Api", "m", "second"), "dev.flutter.pigeon.p.Api.m.second");
}

// Raises each exception for real and passes it on as SetUpChannel does, from inside a catch block.
// The first four texts are fixed by FailureText; the runtime_error keeps its own what().
TEST(PigeonSupportTest, FailureTextsAreTheSameOnEveryLibrary) {
  auto text = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return pigeon::FailureText(std::current_exception());
    }
    // Reached just when the thrower returns normally, and then fails the comparison with a
    // readable text.
    return std::string("nothing thrown");
  };
  EXPECT_EQ(text([] { std::get<std::string>(EncodableValue(1)); }), "bad variant access");
  EXPECT_EQ(text([] { std::any_cast<int>(std::any(std::string())); }), "Bad any_cast");
  EXPECT_EQ(text([] { std::optional<int>().value(); }), "Bad optional access");
  EXPECT_EQ(text([] { EncodableList().at(3); }), "invalid vector subscript");
  EXPECT_EQ(text([] { throw std::runtime_error("own text"); }), "own text");
}

// The handler stores the Reply and returns without answering. The stored copy keeps the call open,
// so there is no reply yet, and calling it later from a worker thread delivers one.
TEST(PigeonSupportTest, EveryCallIsAnsweredOnceEvenFromAnotherThread) {
  engine_testing::TestEngine engine;
  const auto& codec = flutter::StandardMessageCodec::GetInstance();
  pigeon::Reply kept;
  pigeon::SetUpChannel(engine.binary_messenger(), "c", &codec,
                       [&](const EncodableValue&, const pigeon::Reply& reply) { kept = reply; });
  engine.Deliver("c", *codec.EncodeMessage(EncodableValue(EncodableList{})));
  EXPECT_TRUE(engine.replies().empty());
  std::thread worker([&] { kept(pigeon::WrapSuccess(EncodableValue(7))); });
  // The join comes before the replies are read, so the test does not look at them while the worker
  // may still be adding one.
  worker.join();
  ASSERT_EQ(engine.replies().size(), 1u);
  EXPECT_EQ(*codec.DecodeMessage(engine.replies()[0]),
            EncodableValue(EncodableList{EncodableValue(7)}));
}

// The handler tries to answer three times: with 1, with 2 through a copy, and by throwing. The
// copy shares the state of the original, so the 2 and the error are both dropped.
TEST(PigeonSupportTest, ASecondReplyOfAnyCopyIsIgnored) {
  engine_testing::TestEngine engine;
  const auto& codec = flutter::StandardMessageCodec::GetInstance();
  pigeon::SetUpChannel(engine.binary_messenger(), "c", &codec,
                       [&](const EncodableValue&, const pigeon::Reply& reply) {
                         pigeon::Reply copy = reply;
                         reply(pigeon::WrapSuccess(EncodableValue(1)));
                         copy(pigeon::WrapSuccess(EncodableValue(2)));
                         // A handler that throws after replying is not answered again.
                         throw std::runtime_error("after the reply");
                       });
  // Capturing must start before the delivery, because the dropped answers are reported on stderr
  // while the handler runs.
  testing::internal::CaptureStderr();
  engine.Deliver("c", *codec.EncodeMessage(EncodableValue(EncodableList{})));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("answered more than once"));
  EXPECT_EQ(engine.replies(), std::vector<std::vector<uint8_t>>{
                                  *codec.EncodeMessage(pigeon::WrapSuccess(EncodableValue(1)))});
}

// The standard codec reads a malformed message as default values; a codec may also give null for
// it, and a plug-in's serializer may throw for a record that does not fit. Every way, the call is
// answered once, with an error.
class ReadsPastTheEnd : public flutter::ByteStreamReader {
 public:
  // Keeps a reference, not a copy: the vector must outlive the reader.
  explicit ReadsPastTheEnd(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint8_t ReadByte() override {
    // Gives 0 and records the failure instead of throwing, so the serializer runs on and the
    // caller must check the flag afterwards.
    if (position_ >= bytes_.size()) {
      failed = true;
      return 0;
    }
    return bytes_[position_++];
  }
  void ReadBytes(uint8_t* buffer, size_t length) override {
    // Goes through ReadByte, so a block that is partly missing sets the flag too.
    for (size_t i = 0; i < length; ++i) buffer[i] = ReadByte();
  }
  void ReadAlignment(uint8_t alignment) override {
    while (position_ % alignment != 0) ReadByte();
  }
  size_t GetRemaining() const override {
    return bytes_.size() - std::min(position_, bytes_.size());
  }
  // Once set it is not cleared, so a reader serves for one message.
  bool failed = false;

 private:
  const std::vector<uint8_t>& bytes_;
  size_t position_ = 0;
};

// The standard values, or null for a message that ends early.
class StrictCodec : public flutter::MessageCodec<EncodableValue> {
 protected:
  std::unique_ptr<EncodableValue> DecodeMessageInternal(const uint8_t* bytes,
                                                        size_t size) const override {
    // Declared before the reader, which refers to it.
    std::vector<uint8_t> message(bytes, bytes + size);
    ReadsPastTheEnd reader(message);
    EncodableValue value = flutter::StandardCodecSerializer::GetInstance().ReadValue(&reader);
    // The value may be complete in form and still be made of filler. For {12, 1, 7, 5, 'a'} the
    // string wants 5 bytes and finds 1; the other four read as 0 and set the flag, so the result
    // is null.
    if (reader.failed) return nullptr;
    return std::make_unique<EncodableValue>(std::move(value));
  }
  std::unique_ptr<std::vector<uint8_t>> EncodeMessageInternal(
      const EncodableValue& value) const override {
    // Encoding is that of the standard codec, so the test can decode a reply with it whichever
    // codec the channel uses.
    return flutter::StandardMessageCodec::GetInstance().EncodeMessage(value);
  }
};

// Throws for a list of three, as a serializer does for a record whose fields do not fit.
class ThrowingCodec : public StrictCodec {
 protected:
  std::unique_ptr<EncodableValue> DecodeMessageInternal(const uint8_t* bytes,
                                                        size_t size) const override {
    std::unique_ptr<EncodableValue> value = StrictCodec::DecodeMessageInternal(bytes, size);
    // A null from the strict codec has no list to look at and is passed on unchanged; just a
    // decoded list of exactly three elements throws.
    const auto* list = value ? std::get_if<EncodableList>(value.get()) : nullptr;
    if (list != nullptr && list->size() == 3) throw pigeon::DecodeError("no such record");
    return value;
  }
};

// Delivers 6 messages through each of 3 codecs, 18 calls in all. Which kind of answer comes back
// may depend on the codec; that there is one, and that it has a valid shape, may not.
TEST(PigeonSupportTest, MalformedMessagesAreAnsweredOnceWhicheverWayTheCodecReadsThem) {
  StrictCodec strict;
  ThrowingCodec throwing;
  const flutter::MessageCodec<EncodableValue>* codecs[] = {
      &flutter::StandardMessageCodec::GetInstance(), &strict, &throwing};
  // The handler takes a string argument, as a host API does.
  auto handler = [](const EncodableValue& message, const pigeon::Reply& reply) {
    // Throws by itself for a message that is no list or an empty one, which leaves the answer to
    // SetUpChannel.
    const EncodableValue& name = std::get<EncodableList>(message).at(0);
    if (name.IsNull()) return reply(pigeon::NullArgumentError("name"));
    reply(pigeon::WrapSuccess(EncodableValue(std::get<std::string>(name))));
  };
  const std::vector<uint8_t> messages[] = {
      {12, 1, 7, 5, 'a'},  // the string is cut short
      {12, 2, 7, 1},       // so is the list
      {12, 1, 3, 1},       // the argument is no string
      {99},                // no list at all
      {12, 3, 0, 0, 0},    // a list of three, which the throwing codec refuses
      {},                  // nothing
  };
  for (const auto* codec : codecs) {
    // A new engine for each codec starts with no replies and no handler left from the previous
    // round.
    engine_testing::TestEngine engine;
    pigeon::SetUpChannel(engine.binary_messenger(), "c", codec, handler);
    for (const auto& message : messages) {
      // The captured text is thrown away: failed decoding writes to stderr, and here just the
      // replies matter.
      testing::internal::CaptureStderr();
      size_t before = engine.replies().size();
      engine.Deliver("c", message);
      testing::internal::GetCapturedStderr();
      ASSERT_EQ(engine.replies().size(), before + 1);
      std::unique_ptr<EncodableValue> reply =
          flutter::StandardMessageCodec::GetInstance().DecodeMessage(engine.replies().back());
      const auto* list = std::get_if<EncodableList>(reply.get());
      ASSERT_NE(list, nullptr);
      // A success would carry the one string; these carry an error or an empty text.
      if (list->size() == 1) {
        // A codec that fills in default values lets the handler succeed with an empty string, so
        // this counts as an answer as well.
        EXPECT_EQ(list->at(0), EncodableValue(std::string()));
      } else {
        ASSERT_EQ(list->size(), 3u);
        EXPECT_TRUE(std::holds_alternative<std::string>(list->at(0)));
      }
    }
  }
}

}  // namespace
