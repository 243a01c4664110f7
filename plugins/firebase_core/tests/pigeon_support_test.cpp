#include "firebase_core/pigeon_support.h"

#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <thread>

#include "fake_messenger.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableValue;

TEST(PigeonSupportTest, ChannelNames) {
  EXPECT_EQ(
      pigeon::ChannelName("firebase_core_platform_interface", "FirebaseCoreHostApi",
                          "initializeApp"),
      "dev.flutter.pigeon.firebase_core_platform_interface.FirebaseCoreHostApi.initializeApp");
  EXPECT_EQ(pigeon::ChannelName("p", "Api", "m", "second"), "dev.flutter.pigeon.p.Api.m.second");
}

TEST(PigeonSupportTest, FailureTextsAreTheSameOnEveryLibrary) {
  auto text = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return pigeon::FailureText(std::current_exception());
    }
    return std::string("nothing thrown");
  };
  EXPECT_EQ(text([] { std::get<std::string>(EncodableValue(1)); }), "bad variant access");
  EXPECT_EQ(text([] { std::any_cast<int>(std::any(std::string())); }), "Bad any_cast");
  EXPECT_EQ(text([] { std::optional<int>().value(); }), "Bad optional access");
  EXPECT_EQ(text([] { EncodableList().at(3); }), "invalid vector subscript");
  EXPECT_EQ(text([] { throw std::runtime_error("own text"); }), "own text");
}

TEST(PigeonSupportTest, EveryCallIsAnsweredOnceEvenFromAnotherThread) {
  flutter_test::FakeMessenger messenger;
  const auto& codec = flutter::StandardMessageCodec::GetInstance();
  pigeon::Reply kept;
  pigeon::SetUpChannel(&messenger, "c", &codec,
                       [&](const EncodableValue&, const pigeon::Reply& reply) { kept = reply; });
  messenger.Deliver("c", *codec.EncodeMessage(EncodableValue(EncodableList{})));
  EXPECT_TRUE(messenger.replies().empty());
  std::thread worker([&] { kept(pigeon::WrapSuccess(EncodableValue(7))); });
  worker.join();
  ASSERT_EQ(messenger.replies().size(), 1u);
  EXPECT_EQ(*codec.DecodeMessage(messenger.replies()[0]),
            EncodableValue(EncodableList{EncodableValue(7)}));
}

}  // namespace
