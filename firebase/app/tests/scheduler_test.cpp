#include "firebase/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "firebase/safe_reference.h"
#include "log_capture.h"

namespace {

using firebase::Scheduler;
using firebase::Semaphore;
using namespace std::chrono_literals;

// How long a test waits for the worker before it fails: generous, since sanitizer builds on a busy
// machine run many times slower.
constexpr int kWaitMs = 30000;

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
  Order order;
  Semaphore done;
  // Hold the worker on a first request, so the others are all due when it looks at them.
  Semaphore release;
  // A clock that stands still gives every request the same due time: only the order of
  // scheduling tells them apart.
  const Scheduler::Clock::time_point frozen = Scheduler::Clock::now();
  Scheduler scheduler([frozen] { return frozen; });
  scheduler.Schedule([&] { EXPECT_TRUE(release.TimedWait(kWaitMs)); });
  for (int i = 0; i < 20; ++i) scheduler.Schedule([&order, i] { order.Add(i); });
  scheduler.Schedule([&] { done.Post(); });
  release.Post();
  ASSERT_TRUE(done.TimedWait(kWaitMs)) << "the queued requests did not run";
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(order.values(), expected);
}

TEST(SchedulerTest, ZeroDelayRequestWakesAWorkerSleepingOnALaterOne) {
  Semaphore idle, ran;
  Scheduler scheduler;
  scheduler.Schedule([] {}, 3600 * 1000);
  // Once this has run, the worker's next step is to sleep toward the request an hour away. That
  // it is asleep cannot be seen from here: the pause lets it get there (a scheduler that wakes it
  // passes either way; one that does not fails only once it sleeps).
  scheduler.Schedule([&] { idle.Post(); });
  ASSERT_TRUE(idle.TimedWait(kWaitMs)) << "the worker did not run a due request";
  std::this_thread::sleep_for(20ms);
  scheduler.Schedule([&] { ran.Post(); });
  EXPECT_TRUE(ran.TimedWait(kWaitMs)) << "the new request waited for the later one";
}

TEST(SchedulerTest, DelayedAndRepeatingRequests) {
  std::atomic<int> runs{0};
  Semaphore third, later;
  Scheduler scheduler;
  auto start = std::chrono::steady_clock::now();
  auto handle = scheduler.Schedule(
      [&] {
        if (++runs == 3) third.Post();
      },
      30, 10);
  ASSERT_TRUE(third.TimedWait(kWaitMs)) << "the repeating request did not run three times";
  // Never earlier than asked (the scheduler times with the same steady clock).
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);  // 30 + 10 + 10
  EXPECT_TRUE(handle->IsTriggered());
  EXPECT_TRUE(handle->Cancel());   // a repeating request can always still run
  EXPECT_FALSE(handle->Cancel());  // not twice
  int after_cancel = runs;
  // Due after the next run would have been, so that run would come first.
  scheduler.Schedule([&] { later.Post(); }, 20);
  ASSERT_TRUE(later.TimedWait(kWaitMs)) << "the later request did not run";
  EXPECT_EQ(runs, after_cancel);
}

TEST(SchedulerTest, CancellingOneShotRequests) {
  Semaphore ran, release, later;
  std::atomic<bool> late_ran{false};
  Scheduler scheduler;
  auto done = scheduler.Schedule([&] { ran.Post(); });
  ASSERT_TRUE(ran.TimedWait(kWaitMs)) << "the request did not run";
  EXPECT_FALSE(done->Cancel());  // already ran
  EXPECT_TRUE(done->IsCancelled());

  // The worker is held meanwhile, so the request cannot have started before it is cancelled.
  scheduler.Schedule([&] { EXPECT_TRUE(release.TimedWait(kWaitMs)); });
  auto pending = scheduler.Schedule([&] { late_ran = true; }, 30);
  EXPECT_TRUE(pending->Cancel());
  EXPECT_FALSE(pending->IsTriggered());
  // Due after the cancelled request, so that request would run first.
  scheduler.Schedule([&] { later.Post(); }, 60);
  release.Post();
  ASSERT_TRUE(later.TimedWait(kWaitMs)) << "the later request did not run";
  EXPECT_FALSE(late_ran);
}

TEST(SchedulerTest, CancelWaitsForARunningCallback) {
  Semaphore started, cancelling;
  std::atomic<bool> finished{false};
  Scheduler scheduler;
  auto handle = scheduler.Schedule([&] {
    started.Post();
    // Goes on once the test is about to cancel; the pause gives a cancel that does not wait the
    // time to return before the callback ends.
    EXPECT_TRUE(cancelling.TimedWait(kWaitMs));
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  EXPECT_TRUE(started.TimedWait(kWaitMs)) << "the callback did not start";
  cancelling.Post();
  handle->Cancel();
  EXPECT_TRUE(finished);
}

// Counts runs and destructions; its destructor may do more.
class CountedCallback : public firebase::Callback {
 public:
  CountedCallback(std::atomic<int>* runs, std::atomic<int>* destroyed,
                  std::function<void()> on_destroy = nullptr)
      : runs_(runs), destroyed_(destroyed), on_destroy_(std::move(on_destroy)) {}
  ~CountedCallback() override {
    if (on_destroy_) on_destroy_();
    ++*destroyed_;
  }
  void Run() override { ++*runs_; }

 private:
  std::atomic<int>* runs_;
  std::atomic<int>* destroyed_;
  std::function<void()> on_destroy_;
};

TEST(SchedulerTest, ShutdownDiscardsPendingRequestsAndRefusesLaterOnes) {
  firebase_test::LogCapture capture;
  std::atomic<int> runs{0}, destroyed{0};
  {
    Scheduler scheduler;
    for (int i = 0; i < 5; ++i) scheduler.Schedule(new CountedCallback(&runs, &destroyed), 10000);
    scheduler.CancelAllAndShutdownWorkerThread();
    EXPECT_EQ(destroyed, 5);  // discarded callbacks are destroyed at once, never run
    // After shut-down a request is refused, not queued where it would never run.
    auto late = scheduler.Schedule(new CountedCallback(&runs, &destroyed));
    EXPECT_EQ(destroyed, 6);
    EXPECT_TRUE(late->IsCancelled());
    EXPECT_FALSE(late->IsTriggered());
    EXPECT_FALSE(late->Cancel());
    EXPECT_TRUE(capture.Contains(
        "WARNING: A request was scheduled after its scheduler shut down; it does not run."));
  }
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(destroyed, 6);
}

// A discarded callback's destructor may reach the scheduler from another thread: the scheduler's
// mutex is not held while it runs (it would never return otherwise).
TEST(SchedulerTest, DiscardedCallbacksAreDestroyedOutsideTheSchedulerMutex) {
  std::atomic<int> runs{0}, destroyed{0};
  Semaphore scheduled;
  std::thread other;
  Scheduler scheduler;
  scheduler.Schedule(new CountedCallback(&runs, &destroyed,
                                         [&] {
                                           other = std::thread([&] {
                                             scheduler.Schedule([] {});
                                             scheduled.Post();
                                           });
                                           EXPECT_TRUE(scheduled.TimedWait(kWaitMs))
                                               << "the scheduler's mutex was held";
                                         }),
                     60000);
  scheduler.CancelAllAndShutdownWorkerThread();
  // The other thread gets the mutex once the shut-down has released it, at the latest.
  if (other.joinable()) other.join();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(runs, 0);
}

TEST(SchedulerTest, ACallbackCancelsItsOwnRequest) {
  Semaphore done, scheduled, repeating_scheduled, later;
  firebase::RequestHandle one_shot, repeating;
  std::atomic<bool> one_shot_answer{true}, repeating_answer{false};
  std::atomic<int> runs{0};
  Scheduler scheduler;
  one_shot = scheduler.Schedule([&] {
    EXPECT_TRUE(scheduled.TimedWait(kWaitMs));
    one_shot_answer = one_shot->Cancel();  // already running: it cannot run again
    done.Post();
  });
  scheduled.Post();
  ASSERT_TRUE(done.TimedWait(kWaitMs)) << "the one-shot request did not run";
  EXPECT_FALSE(one_shot_answer);
  EXPECT_TRUE(one_shot->IsTriggered());

  repeating = scheduler.Schedule(
      [&] {
        EXPECT_TRUE(repeating_scheduled.TimedWait(kWaitMs));
        if (++runs == 2) {
          repeating_answer = repeating->Cancel();
          done.Post();
        } else {
          repeating_scheduled.Post();
        }
      },
      0, 1);
  repeating_scheduled.Post();
  ASSERT_TRUE(done.TimedWait(kWaitMs)) << "the repeating request did not run twice";
  EXPECT_TRUE(repeating_answer);
  // A later request runs after any further run would have been due: none happens.
  scheduler.Schedule([&] { later.Post(); }, 20);
  ASSERT_TRUE(later.TimedWait(kWaitMs)) << "the later request did not run";
  EXPECT_EQ(runs, 2);
}

// A callback may delete its own scheduler (the last holder of a shared scheduler can be one of
// its callbacks): the worker cannot join itself, so it ends once the callback returns.
TEST(SchedulerTest, ACallbackMayDeleteItsOwnScheduler) {
  for (bool shut_down_first : {false, true}) {
    auto* scheduler = new Scheduler();
    std::atomic<int> runs{0}, destroyed{0};
    scheduler->Schedule(new CountedCallback(&runs, &destroyed), 60000);
    Semaphore done;
    scheduler->Schedule([&] {
      if (shut_down_first) scheduler->CancelAllAndShutdownWorkerThread();
      delete scheduler;
      done.Post();
    });
    ASSERT_TRUE(done.TimedWait(kWaitMs)) << "the deleting callback did not finish";
    EXPECT_EQ(runs, 0) << shut_down_first;
    EXPECT_EQ(destroyed, 1) << shut_down_first;
  }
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
  std::atomic<int> seen{0};
  Semaphore done;
  Scheduler scheduler;
  auto target = std::make_unique<Target>();
  firebase::SafeReference<Target> reference = target->self;
  scheduler.Schedule(
      new firebase::CallbackVariadic<firebase::SafeReference<Target>, std::atomic<int>*>(
          UseTarget, reference, &seen));
  scheduler.Schedule([&] { done.Post(); });
  ASSERT_TRUE(done.TimedWait(kWaitMs)) << "the deferred call did not run";
  EXPECT_EQ(seen, 7);
  target.reset();
  UseTarget(reference, &seen);
  EXPECT_EQ(seen, -1);
}

// A service that owns its scheduler and reaches itself from deferred calls through a
// SafeReference.
struct Service {
  Service() : self(this) {}
  ~Service() {
    self.ClearReference();
    // scheduler goes next: from one of its own callbacks it cannot wait for that callback
  }
  firebase::SafeReference<Service> self;
  Scheduler scheduler;
};

void DeleteTheService(firebase::SafeReference<Service> reference, std::atomic<int>* seen,
                      Semaphore* done) {
  {
    firebase::SafeReferenceLock<Service> lock(reference);
    Service* service = lock.GetReference();
    ASSERT_NE(service, nullptr);
    delete service;  // from inside its own deferred call
    *seen = lock.GetReference() == nullptr ? 1 : 2;
  }
  done->Post();
}

// The deferred call that destroys its target finds the reference cleared, and neither the call
// nor the scheduler's worker goes on with the freed service or its freed scheduler.
TEST(SafeReferenceTest, TargetDestroyedFromItsOwnDeferredCall) {
  auto* service = new Service();
  std::atomic<int> seen{0};
  Semaphore done;
  service->scheduler.Schedule(
      new firebase::CallbackVariadic<firebase::SafeReference<Service>, std::atomic<int>*,
                                     Semaphore*>(DeleteTheService, service->self, &seen, &done));
  ASSERT_TRUE(done.TimedWait(kWaitMs)) << "the deferred call did not finish";
  EXPECT_EQ(seen, 1);
}

}  // namespace
