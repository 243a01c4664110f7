#include "firebase/callback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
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
  // Shared with the caller, which is left behind should it never return.
  struct Caller {
    std::atomic<bool> ran{false};
    std::atomic<bool> ran_when_returned{false};
    firebase::Semaphore returned;
  };
  auto shared = std::make_shared<Caller>();
  std::thread caller([shared] {
    callback::AddBlockingCallback(
        new firebase::CallbackStdFunction([shared] { shared->ran = true; }));
    shared->ran_when_returned = shared->ran.load();  // it returns only after its callback ran
    shared->returned.Post();
  });
  // Dispatches until the caller has returned, for 30 seconds at most (sanitizer builds on a busy
  // machine run many times slower).
  bool returned = false;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !returned && std::chrono::steady_clock::now() < deadline;) {
    callback::PollCallbacks();
    returned = shared->returned.TimedWait(1);
  }
  callback::Terminate(true);
  if (returned) {
    caller.join();
  } else {
    ADD_FAILURE() << "AddBlockingCallback did not return (its callback "
                  << (shared->ran ? "ran" : "never ran") << ")";
    caller.detach();
  }
  EXPECT_TRUE(shared->ran_when_returned);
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
