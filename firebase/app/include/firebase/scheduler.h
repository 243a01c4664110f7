// A worker thread that runs callbacks after a delay, once or repeatedly, with cancellation. The
// worker is started by the first Schedule and sleeps exactly until the next request is due.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <thread>
#include <vector>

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
  // a one-shot request that has not run yet. Waits for a run in progress; after it returns the
  // callback does not start again.
  bool Cancel();
  bool IsCancelled();
  bool IsTriggered();

 private:
  friend class Scheduler;
  Mutex mutex_{Mutex::kModeNonRecursive};  // held while the callback runs
  bool cancelled_ = false;                 // guarded by mutex_
  bool triggered_ = false;                 // guarded by mutex_
  const bool repeating_;
};

using RequestHandle = std::shared_ptr<RequestStatusBlock>;

class Scheduler {
 public:
  Scheduler() = default;
  // Shuts the worker down; pending requests never run.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs `callback` (owned from now on) after `delay_ms`, then every `repeat_ms` when that is not
  // zero. Requests due at the same time run in the order they were scheduled. Any thread.
  RequestHandle Schedule(Callback* callback, uint64_t delay_ms = 0, uint64_t repeat_ms = 0);
  RequestHandle Schedule(std::function<void()> function, uint64_t delay_ms = 0,
                         uint64_t repeat_ms = 0);

  // Stops the worker and joins it; requests still pending are discarded. Not from the worker.
  void CancelAllAndShutdownWorkerThread();

 private:
  struct Request {
    uint64_t id;
    std::shared_ptr<Callback> callback;
    uint64_t repeat_ms;
    uint64_t due;  // milliseconds of the tick counter
    RequestHandle status;
  };
  struct DueLater {
    bool operator()(const std::shared_ptr<Request>& a, const std::shared_ptr<Request>& b) const {
      return a->due != b->due ? a->due > b->due : a->id > b->id;
    }
  };

  void WorkerLoop();

  Mutex mutex_{Mutex::kModeRecursive};
  std::priority_queue<std::shared_ptr<Request>, std::vector<std::shared_ptr<Request>>, DueLater>
      heap_;                 // guarded by mutex_
  uint64_t last_id_ = 0;     // guarded by mutex_
  bool terminating_ = false; // guarded by mutex_
  std::thread worker_;       // guarded by mutex_
  Semaphore wake_;
};

// Milliseconds of a monotonic tick counter.
uint64_t TickCountMs();

}  // namespace firebase
