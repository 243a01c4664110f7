// Window classes, windows, focus and activation of the simulated desktop.
//
// Simplifications against Windows, none of which the system relies on:
// - windows have no non-client area: the client rectangle is the whole window rectangle;
// - no Z order, no owner windows, no minimised or maximised states;
// - creation sends, as Windows does, WM_GETMINMAXINFO first (for overlapped and sizable windows,
//   before the window has its user data; the answer is not applied), then WM_NCCREATE,
//   WM_NCCALCSIZE, WM_CREATE, WM_SIZE and WM_MOVE (and WM_SHOWWINDOW and activation for visible
//   top-level windows), and skips the other messages.
#include <windows.h>

#include <algorithm>

#include "desktop.h"
#include "quillamore_desktop.h"

namespace desktop {
namespace {

// Keeps a table of window classes and a map of windows behind one recursive mutex, and answers the
// Win32 window calls from them. Creation enters the window in the map first, then tells its
// procedure through deliver; destruction runs the other way, messages first and the map entry
// last. State is changed under the lock and messages go out after it is released, so after each
// message the code looks the window up again instead of trusting an earlier pointer. Focus and
// activation live in the per-thread queue under its own mutex, which is taken after the state
// mutex when both are needed.
constexpr DWORD kErrorCannotFindClass = 1407;

// The offset keeps a handle from ever being null, and the step of four keeps handles distinct: id
// 1 gives 0x10004, id 2 gives 0x10008.
HWND makeHandle(uintptr_t id) { return reinterpret_cast<HWND>(0x10000 + id * 4); }

// What WM_GETMINMAXINFO proposes: maximised over the primary monitor, any size when tracking.
MINMAXINFO defaultMinMaxInfo() {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  ensureMonitors();
  // Stays all zero if no monitor is marked primary, and the proposed sizes are then zero as well.
  RECT primary = {0, 0, 0, 0};
  for (const Monitor& monitor : state().monitors) {
    if (monitor.primary) primary = monitor.rect;
  }
  POINT size = {primary.right - primary.left, primary.bottom - primary.top};
  // The order is that of MINMAXINFO: reserved, maximised size, maximised position, smallest and
  // largest tracking size. A primary monitor of {0, 0, 1920, 1080} gives 1920 by 1080 for both the
  // maximised and the largest tracking size.
  return {{0, 0}, size, {primary.left, primary.top}, {0, 0}, size};
}

// Takes the window out of the one list that window.parent says it is in: the top-level order for a
// null parent, else the parent's children. Message-only windows are in neither list. The parent
// field itself stays as it was, and the caller must hold the state mutex.
void removeFromParent(const Window& window) {
  State& s = state();
  if (window.parent == nullptr) {
    auto& order = s.top_level_order;
    order.erase(std::remove(order.begin(), order.end(), window.hwnd), order.end());
  } else if (window.parent != HWND_MESSAGE) {
    if (auto parent = findWindow(window.parent)) {
      auto& kids = parent->children;
      kids.erase(std::remove(kids.begin(), kids.end(), window.hwnd), kids.end());
    }
  }
}

// Counterpart of removeFromParent, under the same lock. It overwrites window.parent, so a window
// that already has a place must be removed from it first. A real parent handle must have been
// checked by the caller, because the lookup result is used without a test.
void addToParent(Window& window, HWND parent) {
  State& s = state();
  window.parent = parent;
  if (parent == nullptr) {
    s.top_level_order.push_back(window.hwnd);
  } else if (parent != HWND_MESSAGE) {
    findWindow(parent)->children.push_back(window.hwnd);
  }
}

// Moves activation to `hwnd` (a top-level window of the calling thread) with WM_ACTIVATE.
void activate(HWND hwnd) {
  // The calling thread's queue is the one changed.
  auto queue = queueOf(GetCurrentThreadId());
  HWND previous;
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    previous = queue->active;
    if (previous == hwnd) return;
    // The new active window is recorded before either message goes out, so a handler that asks
    // already sees the final state. The queue mutex is not recursive and is therefore released
    // before delivery; a handler calling GetFocus on this thread would otherwise lock it twice.
    queue->active = hwnd;
  }
  // The former window may have gone since the queue was read; the new one is told about it in any
  // case.
  if (previous != nullptr && IsWindow(previous)) {
    deliver(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  }
  deliver(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
}

// WM_SIZE goes before WM_MOVE. Width or left goes in the low word and height or top in the high
// word, so 300 by 200 is sent as 0x00C8012C. The position is relative to the parent, as
// Window::rect is.
void notifySizeAndMove(HWND hwnd, const RECT& rect, bool moved, bool sized) {
  if (sized) {
    deliver(hwnd, WM_SIZE, 0, MAKELPARAM(rect.right - rect.left, rect.bottom - rect.top));
  }
  if (moved) deliver(hwnd, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
}

// Destroys a window and its descendants. For a parent P with one child C the order is WM_DESTROY
// to P, WM_DESTROY and WM_NCDESTROY to C, then WM_NCDESTROY to P, so a parent outlives its
// children. The caller should not hold the state mutex, since handlers run in between.
void destroyTree(HWND hwnd) {
  std::vector<HWND> children;
  {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    auto window = findWindow(hwnd);
    // The flag makes destruction run once: a WM_DESTROY handler that calls DestroyWindow on the
    // same window comes back here and returns at once.
    if (!window || window->destroying) return;
    window->destroying = true;
  }
  deliver(hwnd, WM_DESTROY, 0, 0);
  {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    // Read after WM_DESTROY, so that children added or destroyed by the handler are accounted for.
    // It has to be a copy, because each child's own destruction erases it from the parent's list
    // while the loop below is running.
    if (auto window = findWindow(hwnd)) children = window->children;
  }
  for (HWND child : children) destroyTree(child);
  deliver(hwnd, WM_NCDESTROY, 0, 0);

  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = findWindow(hwnd);
  if (!window) return;
  removeFromParent(*window);
  // UnregisterClassW refuses a class while this count is above zero, so each counted creation
  // needs exactly one decrement.
  window->window_class->window_count--;
  // The owning thread's queue is cleaned, which need not be the calling thread's. Without this,
  // GetFocus could go on returning a handle that no longer exists.
  auto queue = queueOf(window->thread_id);
  {
    std::lock_guard<std::mutex> queue_lock(queue->mutex);
    if (queue->focus == hwnd) queue->focus = nullptr;
    if (queue->active == hwnd) queue->active = nullptr;
  }
  // Last step: until here findWindow and IsWindow still know the handle, which the WM_DESTROY and
  // WM_NCDESTROY handlers may rely on.
  state().windows.erase(hwnd);
}

}  // namespace

// Takes no lock itself; the caller must hold the state mutex for the lookup. An unknown, null or
// HWND_MESSAGE handle gives an empty pointer. The shared pointer keeps the Window object alive
// even if it is erased from the map meanwhile.
std::shared_ptr<Window> findWindow(HWND hwnd) {
  auto& windows = state().windows;
  auto it = windows.find(hwnd);
  return it == windows.end() ? nullptr : it->second;
}

// Window::rect is relative to the parent, so the origins of all ancestors are added up by
// recursion. A child at {10, 10, 60, 30} in a top-level window whose corner is at (100, 50) comes
// out as {110, 60, 160, 80}. Top-level and message-only windows end the recursion. The state mutex
// must be held.
RECT screenRect(const Window& window) {
  RECT rect = window.rect;
  if (window.parent != nullptr && window.parent != HWND_MESSAGE) {
    if (auto parent = findWindow(window.parent)) {
      RECT origin = screenRect(*parent);
      rect.left += origin.left;
      rect.right += origin.left;
      rect.top += origin.top;
      rect.bottom += origin.top;
    }
  }
  return rect;
}

}  // namespace desktop

using desktop::findWindow;
using desktop::state;

extern "C" {

ATOM WINAPI RegisterClassW(const WNDCLASSW* wc) {
  if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  // Classes are keyed by the folded name, so lookups and the duplicate check ignore case, while
  // the name field keeps the spelling that GetClassNameW returns.
  std::wstring key = desktop::foldCase(wc->lpszClassName);
  if (state().classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto window_class = std::make_shared<desktop::WindowClass>();
  window_class->name = wc->lpszClassName;
  window_class->proc = wc->lpfnWndProc;
  window_class->style = wc->style;
  window_class->instance = wc->hInstance;
  window_class->cursor = wc->hCursor;
  window_class->background = wc->hbrBackground;
  state().classes[key] = window_class;
  // The size already includes the class just added, so a table holding only this class gives
  // 0xC001. Zero remains the mark of failure.
  return static_cast<ATOM>(0xC000 + state().classes.size());
}

// The instance is ignored: a class is identified by its name alone.
BOOL WINAPI UnregisterClassW(LPCWSTR class_name, HINSTANCE) {
  if (class_name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto it = state().classes.find(desktop::foldCase(class_name));
  if (it == state().classes.end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Windows keep using their class after creation, for the background brush, the redraw styles and
  // the name, so it stays registered while any of them exists.
  if (it->second->window_count > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  state().classes.erase(it);
  return TRUE;
}

// Nothing is loaded: the name pointer or resource number itself becomes the handle. Different
// predefined cursors thus give different handles, and the same one gives the same handle each
// time. LoadIconW works alike.
HCURSOR WINAPI LoadCursorW(HINSTANCE, LPCWSTR name) {
  return reinterpret_cast<HCURSOR>(reinterpret_cast<uintptr_t>(name));
}

HICON WINAPI LoadIconW(HINSTANCE, LPCWSTR name) {
  return reinterpret_cast<HICON>(reinterpret_cast<uintptr_t>(name));
}

// Registers the window under the lock, then runs the creation messages without it. Any handler may
// refuse or destroy the window, so the handle is returned only if the window still exists at the
// end; otherwise the result is null.
HWND WINAPI CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
  if (class_name == nullptr) {
    SetLastError(desktop::kErrorCannotFindClass);
    return nullptr;
  }
  HWND hwnd;
  RECT rect;
  {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    auto it = state().classes.find(desktop::foldCase(class_name));
    if (it == state().classes.end()) {
      SetLastError(desktop::kErrorCannotFindClass);
      return nullptr;
    }
    if (parent != nullptr && parent != HWND_MESSAGE && !findWindow(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if (parent == nullptr && (style & WS_CHILD)) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    // A default x also discards the given y, and a default width the given height. CW_USEDEFAULT
    // is the smallest int, so it must be replaced before the rectangle is computed.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
    auto window = std::make_shared<desktop::Window>();
    hwnd = desktop::makeHandle(state().next_window_id++);
    window->hwnd = hwnd;
    window->window_class = it->second;
    window->proc = it->second->proc;
    window->style = style;
    window->ex_style = ex_style;
    window->title = title ? title : L"";
    // Negative sizes are raised to zero, so right is not left of left: x 10 with width -5 gives
    // left 10 and right 10.
    window->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
    window->thread_id = GetCurrentThreadId();
    desktop::addToParent(*window, parent);
    it->second->window_count++;
    // The window must be in the map before the first message, because its procedure may call
    // functions that look the handle up.
    state().windows[hwnd] = window;
    rect = window->rect;
  }

  // A plain WS_POPUP or WS_CHILD window gets no WM_GETMINMAXINFO; adding WS_THICKFRAME to either
  // brings it back, and a style with neither bit counts as overlapped.
  if ((style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD))) {
    MINMAXINFO limits = desktop::defaultMinMaxInfo();
    desktop::deliver(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  }
  // The field order of CREATESTRUCTW puts height before width and top before left. The caller's
  // param comes first, and this is how a procedure receives it during WM_NCCREATE and WM_CREATE.
  // The title is passed on as given, so it can be null here.
  CREATESTRUCTW create = {param,
                          instance,
                          menu,
                          parent,
                          rect.bottom - rect.top,
                          rect.right - rect.left,
                          rect.top,
                          rect.left,
                          static_cast<LONG>(style),
                          title,
                          class_name,
                          ex_style};
  RECT client_area = rect;  // no non-client area: the client area is the whole window
  // The two refusals differ: WM_NCCREATE refuses with 0, WM_CREATE with -1. After a refused
  // WM_NCCREATE, neither WM_NCCALCSIZE nor WM_CREATE is sent.
  bool created = desktop::deliver(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) != 0;
  if (created) {
    desktop::deliver(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client_area));
    created = desktop::deliver(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) != -1;
  }
  if (!created) {
    // A refused window still receives WM_DESTROY and WM_NCDESTROY, which lets its procedure free
    // what it had set up. If a handler has already destroyed it, the call does nothing.
    desktop::destroyTree(hwnd);
    return nullptr;
  }
  // A handler can destroy the window and still answer WM_CREATE with success.
  if (!IsWindow(hwnd)) return nullptr;
  desktop::notifySizeAndMove(hwnd, rect, true, true);
  if (style & WS_VISIBLE) {
    {
      std::lock_guard<std::recursive_mutex> lock(state().mutex);
      if (auto window = findWindow(hwnd)) {
        // Set only now, so during WM_CREATE the window still counts as hidden and GWL_STYLE is
        // read without WS_VISIBLE, even though the caller asked for it.
        window->visible = true;
        desktop::invalidate(*window, true);
      }
    }
    desktop::deliver(hwnd, WM_SHOWWINDOW, TRUE, 0);
    if (parent == nullptr && !(style & WS_CHILD) && !(ex_style & WS_EX_NOACTIVATE)) {
      desktop::activate(hwnd);
    }
  }
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Destruction is finished when this returns, except for a nested call from the window's own
// destruction, which returns TRUE while the outer call goes on.
BOOL WINAPI DestroyWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  desktop::destroyTree(hwnd);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  return findWindow(hwnd) != nullptr;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  // Visible means that the window and all its ancestors are shown. A message-only window is never
  // visible: the lookup of HWND_MESSAGE finds nothing and the loop ends without reaching a
  // top-level window.
  for (auto window = findWindow(hwnd); window; window = findWindow(window->parent)) {
    if (!window->visible) return FALSE;
    if (window->parent == nullptr) return TRUE;
  }
  return FALSE;
}

// The result is the earlier visibility, not success. Commands other than SW_HIDE all just show the
// window and leave activation alone. Showing a shown window neither repaints it nor sends
// WM_SHOWWINDOW.
BOOL WINAPI ShowWindow(HWND hwnd, int command) {
  bool was_visible;
  bool visible = command != SW_HIDE;
  {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    auto window = findWindow(hwnd);
    if (!window) return FALSE;
    was_visible = window->visible;
    window->visible = visible;
    if (visible && !was_visible) desktop::invalidate(*window, true);
  }
  if (was_visible != visible) desktop::deliver(hwnd, WM_SHOWWINDOW, visible, 0);
  return was_visible;
}

LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_NCCREATE:
      // CreateWindowExW takes 0 as a refusal, so the general answer below would make creation fail
      // for procedures that pass this message on. For WM_CREATE the general 0 is right, since only
      // -1 refuses there.
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_PAINT: {
      // An empty paint pass: on Windows, BeginPaint is what validates the update region, and
      // without it WM_PAINT would keep coming back.
      PAINTSTRUCT paint;
      BeginPaint(hwnd, &paint);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush;
      {
        std::lock_guard<std::recursive_mutex> lock(state().mutex);
        auto window = findWindow(hwnd);
        // The brush is copied out under the lock so that the drawing below runs without it. With
        // no brush, the answer 0 says that the background was not erased.
        brush = window ? window->window_class->background : nullptr;
      }
      if (brush == nullptr) return 0;
      RECT client;
      GetClientRect(hwnd, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
      return 1;
    }
    default:
      return 0;
  }
}

// Only the user-data slot can be written. The earlier value may itself be 0, the same as the
// failure result, so success clears the last error to let callers tell the two apart.
LONG_PTR WINAPI SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = findWindow(hwnd);
  if (!window || index != GWLP_USERDATA) {
    SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  LONG_PTR previous = window->user_data;
  window->user_data = value;
  return previous;
}

// Reads the user-data slot or the styles; the style carries WS_VISIBLE while the window is shown.
LONG_PTR WINAPI GetWindowLongPtrW(HWND hwnd, int index) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = findWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWLP_USERDATA:
      return window->user_data;
    case GWL_STYLE:
      // Visibility is kept in its own flag, so the stored creation style may be out of date in
      // that bit; it is set or masked out here.
      return window->visible ? (window->style | WS_VISIBLE) : (window->style & ~WS_VISIBLE);
    case GWL_EXSTYLE:
      return window->ex_style;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

// Sends no messages and leaves the rectangle as it is, so the same numbers now count from the new
// parent's corner.
HWND WINAPI SetParent(HWND child, HWND parent) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = findWindow(child);
  if (!window || (parent != nullptr && parent != HWND_MESSAGE && !findWindow(parent))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND previous = window->parent;
  // This must come before addToParent, because it finds the old list through window->parent, which
  // addToParent overwrites.
  desktop::removeFromParent(*window);
  desktop::addToParent(*window, parent);
  // Windows answers the desktop window for a former top-level window; the stand-in has none.
  return previous == HWND_MESSAGE ? nullptr : previous;
}

HWND WINAPI GetParent(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = findWindow(hwnd);
  if (!window || window->parent == HWND_MESSAGE) return nullptr;
  return window->parent;
}

// GA_PARENT gives the direct parent; all other flags walk up to the root, which is the window
// itself if it is top-level or message-only. The walk relies on a parent staying in the map as
// long as it has children.
HWND WINAPI GetAncestor(HWND hwnd, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = findWindow(hwnd);
  if (!window) return nullptr;
  if (flags == GA_PARENT) return window->parent == HWND_MESSAGE ? nullptr : window->parent;
  while (window->parent != nullptr && window->parent != HWND_MESSAGE) {
    window = findWindow(window->parent);
  }
  return window->hwnd;
}

BOOL WINAPI GetClientRect(HWND hwnd, RECT* rect) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = findWindow(hwnd);
  if (!window || rect == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = {0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hwnd, RECT* rect) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = findWindow(hwnd);
  if (!window || rect == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = desktop::screenRect(*window);
  return TRUE;
}

// Windows here have no non-client area: the client area starts at the window's corner.
BOOL WINAPI ClientToScreen(HWND hwnd, POINT* point) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = findWindow(hwnd);
  if (!window || point == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RECT screen = desktop::screenRect(*window);
  point->x += screen.left;
  point->y += screen.top;
  return TRUE;
}

// Without Z order the insert-after handle is ignored, and of the flags only SWP_NOMOVE and
// SWP_NOSIZE have an effect. From {10, 10, 110, 60}, a call with 20, 30, 50, 40 first moves to
// {20, 30, 120, 80} and then resizes to {20, 30, 70, 70}.
BOOL WINAPI SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  RECT rect;
  bool moved, sized;
  {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    auto window = findWindow(hwnd);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    RECT old = window->rect;
    rect = old;
    if (!(flags & SWP_NOMOVE)) {
      rect.right = x + (old.right - old.left);
      rect.bottom = y + (old.bottom - old.top);
      rect.left = x;
      rect.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
      // Builds on the corner left by the move step, so the two steps cannot be swapped.
      rect.right = rect.left + std::max(cx, 0);
      rect.bottom = rect.top + std::max(cy, 0);
    }
    moved = rect.left != old.left || rect.top != old.top;
    sized = (rect.right - rect.left) != (old.right - old.left) ||
            (rect.bottom - rect.top) != (old.bottom - old.top);
    window->rect = rect;
    // Either redraw style asks for a full repaint, whichever of the two dimensions changed.
    UINT redraw = window->window_class->style & (CS_HREDRAW | CS_VREDRAW);
    if (sized && redraw) desktop::invalidate(*window, true);
  }
  // Sent after unlocking and only for what really changed, so setting the same rectangle again is
  // silent.
  desktop::notifySizeAndMove(hwnd, rect, moved, sized);
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // The result is the success of the call: it is TRUE even when the rectangle stays the same, and
  // the repaint then still happens.
  BOOL moved = SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  if (moved && repaint) InvalidateRect(hwnd, nullptr, TRUE);
  return moved;
}

// Focus belongs to the calling thread's queue, and null clears it. The new focus is recorded
// before the messages, so GetFocus in a handler already gives the new window. Each message carries
// the other window: WM_KILLFOCUS the one gaining focus, WM_SETFOCUS the one losing it.
HWND WINAPI SetFocus(HWND hwnd) {
  if (hwnd != nullptr && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  auto queue = desktop::queueOf(GetCurrentThreadId());
  HWND previous;
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    previous = queue->focus;
    queue->focus = hwnd;
  }
  if (previous == hwnd) return previous;
  if (previous != nullptr && IsWindow(previous)) {
    desktop::deliver(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  }
  if (hwnd != nullptr) {
    desktop::deliver(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  }
  return previous;
}

HWND WINAPI GetFocus() {
  auto queue = desktop::queueOf(GetCurrentThreadId());
  std::lock_guard<std::mutex> lock(queue->mutex);
  return queue->focus;
}

// The limit includes the terminator, the result does not: "Desktop" with a limit of 4 leaves "Des"
// plus a zero and returns 3. With no room even for the terminator, the buffer is left untouched.
static int copyText(const std::wstring& text, LPWSTR buffer, int max_count) {
  if (buffer == nullptr || max_count <= 0) return 0;
  int count = std::min(static_cast<int>(text.size()), max_count - 1);
  std::copy(text.begin(), text.begin() + count, buffer);
  buffer[count] = 0;
  return count;
}

int WINAPI GetWindowTextW(HWND hwnd, LPWSTR buffer, int max_count) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = findWindow(hwnd);
  return window ? copyText(window->title, buffer, max_count) : 0;
}

int WINAPI GetClassNameW(HWND hwnd, LPWSTR buffer, int max_count) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = findWindow(hwnd);
  return window ? copyText(window->window_class->name, buffer, max_count) : 0;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, DWORD* process_id) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = findWindow(hwnd);
  // All windows belong to one simulated process, so the id is 1 for a live window and 0 for an
  // unknown one.
  if (process_id != nullptr) *process_id = window ? 1 : 0;
  return window ? window->thread_id : 0;
}

}  // extern "C"

// Lists the windows in the order they became top-level, by creation or by SetParent. Their
// rectangles need no conversion, since without a parent they are already in screen coordinates.
std::vector<DesktopWindowInfo> DesktopTopLevelWindows() {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  std::vector<DesktopWindowInfo> result;
  for (HWND hwnd : state().top_level_order) {
    // Used without a null check: destroyTree drops a window from this order and from the map under
    // one hold of the lock, so a listed handle can be found.
    auto window = findWindow(hwnd);
    result.push_back(
        {hwnd, window->window_class->name, window->title, window->rect, window->visible});
  }
  return result;
}

bool DesktopNonClientDpiScalingEnabled(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = findWindow(hwnd);
  return window && window->nonclient_dpi_scaling;
}

// Returns a copy, so the caller can destroy children while going through it. An unknown parent
// gives an empty list.
std::vector<HWND> DesktopChildWindows(HWND parent) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = findWindow(parent);
  return window ? window->children : std::vector<HWND>();
}
