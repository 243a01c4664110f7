/*
 * Checks the life of a future: an issuer allocates a handle, futures refer to it, completion
 * stores error, message and result, and callbacks then run. The tests hold the issuer by pointer
 * so that they can delete it while futures are still held. A table in the issuer remembers the
 * latest future for each index, and index -1 stays out of it. Other tests fix when callbacks and
 * delete functions run, how often and in what order, and the last one completes futures and adds
 * callbacks from several threads at once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "firebase/reference_counted_future_impl.h"
#include "log_capture.h"

namespace {

using firebase::Future;
using firebase::FutureBase;
using firebase::FutureHandle;
using firebase::ReferenceCountedFutureImpl;

// An index into the issuer's last-result table, used where a test does not care which entry it
// takes.
constexpr int kFetch = 0;

class FutureTest : public ::testing::Test {
 protected:
  // Two last-result entries, so 0 and 1 are valid indexes, while 5 and 99 in the tests below lie
  // outside.
  std::unique_ptr<ReferenceCountedFutureImpl> api_ =
      std::make_unique<ReferenceCountedFutureImpl>(2);
  // Begins a pending operation. The future is the caller's view of it, and the handle is what the
  // test later completes it with.
  Future<int> Start(FutureHandle* handle, int index = kFetch) {
    *handle = api_->AllocTyped<int>(index);
    return Future<int>(api_.get(), *handle);
  }
};

// While pending, the result is null. Release turns the same object into an invalid future, which
// reports -1 and "Invalid Future" instead of the values it showed before.
TEST_F(FutureTest, CompletesWithErrorMessageAndResult) {
  FutureHandle handle;
  Future<int> future = Start(&handle);
  EXPECT_EQ(future.status(), firebase::kFutureStatusPending);
  EXPECT_EQ(future.result(), nullptr);
  api_->CompleteWithResult(handle, 3, "no network", 42);
  EXPECT_EQ(future.status(), firebase::kFutureStatusComplete);
  EXPECT_EQ(future.error(), 3);
  EXPECT_EQ(future.error_message(), "no network");
  EXPECT_EQ(*future.result(), 42);
  future.Release();
  EXPECT_EQ(future.status(), firebase::kFutureStatusInvalid);
  EXPECT_EQ(future.error(), -1);
  EXPECT_EQ(future.error_message(), "Invalid Future");
}

// Zero is the ID of a null handle, so a fresh issuer starts at 1.
TEST_F(FutureTest, HandleIdsSkipZero) {
  FutureHandle first = api_->Alloc(-1);
  EXPECT_EQ(first.id(), 1u);
  api_->Complete(first, 0, nullptr);
}

// The second argument sets the first ID, which puts the wrap within reach: UINT64_MAX - 1,
// UINT64_MAX, then 1, since the 0 that overflow gives is skipped.
TEST(FutureIdTest, HandleIdsWrapFromTheLargestIdToOne) {
  ReferenceCountedFutureImpl api(1, UINT64_MAX - 1);
  std::vector<uint64_t> ids;
  for (int i = 0; i < 3; ++i) {
    FutureHandle handle = api.Alloc(-1);
    ids.push_back(handle.id());
    api.Complete(handle, 0, nullptr);
  }
  EXPECT_EQ(ids, (std::vector<uint64_t>{UINT64_MAX - 1, UINT64_MAX, 1}));
}

// The fresh issuer has handed out none of these IDs. Queries must answer as for an invalid future,
// and a callback is dropped without running, which the null callback handle tells the caller.
TEST_F(FutureTest, UnknownHandlesAreInvalid) {
  for (uint64_t id : {uint64_t{0}, uint64_t{999}, UINT64_MAX}) {
    FutureHandle unknown(id, api_.get());
    EXPECT_EQ(api_->GetFutureStatus(unknown), firebase::kFutureStatusInvalid) << id;
    EXPECT_EQ(api_->GetFutureError(unknown), -1) << id;
    EXPECT_EQ(api_->GetFutureErrorMessage(unknown), "Invalid Future") << id;
    EXPECT_EQ(api_->GetFutureResult(unknown), nullptr) << id;
    bool ran = false;
    EXPECT_TRUE(api_->AddCompletionCallbackLambda(
                        unknown, [&](const FutureBase&) { ran = true; }, false)
                    .is_null())
        << id;
    EXPECT_FALSE(ran) << id;
  }
}

// Counts calls of a delete function.
std::atomic<int> deleted_data{0};
// At file scope, so that delete functions without captures can reach it.
std::atomic<int> deleted_user_data{0};

TEST_F(FutureTest, DeleteFunctionsRunExactlyOnce) {
  // The counters outlive a test, so a repeated run in the same process has to start from zero.
  deleted_data = 0;
  deleted_user_data = 0;
  int ran = 0;
  {
    // Completed, with a callback that ran: the data is freed once, when the last reference goes.
    FutureHandle handle = api_->Alloc(-1, new int(7), [](void* p) {
      delete static_cast<int*>(p);
      ++deleted_data;
    });
    // The handle was allocated with index -1, so no last-result entry holds the data and it can be
    // freed when this block ends.
    Future<int> future(api_.get(), handle);
    future.OnCompletion([&ran](const Future<int>&) { ++ran; });
    api_->Complete(handle, 0, nullptr);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(deleted_data, 0);  // the future still holds it
  }
  EXPECT_EQ(deleted_data, 1);

  // Callbacks that never ran: a removed or replaced callback's user-data delete function runs at
  // once; the others' run once when the result is freed (the callback entries keep a pending
  // result alive until its issuer goes).
  auto count_delete = [](void* p) {
    delete static_cast<int*>(p);
    ++deleted_user_data;
  };
  // Freeing a callback must not call it, so any call fails the test.
  auto never = [](const FutureBase&, void*) { ADD_FAILURE() << "ran"; };
  {
    FutureHandle handle = api_->Alloc(-1);
    Future<int> future(api_.get(), handle);
    // The last argument picks the place: true is the single callback, which a later one replaces,
    // and false appends to the list. Removing #3 makes the count 1 and replacing #1 makes it 2; #2
    // and #4 stay until the issuer goes, which makes it 4.
    api_->AddCompletionCallback(handle, never, new int(1), count_delete, true);
    api_->AddCompletionCallback(handle, never, new int(2), count_delete, false);
    auto removed = api_->AddCompletionCallback(handle, never, new int(3), count_delete, false);
    api_->RemoveCompletionCallback(handle, removed);
    EXPECT_EQ(deleted_user_data, 1);
    api_->AddCompletionCallback(handle, never, new int(4), count_delete, true);  // replaces #1
    EXPECT_EQ(deleted_user_data, 2);
  }
  EXPECT_EQ(deleted_user_data, 2);
  firebase_test::LogCapture capture;  // the warning about the result still alive
  api_.reset();
  EXPECT_EQ(deleted_user_data, 4);
  EXPECT_EQ(deleted_data, 1);
}

// The callback runs inside AddOnCompletion, on the calling thread. Nothing is left to remove
// afterwards, so the returned handle is null.
TEST_F(FutureTest, CallbackAddedAfterCompletionRunsAtOnceWithANullHandle) {
  FutureHandle handle;
  Future<int> future = Start(&handle);
  api_->CompleteWithResult(handle, 0, "", 5);
  int seen = 0;
  std::thread::id ran_on;
  auto callback = future.AddOnCompletion([&](const FutureBase& f) {
    seen = *static_cast<const int*>(f.result_void());
    ran_on = std::this_thread::get_id();
  });
  EXPECT_TRUE(callback.is_null());
  EXPECT_EQ(seen, 5);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// The three callbacks compete for one place, so only the third runs. The first has no delete
// function and leaves no trace; the second leaves the call of its delete function.
TEST_F(FutureTest, SecondSingleCallbackReplacesTheFirst) {
  FutureHandle handle;
  Future<int> future = Start(&handle);
  std::vector<std::string> log;
  static std::vector<std::string>* deleted;
  deleted = &log;
  // The qualified name reaches the base class's overload, which takes a plain function and a data
  // pointer.
  future.FutureBase::OnCompletion(
      [](const FutureBase&, void* data) {
        static_cast<std::vector<std::string>*>(data)->push_back("first ran");
      },
      &log);
  // The data is null here, yet its delete function must still be called when the callback is
  // replaced.
  api_->AddCompletionCallback(
      handle, [](const FutureBase&, void*) { deleted->push_back("second ran"); }, nullptr,
      [](void*) { deleted->push_back("second's data deleted"); }, true);
  future.OnCompletion([&](const Future<int>&) { log.push_back("third ran"); });
  api_->Complete(handle, 0, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"second's data deleted", "third ran"}));
}

// The single callback is added last but runs first, giving 0; the list follows in the order of
// adding, 1 then 2, without the removed 99.
TEST_F(FutureTest, SingleCallbackFirstThenTheListInOrder) {
  FutureHandle handle;
  Future<int> future = Start(&handle);
  std::vector<int> order;
  future.AddOnCompletion([&](const FutureBase&) { order.push_back(1); });
  auto removed = future.AddOnCompletion([&](const FutureBase&) { order.push_back(99); });
  future.AddOnCompletion([&](const FutureBase&) { order.push_back(2); });
  future.OnCompletion([&](const Future<int>&) { order.push_back(0); });
  future.RemoveOnCompletion(removed);
  api_->Complete(handle, 0, nullptr);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// Dropping the last future of a pending operation must not cancel it: the callback still runs and
// sees both error and result.
TEST_F(FutureTest, ReleasedFutureStillCompletesAndRunsItsCallback) {
  FutureHandle handle;
  bool ran = false;
  {
    Future<int> future = Start(&handle);
    future.OnCompletion([&](const Future<int>& f) { ran = f.error() == 0 && *f.result() == 8; });
  }
  api_->CompleteWithResult(handle, 0, "", 8);
  EXPECT_TRUE(ran);
}

// The callback has to be able to use the issuer: Alloc must return a real handle here instead of
// blocking on something the completing call holds.
TEST_F(FutureTest, CallbackMayCallBackIntoTheIssuer) {
  FutureHandle handle;
  Future<int> future = Start(&handle);
  FutureHandle follow_up;
  future.OnCompletion([&](const Future<int>& f) {
    EXPECT_EQ(f.status(), firebase::kFutureStatusComplete);
    follow_up = api_->Alloc(1);  // a new operation started from the callback
  });
  api_->Complete(handle, 0, nullptr);
  EXPECT_NE(follow_up.id(), 0u);
  api_->Complete(follow_up, 0, nullptr);
}

// While the primary is pending, LastResult gives a proxy with callbacks of its own. Completing the
// primary also completes the proxy, with the same error, message and result.
TEST_F(FutureTest, LastResultProxyCompletesWithItsPrimary) {
  FutureHandle handle;
  Future<int> primary = Start(&handle, 1);
  Future<int> proxy(api_->LastResult(1));
  EXPECT_EQ(proxy.status(), firebase::kFutureStatusPending);
  int proxy_error = 0;
  proxy.OnCompletion([&](const Future<int>& f) { proxy_error = f.error(); });
  api_->CompleteWithResult(handle, 17, "quota", 3);
  EXPECT_EQ(proxy.status(), firebase::kFutureStatusComplete);
  EXPECT_EQ(proxy_error, 17);
  EXPECT_EQ(proxy.error_message(), "quota");
  EXPECT_EQ(*proxy.result(), 3);  // the primary's result, shared
  // Once complete, the last result is the primary itself.
  Future<int> again(api_->LastResult(1));
  EXPECT_EQ(again.error(), 17);
  EXPECT_EQ(Future<int>(api_->LastResult(5)).status(), firebase::kFutureStatusInvalid);
}

// The reset only empties the table entry. Completing the old operation afterwards must not put it
// back.
TEST_F(FutureTest, ResetLastResultLeavesAnInvalidFutureAndTheOldOneAlone) {
  FutureHandle handle;
  Future<int> started = Start(&handle, 1);
  api_->ResetLastResult(1);
  EXPECT_EQ(Future<int>(api_->LastResult(1)).status(), firebase::kFutureStatusInvalid);
  api_->CompleteWithResult(handle, 0, nullptr, 4);
  EXPECT_EQ(*started.result(), 4);  // the caller's future still completes
  EXPECT_EQ(Future<int>(api_->LastResult(1)).status(), firebase::kFutureStatusInvalid);
  api_->ResetLastResult(99);  // outside the table: nothing happens
}

TEST_F(FutureTest, DeletingTheIssuerWarnsAndInvalidatesHeldFutures) {
  firebase_test::LogCapture capture;
  FutureHandle handle;
  Future<int> pending = Start(&handle, -1);
  FutureHandle other;
  Future<int> another = Start(&other, -1);
  // Both futures are still held, so each causes one warning, and both must read as invalid from
  // here on.
  api_.reset();
  EXPECT_EQ(pending.status(), firebase::kFutureStatusInvalid);
  EXPECT_EQ(another.error_message(), "Invalid Future");
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("WARNING: Future with handle 1 still exists"));
  EXPECT_THAT(lines[0], ::testing::EndsWith(
                            "Please call Future::Release() before deleting the backing API."));
}

// The last-result table registers its futures for cleanup while the issuer's lock is held, and
// deleting the issuer releases them through the cleanup notifier: the notifier must not hold its
// own lock while it does (ThreadSanitizer reports the lock-order inversion otherwise).
TEST_F(FutureTest, DeletingTheIssuerReleasesItsLastResults) {
  // Index 0 puts the future into the last-result table, so the issuer itself holds a reference
  // that it has to give up on deletion.
  FutureHandle handle;
  Future<int> last = Start(&handle, 0);
  api_->CompleteWithResult(handle, 0, "", 7);
  api_.reset();
  EXPECT_EQ(last.status(), firebase::kFutureStatusInvalid);
}

// A second completion logs an assertion message and the program goes on. An unknown ID is ignored
// silently, so the log still has one line at the end.
TEST_F(FutureTest, CompletingTwiceIsABrokenInvariantAndUnknownIdsAreIgnored) {
  firebase_test::LogCapture capture;
  FutureHandle handle = api_->Alloc(-1);
  api_->Complete(handle, 0, nullptr);
  api_->Complete(handle, 1, nullptr);
  EXPECT_TRUE(capture.Contains("ASSERT: GetFutureStatus(handle) == kFutureStatusPending"));
  FutureHandle unknown(999, api_.get());
  api_->Complete(unknown, 0, nullptr);  // nothing happens
  EXPECT_EQ(capture.lines().size(), 1u);
  EXPECT_TRUE(api_->IsSafeToDelete());
}

TEST_F(FutureTest, ManyThreadsCompletingAndAddingCallbacks) {
  constexpr int kOperations = 200;
  std::vector<FutureHandle> handles;
  std::vector<Future<int>> futures;
  // Allocation ends before the first thread starts, so the threads only read the two vectors.
  for (int i = 0; i < kOperations; ++i) {
    handles.push_back(api_->AllocTyped<int>(i % 2));
    futures.emplace_back(api_.get(), handles.back());
  }
  std::atomic<int> callbacks{0};
  std::vector<std::thread> threads;
  // Four threads add callbacks and four complete, in steps of four: with t = 1 a thread handles 1,
  // 5, 9 up to 197. A callback may thus be added before, during or after the completion of its
  // future, and must run once in each case.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < kOperations; i += 4) {
        futures[i].AddOnCompletion([&](const FutureBase&) { ++callbacks; });
        // A copy refers to the same operation, so its single callback runs beside the list
        // callback: 2 * 200 = 400 calls.
        Future<int> copy = futures[i];
        copy.OnCompletion([&](const Future<int>&) { ++callbacks; });
      }
    });
    threads.emplace_back([&, t] {
      for (int i = t; i < kOperations; i += 4) api_->CompleteWithResult(handles[i], 0, "", i);
    });
  }
  // The callbacks write to a local counter, so every thread has to end before it is read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(callbacks, 2 * kOperations);
  for (int i = 0; i < kOperations; ++i) EXPECT_EQ(*futures[i].result(), i);
}

}  // namespace
