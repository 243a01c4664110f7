// A worker thread that runs callbacks after a delay, once or repeatedly, with cancellation. The
// worker is started by the first Schedule and sleeps exactly until the next request is due.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "firebase/callback.h"
#include "firebase/mutex.h"
#include "firebase/semaphore.h"

namespace firebase {

class Scheduler;

// The shared state of one scheduled request.
class RequestStatusBlock {
 public:
  explicit RequestStatusBlock(bool repeating) : repeating_(repeating) {}

  // True when the request was not cancelled before and could still run: a repeating request, or
  // a one-shot request that has not started yet. Waits for a run in progress on another thread;
  // after it returns the callback does not start again. A callback may cancel its own request
  // (a one-shot request then answers false: it is already running).
  bool Cancel();
  bool IsCancelled();
  // True once the callback has started.
  bool IsTriggered();

 private:
  friend class Scheduler;
  // Held while the callback runs; recursive so that the callback can cancel its own request.
  Mutex mutex_{Mutex::kModeRecursive};
  bool cancelled_ = false;  // guarded by mutex_
  bool triggered_ = false;  // guarded by mutex_
  const bool repeating_;
};

using RequestHandle = std::shared_ptr<RequestStatusBlock>;

class Scheduler {
 public:
  using Clock = std::chrono::steady_clock;

  // Due times are read from `now`: the steady clock, or a clock of a test's own (one that stands
  // still gives requests the same due time).
  explicit Scheduler(std::function<Clock::time_point()> now = Clock::now);
  // Shuts the worker down; pending requests never run.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs `callback` (owned from now on) after `delay_ms`, then every `repeat_ms` when that is not
  // zero; never earlier than asked. Requests due at the same time run in the order they were
  // scheduled. Any thread. After shut-down a request is refused: a warning is logged, the
  // callback is destroyed without running and the handle reports it cancelled.
  RequestHandle Schedule(Callback* callback, uint64_t delay_ms = 0, uint64_t repeat_ms = 0);
  RequestHandle Schedule(std::function<void()> function, uint64_t delay_ms = 0,
                         uint64_t repeat_ms = 0);

  // Stops the worker; requests still pending are discarded and their callbacks destroyed without
  // running (outside the scheduler's mutex, so a callback's destructor may use the scheduler).
  // From another thread it waits for a running callback to finish; from a callback on the worker
  // itself (which may also delete the scheduler) the worker ends once that callback returns.
  void CancelAllAndShutdownWorkerThread();

 private:
  struct State;
  static void WorkerLoop(const std::shared_ptr<State>& state);

  // Shared with the worker thread, so that a worker whose scheduler was deleted by one of its
  // callbacks can still finish that callback and end.
  std::shared_ptr<State> state_;
};

}  // namespace firebase
