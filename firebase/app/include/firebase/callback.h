// Deferred calls packaged as objects, and the process-wide callback module.
#pragma once

#include <functional>
#include <tuple>
#include <utility>

namespace firebase {

class Semaphore;

class Callback {
 public:
  virtual ~Callback() = default;
  virtual void Run() = 0;
};

class CallbackStdFunction : public Callback {
 public:
  explicit CallbackStdFunction(std::function<void()> function) : function_(std::move(function)) {}
  void Run() override {
    if (function_) function_();
  }

 private:
  std::function<void()> function_;
};

// A plain function with arguments bound (copied) at construction.
template <typename... Args>
class CallbackVariadic : public Callback {
 public:
  using Function = void (*)(Args...);
  CallbackVariadic(Function function, Args... args)
      : function_(function), args_(std::move(args)...) {}
  void Run() override { std::apply(function_, args_); }

 private:
  Function function_;
  std::tuple<Args...> args_;
};

// Runs an inner callback; when destroyed it posts the semaphore, then deletes the inner callback.
class BlockingCallback : public Callback {
 public:
  BlockingCallback(Callback* inner, Semaphore* done) : inner_(inner), done_(done) {}
  ~BlockingCallback() override;
  void Run() override { inner_->Run(); }

 private:
  Callback* inner_;
  Semaphore* done_;
};

// The process-wide callback module: a queue of callbacks dispatched on demand, alive while its
// reference count is positive. Every app holds one reference (App registry).
namespace callback {

// Takes a reference, creating the dispatcher on the first one.
void Initialize();
// Releases one reference; with `flush`, queued callbacks are dropped first (releasing their
// references too).
void Terminate(bool flush);
bool IsInitialized();

// Queues a callback (taking a reference for it) and returns a handle for RemoveCallback, or
// null when the module is not initialised (the callback is then deleted).
void* AddCallback(Callback* callback);
// Runs the callback at once when called on the thread that dispatches, else queues it.
void* AddCallbackWithThreadCheck(Callback* callback);
// Queues the callback and waits until it has run; runs it at once on the dispatching thread.
void AddBlockingCallback(Callback* callback);
// Removes a queued callback that has not started; its callback is deleted.
void RemoveCallback(void* handle);
// Runs every queued callback on the calling thread, which becomes the dispatching thread.
void PollCallbacks();

}  // namespace callback
}  // namespace firebase
