#include "firebase/scheduler.h"

#include <algorithm>
#include <chrono>
#include <queue>
#include <thread>
#include <vector>

#include "firebase/log.h"

namespace firebase {
namespace {

using Clock = Scheduler::Clock;

struct Request {
  uint64_t id;
  std::shared_ptr<Callback> callback;
  uint64_t repeat_ms;
  Clock::time_point due;
  RequestHandle status;
};
using RequestPointer = std::shared_ptr<Request>;

struct DueLater {
  bool operator()(const RequestPointer& a, const RequestPointer& b) const {
    return a->due != b->due ? a->due > b->due : a->id > b->id;
  }
};
using RequestHeap = std::priority_queue<RequestPointer, std::vector<RequestPointer>, DueLater>;

}  // namespace

// Lock order: mutex, then nothing else. Callbacks are run and destroyed without it.
struct Scheduler::State {
  explicit State(std::function<Clock::time_point()> clock) : now(std::move(clock)) {}

  const std::function<Clock::time_point()> now;
  Mutex mutex{Mutex::kModeRecursive};
  RequestHeap heap;          // guarded by mutex
  uint64_t last_id = 0;      // guarded by mutex
  bool terminating = false;  // guarded by mutex
  std::thread worker;        // guarded by mutex
  Semaphore wake;
};

bool RequestStatusBlock::Cancel() {
  MutexLock lock(mutex_);
  if (cancelled_) return false;
  cancelled_ = true;
  return repeating_ || !triggered_;
}

bool RequestStatusBlock::IsCancelled() {
  MutexLock lock(mutex_);
  return cancelled_;
}

bool RequestStatusBlock::IsTriggered() {
  MutexLock lock(mutex_);
  return triggered_;
}

Scheduler::Scheduler(std::function<Clock::time_point()> now)
    : state_(std::make_shared<State>(std::move(now))) {}

Scheduler::~Scheduler() { CancelAllAndShutdownWorkerThread(); }

RequestHandle Scheduler::Schedule(std::function<void()> function, uint64_t delay_ms,
                                  uint64_t repeat_ms) {
  return Schedule(new CallbackStdFunction(std::move(function)), delay_ms, repeat_ms);
}

RequestHandle Scheduler::Schedule(Callback* callback, uint64_t delay_ms, uint64_t repeat_ms) {
  auto status = std::make_shared<RequestStatusBlock>(repeat_ms != 0);
  std::shared_ptr<Callback> owned(callback);
  // Timed from the steady clock itself, not from whole milliseconds, so nothing runs early.
  // Longer delays are cut to about 139 years, which the clock's nanoseconds still hold.
  constexpr uint64_t kLongest = uint64_t{1} << 42;  // milliseconds
  Clock::time_point due = state_->now() + std::chrono::milliseconds(std::min(delay_ms, kLongest));
  // Once the request is queued it may run at once and delete this scheduler: from then on only
  // the shared state is used.
  std::shared_ptr<State> state = state_;
  bool refused;
  {
    MutexLock lock(state->mutex);
    refused = state->terminating;
    if (!refused) {
      if (!state->worker.joinable()) {
        state->worker = std::thread([state] { WorkerLoop(state); });
      }
      state->heap.push(std::make_shared<Request>(
          Request{++state->last_id, std::move(owned), std::min(repeat_ms, kLongest), due, status}));
    }
  }
  if (refused) {
    LogWarning("A request was scheduled after its scheduler shut down; it does not run.");
    status->Cancel();
    owned.reset();  // destroyed outside the scheduler's mutex
    return status;
  }
  state->wake.Post();
  return status;
}

void Scheduler::CancelAllAndShutdownWorkerThread() {
  std::thread worker;
  RequestHeap discarded;
  {
    MutexLock lock(state_->mutex);
    state_->terminating = true;
    worker = std::move(state_->worker);
    std::swap(discarded, state_->heap);
  }
  state_->wake.Post();
  while (!discarded.empty()) discarded.pop();  // their callbacks, without the mutex
  if (!worker.joinable()) return;
  if (worker.get_id() == std::this_thread::get_id()) {
    worker.detach();  // a callback of this worker: the loop ends when the callback returns
  } else {
    worker.join();
  }
}

void Scheduler::WorkerLoop(const std::shared_ptr<State>& state) {
  for (;;) {
    Clock::time_point now = state->now();
    RequestPointer request;
    bool wait_forever = true;
    Clock::duration wait{};
    {
      MutexLock lock(state->mutex);
      if (state->terminating) return;
      if (!state->heap.empty()) {
        wait_forever = false;
        if (now < state->heap.top()->due) {
          wait = state->heap.top()->due - now;
        } else {
          request = state->heap.top();
          state->heap.pop();
        }
      }
    }
    if (!request) {
      if (wait_forever) {
        state->wake.Wait();
      } else {
        // Rounded up to whole milliseconds: waking early would only mean waiting again.
        auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        state->wake.TimedWait(static_cast<int>(std::min<int64_t>(wait_ms, 0x7FFFFFFF)));
      }
      while (state->wake.TryWait()) {
      }
      continue;
    }

    RequestStatusBlock& status = *request->status;
    status.mutex_.Acquire();
    if (request->callback && !status.cancelled_) {
      status.triggered_ = true;
      request->callback->Run();
    }
    bool again = request->repeat_ms != 0 && !status.cancelled_;
    status.mutex_.Release();
    if (again) {
      MutexLock lock(state->mutex);
      if (!state->terminating) {
        request->due = now + std::chrono::milliseconds(request->repeat_ms);
        state->heap.push(std::move(request));
      }
    }
    request.reset();  // a finished or discarded request's callback, without the mutex
  }
}

}  // namespace firebase
