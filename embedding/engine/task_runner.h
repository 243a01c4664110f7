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
  // Destroys the window; tasks still queued are dropped.
  ~TaskRunner();

  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Queues a task; any thread.
  void Post(std::function<void()> task);

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static void registerClassOnce();
  void RunNext();

  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
};

}  // namespace engine
