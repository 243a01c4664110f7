#include "firebase/callback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "firebase/semaphore.h"
#include "log_capture.h"

namespace {

namespace callback = firebase::callback;
using firebase_test::LogCapture;

TEST(CallbackModuleTest, ReleasingMoreThanTakenWarnsAndStaysAtZero) {
  LogCapture capture;
  callback::Initialize();
  EXPECT_TRUE(callback::IsInitialized());
  callback::Terminate(false);
  EXPECT_FALSE(callback::IsInitialized());
  callback::Terminate(false);
  EXPECT_FALSE(callback::IsInitialized());
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"WARNING: Callback module already shut down"});
}

TEST(CallbackModuleTest, QueuedCallbacksRunInOrderUnlessRemoved) {
  callback::Initialize();
  std::vector<int> order;
  callback::AddCallback(new firebase::CallbackStdFunction([&] { order.push_back(1); }));
  void* removed =
      callback::AddCallback(new firebase::CallbackStdFunction([&] { order.push_back(2); }));
  callback::AddCallback(new firebase::CallbackStdFunction([&] { order.push_back(3); }));
  callback::RemoveCallback(removed);
  callback::PollCallbacks();
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  // The queued callbacks' references were released by the dispatch: one Terminate ends it.
  callback::Terminate(false);
  EXPECT_FALSE(callback::IsInitialized());
}

TEST(CallbackModuleTest, ShutdownDiscardsPendingCallbacksWithAWarning) {
  LogCapture capture;
  callback::Initialize();
  bool ran = false;
  callback::AddCallback(new firebase::CallbackStdFunction([&] { ran = true; }));
  callback::AddCallback(new firebase::CallbackStdFunction([&] { ran = true; }));
  callback::Terminate(true);  // flushing drops them and their references
  EXPECT_FALSE(callback::IsInitialized());
  EXPECT_FALSE(ran);

  callback::Initialize();
  callback::AddCallback(new firebase::CallbackStdFunction([&] { ran = true; }));
  callback::Terminate(false);  // one reference left, held by the queued callback
  EXPECT_TRUE(callback::IsInitialized());
  callback::Terminate(false);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(capture.Contains("WARNING: Callback dispatcher shut down with 1 pending callbacks"));
}

TEST(CallbackModuleTest, BlockingCallbackWaitsForTheDispatchingThread) {
  callback::Initialize();
  std::atomic<bool> ran{false};
  std::atomic<bool> ran_when_returned{false};
  std::thread caller([&] {
    callback::AddBlockingCallback(new firebase::CallbackStdFunction([&] { ran = true; }));
    ran_when_returned = ran.load();  // it returns only after the dispatching thread ran it
  });
  while (!ran) {
    callback::PollCallbacks();
    std::this_thread::yield();
  }
  caller.join();
  EXPECT_TRUE(ran_when_returned);
  callback::Terminate(true);
}

// Releasing more references than are held (a flushing shut-down releases one per dropped
// callback, though an earlier shut-down already released one) warns at debug level and leaves
// the module shut down; it can be initialised again and works.
TEST(CallbackModuleTest, OverReleaseWarnsAndTheModuleCanStartAgain) {
  LogCapture capture;
  firebase::LogSetLevel(firebase::kLogLevelDebug);
  callback::Initialize();
  int runs = 0;
  callback::AddCallback(new firebase::CallbackStdFunction([&] { ++runs; }));
  callback::Terminate(false);  // one reference left: the queued callback's
  EXPECT_TRUE(callback::IsInitialized());
  callback::Terminate(true);  // drops the callback and releases two
  EXPECT_FALSE(callback::IsInitialized());
  EXPECT_TRUE(capture.Contains("DEBUG: WARNING: Callback module ref count = -1"));
  EXPECT_EQ(runs, 0);

  callback::Initialize();
  EXPECT_TRUE(callback::IsInitialized());
  callback::AddCallback(new firebase::CallbackStdFunction([&] { ++runs; }));
  callback::PollCallbacks();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(callback::IsInitialized());  // the dispatch released only the callback's reference
  callback::Terminate(false);
  EXPECT_FALSE(callback::IsInitialized());
}

}  // namespace
