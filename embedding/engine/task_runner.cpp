/*
 * Keeps a locked queue of closures and drains it one entry per window message, or in a batch when
 * RunQueued is called. Post adds the entry before its message, so a message finds a task waiting
 * unless RunQueued took it earlier. Tasks run outside the mutex and may therefore post again.
 */
#include "task_runner.h"

namespace engine {
namespace {

constexpr wchar_t kClassName[] = L"QUILLAMORE_ENGINE_TASKS";
constexpr UINT kRunTasks = WM_APP + 1;

}  // namespace

void TaskRunner::registerClassOnce() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = TaskRunner::WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClassName;
  RegisterClassW(&wc);  // fails harmlessly when already registered
}

TaskRunner::TaskRunner() {
  registerClassOnce();
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TaskRunner::~TaskRunner() {
  // Cleared first, so that a message handled during destruction finds no runner. DestroyWindow
  // works only on the thread that created the window.
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
  std::deque<Task> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(tasks_);
  }
  for (Task& task : dropped) {
    if (task.on_drop) task.on_drop();
  }
}

void TaskRunner::Post(std::function<void()> task, std::function<void()> on_drop) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back({std::move(task), std::move(on_drop)});
  }
  PostMessageW(window_, kRunTasks, 0, 0);
}

void TaskRunner::RunQueued() {
  size_t count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    count = tasks_.size();
  }
  // Only those queued so far: a task that queues another does not keep this loop going.
  for (size_t i = 0; i < count && RunNext(); ++i) {
  }
}

// An empty queue is normal here. If RunQueued runs three tasks, their three messages are still to
// come; a fourth task posted meanwhile runs on the first of them, and the later messages find
// nothing.
bool TaskRunner::RunNext() {
  Task task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task.run();
  return true;
}

LRESULT CALLBACK TaskRunner::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTasks) {
    if (auto* runner = reinterpret_cast<TaskRunner*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
      runner->RunNext();
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace engine
