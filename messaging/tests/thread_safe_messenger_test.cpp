/*
 * Drives ThreadSafeMessenger against a test engine that records what reaches it: messages sent,
 * replies returned and reports of calls made wrongly. Tests act as the Dart side through Deliver,
 * which runs the installed handler, and as client code by sending or replying from a worker
 * thread. Workers are joined before their results are read, so the plain locals and the engine's
 * records need no lock of their own. Log lines are checked by capturing stderr around the step
 * that writes them.
 */
#include "messaging/thread_safe_messenger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "flutter_windows_stand_in.h"
#include "test_engine.h"

namespace {

using engine_testing::Bytes;
using engine_testing::TakeEngineReports;
using engine_testing::TestEngine;
using messaging::ThreadSafeMessenger;
using ::testing::HasSubstr;

class ThreadSafeMessengerTest : public ::testing::Test {
 protected:
  TestEngine engine_;
  // Declared after engine_ because it is built from the engine's messenger and must be destroyed
  // first, while the engine object still exists.
  std::unique_ptr<ThreadSafeMessenger> messenger_ =
      std::make_unique<ThreadSafeMessenger>(engine_.messenger());
};

TEST_F(ThreadSafeMessengerTest, SendsFromAnotherThreadUnderTheMessengersLock) {
  const Bytes message = {1, 2, 3};
  std::thread worker([&] { messenger_->Send("test/events", message.data(), message.size()); });
  worker.join();
  EXPECT_THAT(engine_.sent(), ::testing::ElementsAre(std::make_pair("test/events", message)));
  EXPECT_THAT(TakeEngineReports(), ::testing::IsEmpty());
}

// The rule the messenger keeps, shown by the client wrapper's own messenger, which keeps it only
// on the platform thread: the same send from a worker is reported and not made.
TEST_F(ThreadSafeMessengerTest, TheStandInReportsASendOutsideTheLock) {
  const Bytes message = {1};
  std::thread worker(
      [&] { engine_.binary_messenger()->Send("test/events", message.data(), message.size()); });
  worker.join();
  EXPECT_TRUE(engine_.sent().empty());
  EXPECT_THAT(TakeEngineReports(),
              ::testing::ElementsAre(HasSubstr(
                  "FlutterDesktopMessengerSend was called from a thread other than the platform "
                  "thread outside FlutterDesktopMessengerLock")));
}

TEST_F(ThreadSafeMessengerTest, AHandlersReplyMayComeFromAnotherThreadOnce) {
  // Keeping a copy of the reply keeps its shared PendingAnswer alive after the handler returns;
  // without it the answer would be logged as dropped during Deliver.
  flutter::BinaryReply kept;
  messenger_->SetMessageHandler(
      "test/call", [&](const uint8_t*, size_t, flutter::BinaryReply reply) { kept = reply; });
  engine_.Deliver("test/call", {7});
  EXPECT_TRUE(engine_.replies().empty());
  const Bytes answer = {4, 2};
  testing::internal::CaptureStderr();
  std::thread worker([&] {
    kept(answer.data(), answer.size());
    kept(answer.data(), answer.size());  // a copy shares the answer: ignored
  });
  worker.join();
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("answered more than once"));
  // Two calls give one reply, {4, 2}: the first sets the answered flag, and the second finds it
  // set and returns before taking the lock.
  EXPECT_EQ(engine_.replies(), std::vector<Bytes>{answer});
}

TEST_F(ThreadSafeMessengerTest, ADroppedReplyIsNamed) {
  messenger_->SetMessageHandler("test/call", [](const uint8_t*, size_t, flutter::BinaryReply) {});
  testing::internal::CaptureStderr();
  // The handler ignores its reply, so the last reference to the pending answer goes during Deliver
  // and its destructor writes the log line.
  engine_.Deliver("test/call", {7});
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("A message on channel test/call was dropped without an answer"));
  engine_.AllowUnanswered();
}

TEST_F(ThreadSafeMessengerTest, OnceTheEngineHasGoneNothingReachesIt) {
  flutter::BinaryReply kept;
  messenger_->SetMessageHandler(
      "test/call", [&](const uint8_t*, size_t, flutter::BinaryReply reply) { kept = reply; });
  engine_.Deliver("test/call", {7});
  engine_.ShutDown();
  engine_.AllowUnanswered();

  const Bytes message = {1};
  int empty_answers = 0;
  std::thread worker([&] {
    // The late reply counts as answered, so nothing is logged when it goes, but the lock finds the
    // engine unavailable and sends no response.
    kept(message.data(), message.size());
    messenger_->Send("test/events", message.data(), message.size());
    messenger_->Send("test/asks", message.data(), message.size(),
                     [&](const uint8_t* data, size_t size) {
                       // Runs on the worker inside Send itself, so the count is already final at
                       // the join.
                       if (data == nullptr && size == 0) ++empty_answers;
                     });
  });
  worker.join();
  // With the engine gone, this returns before storing the handler or setting a callback.
  messenger_->SetMessageHandler("test/other", [](const uint8_t*, size_t, flutter::BinaryReply) {});
  messenger_.reset();  // removes no handler from the gone engine
  EXPECT_EQ(empty_answers, 1);
  EXPECT_TRUE(engine_.replies().empty());
  EXPECT_TRUE(engine_.sent().empty());
  EXPECT_THAT(TakeEngineReports(), ::testing::IsEmpty());
}

TEST_F(ThreadSafeMessengerTest, ItsHandlersGoWithIt) {
  messenger_->SetMessageHandler(
      "test/a", [](const uint8_t*, size_t, flutter::BinaryReply reply) { reply(nullptr, 0); });
  EXPECT_TRUE(engine_.Handles("test/a"));
  messenger_.reset();
  EXPECT_FALSE(engine_.Handles("test/a"));
}

// A handler replaced on the platform thread may own what takes a lock under which another thread
// sends through the messenger (a stream handler that unregisters from an Auth while it notifies):
// it goes once the messenger's lock is let go, so that the other thread's send can finish.
TEST_F(ThreadSafeMessengerTest, AReplacedHandlerGoesOutsideTheMessengersLock) {
  // Runs an action at the moment the handler owning it is destroyed. It is held through a
  // shared_ptr because std::function copies its captures, and copies of the struct itself would
  // each run the action.
  struct OnDestruction {
    std::function<void()> run;
    ~OnDestruction() { run(); }
  };
  std::promise<void> sent;
  std::future<void> sent_future = sent.get_future();
  std::thread sender;
  bool sent_while_going = false;
  auto going = std::make_shared<OnDestruction>();
  going->run = [&] {
    sender = std::thread([&] {
      const Bytes message = {1};
      messenger_->Send("test/stream", message.data(), message.size());
      sent.set_value();
    });
    // The wait is bounded because a handler destroyed under the lock would block the sender while
    // this thread waits for it; after five seconds that deadlock becomes a failed expectation.
    // Joining here instead would hang.
    sent_while_going = sent_future.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  };
  messenger_->SetMessageHandler("test/stream",
                                [going](const uint8_t*, size_t, flutter::BinaryReply) {});
  going.reset();  // the handler holds the last reference
  // Replacing the handler destroys the old one on this thread, so the action above runs, and sets
  // sent_while_going, before this call returns.
  messenger_->SetMessageHandler("test/stream", [](const uint8_t*, size_t, flutter::BinaryReply) {});
  // By now the lock is free whether or not the wait timed out, so the sender can finish; it must
  // also be joined before its std::thread is destroyed.
  sender.join();
  EXPECT_TRUE(sent_while_going) << "the send waited for the replaced handler to go";
  EXPECT_EQ(engine_.sent().size(), 1u);
}

}  // namespace
