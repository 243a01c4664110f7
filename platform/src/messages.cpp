// Per-thread message queues: posting, sending (also across threads), the quit message and the
// message loop calls.
//
// Simplifications: GetMessageW ignores its window and range filters (the system passes none), and
// TranslateMessage turns key presses of letters, digits, space, Enter and Escape into WM_CHAR
// without looking at the keyboard state.
#include <windows.h>

#include <atomic>

#include "desktop.h"

namespace desktop {
namespace {

std::atomic<DWORD> next_thread_id{1};

// Handles every message sent to the calling thread; the queue's lock is held on entry and exit.
void serviceSentMessages(ThreadQueue& queue, std::unique_lock<std::mutex>& lock) {
  while (!queue.sent.empty()) {
    auto sent = queue.sent.front();
    queue.sent.pop_front();
    lock.unlock();
    LRESULT result = deliver(sent->msg.hwnd, sent->msg.message, sent->msg.wParam, sent->msg.lParam);
    auto sender = queueOf(sent->sender_thread);
    {
      std::lock_guard<std::mutex> sender_lock(sender->mutex);
      sent->result = result;
      sent->done = true;
    }
    sender->wake.notify_all();
    lock.lock();
  }
}

LRESULT sendAcrossThreads(DWORD owner_thread, const MSG& msg) {
  auto sent = std::make_shared<SentMessage>();
  sent->msg = msg;
  sent->sender_thread = GetCurrentThreadId();
  auto owner = queueOf(owner_thread);
  {
    std::lock_guard<std::mutex> lock(owner->mutex);
    owner->sent.push_back(sent);
  }
  owner->wake.notify_all();

  auto own = queueOf(sent->sender_thread);
  std::unique_lock<std::mutex> lock(own->mutex);
  while (!sent->done) {
    serviceSentMessages(*own, lock);
    if (!sent->done) own->wake.wait(lock);
  }
  return sent->result;
}

}  // namespace

std::shared_ptr<ThreadQueue> queueOf(DWORD thread_id) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto& queue = state().queues[thread_id];
  if (!queue) queue = std::make_shared<ThreadQueue>();
  return queue;
}

LRESULT deliver(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC proc;
  DWORD owner;
  {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    auto window = findWindow(hwnd);
    if (!window) return 0;
    proc = window->proc;
    owner = window->thread_id;
  }
  if (owner != GetCurrentThreadId()) {
    return sendAcrossThreads(owner, MSG{hwnd, message, wparam, lparam, 0, {0, 0}});
  }
  return proc(hwnd, message, wparam, lparam);
}

}  // namespace desktop

extern "C" {

DWORD WINAPI GetCurrentThreadId() {
  thread_local DWORD id = desktop::next_thread_id++;
  return id;
}

BOOL WINAPI GetMessageW(MSG* msg, HWND, UINT, UINT) {
  auto queue = desktop::queueOf(GetCurrentThreadId());
  std::unique_lock<std::mutex> lock(queue->mutex);
  for (;;) {
    desktop::serviceSentMessages(*queue, lock);
    if (!queue->posted.empty()) {
      *msg = queue->posted.front();
      queue->posted.pop_front();
      return TRUE;
    }
    if (queue->quit_posted) {
      queue->quit_posted = false;
      *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quit_code), 0, 0, {0, 0}};
      return FALSE;
    }
    // Painting comes when nothing else is waiting; the paint message stays due until the window
    // is validated (BeginPaint, ValidateRect or default processing). The state mutex is never
    // taken while a queue mutex is held, so the queue is let go for the look-up; a paint request
    // in the meantime shows in the counter.
    uint64_t paint_requests = queue->paint_requests;
    lock.unlock();
    HWND to_paint;
    {
      std::lock_guard<std::recursive_mutex> state_lock(desktop::state().mutex);
      to_paint = desktop::windowNeedingPaint(GetCurrentThreadId());
    }
    lock.lock();
    if (to_paint != nullptr) {
      *msg = MSG{to_paint, WM_PAINT, 0, 0, 0, {0, 0}};
      return TRUE;
    }
    if (!queue->sent.empty() || !queue->posted.empty() || queue->quit_posted ||
        queue->paint_requests != paint_requests) {
      continue;
    }
    queue->wake.wait(lock);
  }
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (msg == nullptr || msg->message != WM_KEYDOWN) return FALSE;
  WPARAM key = msg->wParam;
  WPARAM character;
  if (key >= 'A' && key <= 'Z') {
    character = key - 'A' + 'a';
  } else if ((key >= '0' && key <= '9') || key == ' ' || key == 0x0D || key == VK_ESCAPE) {
    character = key;
  } else {
    return FALSE;
  }
  PostMessageW(msg->hwnd, WM_CHAR, character, msg->lParam);
  return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  return desktop::deliver(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD thread_id;
  if (hwnd == nullptr) {
    thread_id = GetCurrentThreadId();
  } else {
    std::lock_guard<std::recursive_mutex> lock(desktop::state().mutex);
    auto window = desktop::findWindow(hwnd);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    thread_id = window->thread_id;
  }
  auto queue = desktop::queueOf(thread_id);
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->posted.push_back(MSG{hwnd, message, wparam, lparam, 0, {0, 0}});
  }
  queue->wake.notify_all();
  return TRUE;
}

LRESULT WINAPI SendMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return desktop::deliver(hwnd, message, wparam, lparam);
}

void WINAPI PostQuitMessage(int exit_code) {
  auto queue = desktop::queueOf(GetCurrentThreadId());
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->quit_posted = true;
    queue->quit_code = exit_code;
  }
  queue->wake.notify_all();
}

}  // extern "C"
