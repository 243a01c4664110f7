#include "firebase/scheduler.h"

#include <chrono>
#include <limits>

namespace firebase {

uint64_t TickCountMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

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

Scheduler::~Scheduler() { CancelAllAndShutdownWorkerThread(); }

RequestHandle Scheduler::Schedule(std::function<void()> function, uint64_t delay_ms,
                                  uint64_t repeat_ms) {
  return Schedule(new CallbackStdFunction(std::move(function)), delay_ms, repeat_ms);
}

RequestHandle Scheduler::Schedule(Callback* callback, uint64_t delay_ms, uint64_t repeat_ms) {
  auto status = std::make_shared<RequestStatusBlock>(repeat_ms != 0);
  {
    MutexLock lock(mutex_);
    if (!worker_.joinable() && !terminating_) worker_ = std::thread([this] { WorkerLoop(); });
    auto request = std::make_shared<Request>(Request{++last_id_, std::shared_ptr<Callback>(callback),
                                                     repeat_ms, TickCountMs() + delay_ms, status});
    heap_.push(std::move(request));
  }
  wake_.Post();
  return status;
}

void Scheduler::CancelAllAndShutdownWorkerThread() {
  std::thread worker;
  {
    MutexLock lock(mutex_);
    terminating_ = true;
    worker = std::move(worker_);
  }
  wake_.Post();
  if (worker.joinable()) worker.join();
  MutexLock lock(mutex_);
  while (!heap_.empty()) heap_.pop();
}

void Scheduler::WorkerLoop() {
  constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();
  for (;;) {
    uint64_t now = TickCountMs();
    std::shared_ptr<Request> request;
    uint64_t wait_ms = kForever;
    {
      MutexLock lock(mutex_);
      if (terminating_) return;
      if (!heap_.empty()) {
        if (now < heap_.top()->due) {
          wait_ms = heap_.top()->due - now;
        } else {
          request = heap_.top();
          heap_.pop();
        }
      }
    }
    if (!request) {
      if (wait_ms == kForever) {
        wake_.Wait();
      } else {
        wake_.TimedWait(static_cast<int>(std::min<uint64_t>(wait_ms, 0x7FFFFFFF)));
      }
      while (wake_.TryWait()) {
      }
      continue;
    }

    RequestStatusBlock& status = *request->status;
    status.mutex_.Acquire();
    if (request->callback && !status.cancelled_) {
      request->callback->Run();
      status.triggered_ = true;
    }
    bool again = request->repeat_ms != 0 && !status.cancelled_;
    status.mutex_.Release();
    if (again) {
      MutexLock lock(mutex_);
      request->due = now + request->repeat_ms;
      heap_.push(std::move(request));
    }
  }
}

}  // namespace firebase
