#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "firebase/safe_reference.h"
#include "firebase/scheduler.h"

namespace {

using firebase::Scheduler;
using firebase::Semaphore;
using namespace std::chrono_literals;

class Order {
 public:
  void Add(int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(value);
  }
  std::vector<int> values() {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> values_;
};

TEST(SchedulerTest, EqualDueTimesRunInSchedulingOrder) {
  Scheduler scheduler;
  Order order;
  Semaphore done;
  // Hold the worker on a first request, so the others are all due when it looks at them.
  Semaphore release;
  scheduler.Schedule([&] { release.Wait(); });
  for (int i = 0; i < 20; ++i) scheduler.Schedule([&order, i] { order.Add(i); });
  scheduler.Schedule([&] { done.Post(); });
  release.Post();
  done.Wait();
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(order.values(), expected);
}

TEST(SchedulerTest, ZeroDelayRequestWakesAWorkerSleepingOnALaterOne) {
  Scheduler scheduler;
  scheduler.Schedule([] {}, 60000);
  std::this_thread::sleep_for(20ms);  // the worker now sleeps toward the later request
  Semaphore ran;
  scheduler.Schedule([&] { ran.Post(); });
  EXPECT_TRUE(ran.TimedWait(5000));  // not the minute of the earlier request
}

TEST(SchedulerTest, DelayedAndRepeatingRequests) {
  Scheduler scheduler;
  std::atomic<int> runs{0};
  Semaphore third;
  auto start = std::chrono::steady_clock::now();
  auto handle = scheduler.Schedule(
      [&] {
        if (++runs == 3) third.Post();
      },
      30, 10);
  ASSERT_TRUE(third.TimedWait(5000));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);  // 30 + 10 + 10
  EXPECT_TRUE(handle->IsTriggered());
  EXPECT_TRUE(handle->Cancel());   // a repeating request can always still run
  EXPECT_FALSE(handle->Cancel());  // not twice
  int after_cancel = runs;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runs, after_cancel);
}

TEST(SchedulerTest, CancellingOneShotRequests) {
  Scheduler scheduler;
  Semaphore ran;
  auto done = scheduler.Schedule([&] { ran.Post(); });
  ran.Wait();
  EXPECT_FALSE(done->Cancel());  // already ran
  EXPECT_TRUE(done->IsCancelled());

  std::atomic<bool> late_ran{false};
  auto pending = scheduler.Schedule([&] { late_ran = true; }, 30);
  EXPECT_TRUE(pending->Cancel());
  EXPECT_FALSE(pending->IsTriggered());
  std::this_thread::sleep_for(60ms);
  EXPECT_FALSE(late_ran);
}

TEST(SchedulerTest, CancelWaitsForARunningCallback) {
  Scheduler scheduler;
  Semaphore started;
  std::atomic<bool> finished{false};
  auto handle = scheduler.Schedule([&] {
    started.Post();
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  started.Wait();
  handle->Cancel();
  EXPECT_TRUE(finished);
}

TEST(SchedulerTest, ShutdownDiscardsPendingRequests) {
  std::atomic<int> runs{0};
  {
    Scheduler scheduler;
    for (int i = 0; i < 5; ++i) scheduler.Schedule([&] { ++runs; }, 10000);
    scheduler.CancelAllAndShutdownWorkerThread();
    scheduler.Schedule([&] { ++runs; });  // after shut-down nothing starts a worker
  }
  EXPECT_EQ(runs, 0);
}

struct Target {
  Target() : self(this) {}
  ~Target() { self.ClearReference(); }
  firebase::SafeReference<Target> self;
  int value = 7;
};

void UseTarget(firebase::SafeReference<Target> reference, std::atomic<int>* seen) {
  firebase::SafeReferenceLock<Target> lock(reference);
  *seen = lock.GetReference() ? lock.GetReference()->value : -1;
}

TEST(SafeReferenceTest, DeferredCallsSeeTheTargetOnlyWhileItExists) {
  Scheduler scheduler;
  std::atomic<int> seen{0};
  Semaphore done;
  auto target = std::make_unique<Target>();
  firebase::SafeReference<Target> reference = target->self;
  scheduler.Schedule(new firebase::CallbackVariadic<firebase::SafeReference<Target>, std::atomic<int>*>(
      UseTarget, reference, &seen));
  scheduler.Schedule([&] { done.Post(); });
  done.Wait();
  EXPECT_EQ(seen, 7);
  target.reset();
  UseTarget(reference, &seen);
  EXPECT_EQ(seen, -1);
}

}  // namespace
