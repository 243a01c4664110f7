// Runs work on the platform thread, inside its message loop: every task queued from any thread
// posts one message to a hidden message-only window, and that message runs one task. Tasks
// therefore keep their place among the thread's other posted messages.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace engine {

class TaskRunner {
 public:
  // Creates the hidden window; call on the platform thread.
  TaskRunner();
  // Destroys the window; tasks still queued are not run, their `on_drop` is.
  ~TaskRunner();

  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Queues a task; any thread. `on_drop` runs instead when the runner goes first.
  void Post(std::function<void()> task, std::function<void()> on_drop = nullptr);

  // Runs every task queued so far, without waiting for their messages; platform thread.
  void RunQueued();

 private:
  struct Task {
    std::function<void()> run;
    std::function<void()> on_drop;
  };

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static void registerClassOnce();
  // Runs the oldest queued task; false when there was none.
  bool RunNext();

  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<Task> tasks_;  // guarded by mutex_
};

}  // namespace engine
