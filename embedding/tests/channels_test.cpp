#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "fake_messenger.h"
#include "flutter/basic_message_channel.h"
#include "flutter/event_channel.h"
#include "flutter/event_stream_handler_functions.h"
#include "flutter/method_channel.h"
#include "flutter/method_result_functions.h"
#include "flutter/standard_message_codec.h"
#include "flutter/standard_method_codec.h"

namespace {

using flutter::EncodableValue;
using Bytes = std::vector<uint8_t>;
using flutter_test::FakeMessenger;

const flutter::StandardMethodCodec& MethodCodec() {
  return flutter::StandardMethodCodec::GetInstance();
}

Bytes Call(const std::string& method, EncodableValue arguments = EncodableValue()) {
  return *MethodCodec().EncodeMethodCall(
      flutter::MethodCall<>(method, std::make_unique<EncodableValue>(std::move(arguments))));
}

// The value is a parameter, so its address is valid for the encoder. Without an argument this is
// the reply for a null result, the bytes 0, 0.
Bytes Success(EncodableValue value = EncodableValue()) {
  return *MethodCodec().EncodeSuccessEnvelope(&value);
}

class MethodChannelTest : public ::testing::Test {
 protected:
  FakeMessenger messenger_;
  flutter::MethodChannel<> channel_{&messenger_, "test/method", &MethodCodec()};
};

TEST_F(MethodChannelTest, UndecodableMessageIsAnsweredNotImplementedWithoutTheHandler) {
  bool called = false;
  channel_.SetMethodCallHandler([&](const flutter::MethodCall<>&, auto) { called = true; });
  testing::internal::CaptureStderr();
  messenger_.Deliver("test/method", Bytes{3, 1});
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(called);
  EXPECT_THAT(log, testing::HasSubstr(
                       "Unable to construct method call from message on channel test/method"));
  EXPECT_EQ(messenger_.replies(), std::vector<Bytes>{Bytes{}});
}

TEST_F(MethodChannelTest, OnlyTheFirstAnswerIsSent) {
  channel_.SetMethodCallHandler([](const flutter::MethodCall<>&, auto result) {
    result->Success(EncodableValue(1));
    testing::internal::CaptureStderr();
    result->Error("late", "too late");
    result->NotImplemented();
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("Only one of Success, Error, or NotImplemented can be called"));
  });
  messenger_.Deliver("test/method", Call("x"));
  EXPECT_EQ(messenger_.replies(), std::vector<Bytes>{Success(EncodableValue(1))});
}

TEST_F(MethodChannelTest, AnswerFromAnotherThreadAfterTheHandlerReturned) {
  std::unique_ptr<flutter::MethodResult<>> kept;
  channel_.SetMethodCallHandler([&](const flutter::MethodCall<>& call, auto result) {
    EXPECT_EQ(call.method_name(), "later");
    kept = std::move(result);
  });
  messenger_.Deliver("test/method", Call("later"));
  EXPECT_TRUE(messenger_.replies().empty());
  std::thread worker([&] { kept->Error("E", "from a worker", EncodableValue(7)); });
  worker.join();
  EncodableValue details(7);
  EXPECT_EQ(messenger_.replies(),
            std::vector<Bytes>{*MethodCodec().EncodeErrorEnvelope("E", "from a worker", &details)});
}

TEST_F(MethodChannelTest, InvokeMethodDeliversTheDartAnswer) {
  std::string answer;
  channel_.InvokeMethod(
      "ping", std::make_unique<EncodableValue>("x"),
      std::make_unique<flutter::MethodResultFunctions<>>(
          [&](const EncodableValue* v) { answer = std::get<std::string>(*v); }, nullptr, nullptr));
  ASSERT_EQ(messenger_.sent().size(), 1u);
  EXPECT_EQ(messenger_.sent()[0].second, Call("ping", EncodableValue("x")));
  Bytes reply = Success(EncodableValue("pong"));
  messenger_.pending_replies_[0](reply.data(), reply.size());
  EXPECT_EQ(answer, "pong");
}

TEST_F(MethodChannelTest, AResultDroppedUnansweredSendsNothingAndSaysSo) {
  channel_.SetMethodCallHandler([](const flutter::MethodCall<>&, auto) {});
  testing::internal::CaptureStderr();
  messenger_.Deliver("test/method", Call("x"));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("Failed to respond to a message. This is a memory leak."));
  EXPECT_TRUE(messenger_.replies().empty());
}

TEST_F(MethodChannelTest, AnEmptyAnswerFromTheDartSideIsNotImplemented) {
  bool not_implemented = false;
  channel_.InvokeMethod("ping", nullptr,
                        std::make_unique<flutter::MethodResultFunctions<>>(
                            nullptr, nullptr, [&] { not_implemented = true; }));
  ASSERT_EQ(messenger_.pending_replies_.size(), 1u);
  messenger_.pending_replies_[0](nullptr, 0);
  EXPECT_TRUE(not_implemented);
  // A call without arguments carries null.
  EXPECT_EQ(messenger_.sent()[0].second, Call("ping"));
}

// A message codec that cannot decode a message starting with 0xFF.
class RefusingCodec : public flutter::MessageCodec<EncodableValue> {
 protected:
  std::unique_ptr<EncodableValue> DecodeMessageInternal(const uint8_t* bytes,
                                                        size_t size) const override {
    if (size > 0 && bytes[0] == 0xFF) return nullptr;
    return flutter::StandardMessageCodec::GetInstance().DecodeMessage(bytes, size);
  }
  std::unique_ptr<std::vector<uint8_t>> EncodeMessageInternal(
      const EncodableValue& value) const override {
    return flutter::StandardMessageCodec::GetInstance().EncodeMessage(value);
  }
};

TEST(BasicMessageChannelTest, AnUndecodableMessageIsAnsweredOnceAndEmpty) {
  FakeMessenger messenger;
  RefusingCodec codec;
  flutter::BasicMessageChannel<> channel(&messenger, "test/basic", &codec);
  int calls = 0;
  channel.SetMessageHandler(
      [&](const EncodableValue& message, const flutter::MessageReply<EncodableValue>& reply) {
        calls++;
        reply(message);
      });
  testing::internal::CaptureStderr();
  messenger.Deliver("test/basic", Bytes{0xFF});
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("Unable to decode message on channel test/basic"));
  messenger.Deliver("test/basic", Bytes{3, 4, 0, 0, 0});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(messenger.replies(), (std::vector<Bytes>{Bytes{}, Bytes{3, 4, 0, 0, 0}}));
  channel.SetMessageHandler(nullptr);
  EXPECT_FALSE(messenger.HasHandler("test/basic"));
}

// Records listen and cancel calls and keeps the sink.
class RecordingStreamHandler : public flutter::StreamHandler<> {
 public:
  explicit RecordingStreamHandler(std::vector<std::string>* log, bool fail_listen = false)
      : log_(log), fail_listen_(fail_listen) {}

  std::unique_ptr<flutter::EventSink<>> sink;

 protected:
  std::unique_ptr<flutter::StreamHandlerError<>> OnListenInternal(
      const EncodableValue* arguments, std::unique_ptr<flutter::EventSink<>>&& events) override {
    log_->push_back(arguments->IsNull() ? "listen" : "listen " + std::get<std::string>(*arguments));
    if (fail_listen_) {
      return std::make_unique<flutter::StreamHandlerError<>>(code_, message_, nullptr);
    }
    sink = std::move(events);
    return nullptr;
  }
  std::unique_ptr<flutter::StreamHandlerError<>> OnCancelInternal(
      const EncodableValue* arguments) override {
    log_->push_back(arguments == nullptr ? "cancel(null)" : "cancel");
    return nullptr;
  }

 private:
  std::vector<std::string>* log_;
  bool fail_listen_;
  const std::string code_ = "denied";
  const std::string message_ = "no stream";
};

TEST(EventChannelTest, ListenCancelAndEvents) {
  FakeMessenger messenger;
  flutter::EventChannel<> channel(&messenger, "test/events", &MethodCodec());
  std::vector<std::string> log;
  auto handler = std::make_unique<RecordingStreamHandler>(&log);
  RecordingStreamHandler* stream = handler.get();
  channel.SetStreamHandler(std::move(handler));

  messenger.Deliver("test/events", Call("cancel"));  // nothing to cancel yet
  messenger.Deliver("test/events", Call("listen", EncodableValue("a")));
  std::thread worker([&] {
    stream->sink->Success(EncodableValue(int32_t{1}));
    stream->sink->Error("E", "bad");
    stream->sink->EndOfStream();
  });
  worker.join();
  // A second listen while active cancels the first stream with null arguments.
  messenger.Deliver("test/events", Call("listen", EncodableValue("b")));
  messenger.Deliver("test/events", Call("cancel"));
  messenger.Deliver("test/events", Call("pause"));

  EXPECT_EQ(log, (std::vector<std::string>{"listen a", "cancel(null)", "listen b", "cancel"}));
  auto replies = messenger.replies();
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(replies[0], *MethodCodec().EncodeErrorEnvelope("error", "No active stream to cancel"));
  EXPECT_EQ(replies[1], Success());
  EXPECT_EQ(replies[2], Success());
  EXPECT_EQ(replies[3], Success());
  EXPECT_EQ(replies[4], Bytes{});
  auto sent = messenger.sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].second, Success(EncodableValue(int32_t{1})));
  EXPECT_EQ(sent[1].second, *MethodCodec().EncodeErrorEnvelope("E", "bad"));
  EXPECT_EQ(sent[2].second, Bytes{});
}

TEST(EventChannelTest, FailedListenIsAnsweredWithTheErrorAndLeavesNoStream) {
  FakeMessenger messenger;
  flutter::EventChannel<> channel(&messenger, "test/events", &MethodCodec());
  std::vector<std::string> log;
  channel.SetStreamHandler(std::make_unique<RecordingStreamHandler>(&log, true));
  messenger.Deliver("test/events", Call("listen"));
  messenger.Deliver("test/events", Call("cancel"));
  EXPECT_EQ(messenger.replies(),
            (std::vector<Bytes>{
                *MethodCodec().EncodeErrorEnvelope("denied", "no stream"),
                *MethodCodec().EncodeErrorEnvelope("error", "No active stream to cancel")}));
}

TEST(EventChannelTest, HandlerFunctionsThatAreMissingAnswerWithAnError) {
  FakeMessenger messenger;
  flutter::EventChannel<> channel(&messenger, "test/events", &MethodCodec());
  channel.SetStreamHandler(std::make_unique<flutter::StreamHandlerFunctions<>>(nullptr, nullptr));
  messenger.Deliver("test/events", Call("listen"));
  EXPECT_EQ(messenger.replies(), std::vector<Bytes>{*MethodCodec().EncodeErrorEnvelope(
                                     "error", "No OnListen handler set")});
}

}  // namespace
