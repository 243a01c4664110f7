/*
 * Creates a DPI-scaled top-level window and routes its messages to the C++ object that owns it.
 * openWindow passes the object to CreateWindowExW; staticWindowProc stores that pointer with the
 * window during WM_NCCREATE and forwards later messages to handleMessage. All objects share one
 * window class, registered by the first open and unregistered when the last object is destroyed.
 * The shared count and flag have no lock, so everything must stay on one thread.
 */
#include "win32_window.h"

#include <flutter_windows.h>
#include <windows.h>

namespace {

constexpr wchar_t kWindowClassName[] = L"QUILLAMORE_RUNNER_WINDOW";
constexpr int kAppIconResource = 101;

using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);

// Process-wide class bookkeeping, platform thread only.
int live_window_count = 0;
bool window_class_registered = false;

// Truncates toward zero: 10 at a factor of 1.25 is 12.5 and becomes 12.
int scale(unsigned int logical, double factor) { return static_cast<int>(logical * factor); }

// Scales the non-client area with the DPI where the system offers it.
void enableNonClientDpiScaling(HWND window) {
  HMODULE user32 = ::LoadLibraryW(L"User32.dll");
  if (user32 == nullptr) return;
  auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
      reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable == nullptr) return;
  enable(window);
  ::FreeLibrary(user32);
}

}  // namespace

Win32Window::Win32Window() { ++live_window_count; }

Win32Window::~Win32Window() {
  // Counted down first, so that closeWindow sees zero for the last object and unregisters the
  // class.
  --live_window_count;
  closeWindow();
}

bool Win32Window::openWindow(const std::wstring& title, const Point& origin, const Size& size) {
  closeWindow();
  if (!window_class_registered) {
    WNDCLASSW window_class = {};
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = staticWindowProc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hIcon =
        ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconResource));
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = kWindowClassName;
    ::RegisterClassW(&window_class);
    window_class_registered = true;
  }

  // The monitor is looked up with the unscaled origin, since the factor is known only once the
  // monitor is.
  const POINT target = {static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
  HMONITOR monitor = ::MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
  // 96 DPI is the Windows baseline, so 120 DPI gives 1.25.
  double factor = FlutterDesktopGetDpiForMonitor(monitor) / 96.0;

  HWND window = ::CreateWindowExW(
      0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, scale(origin.x, factor),
      scale(origin.y, factor), scale(size.width, factor), scale(size.height, factor), nullptr,
      nullptr, ::GetModuleHandleW(nullptr), this);
  if (window == nullptr) return false;
  // If onCreated returns false the window still exists; it goes with the next closeWindow or the
  // destructor.
  return onCreated();
}

void Win32Window::closeWindow() {
  // Runs twice when a live window is closed here, because DestroyWindow sends WM_DESTROY, which
  // calls closeWindow again. Overrides must therefore tolerate a repeated call.
  onDestroying();
  if (window_handle_ != nullptr) {
    ::DestroyWindow(window_handle_);
    window_handle_ = nullptr;
  }
  // The class can be unregistered only when none of its windows exist, so this comes after
  // DestroyWindow.
  if (live_window_count == 0) {
    ::UnregisterClassW(kWindowClassName, nullptr);
    window_class_registered = false;
  }
}

void Win32Window::adoptContent(HWND content) {
  child_content_ = content;
  ::SetParent(content, window_handle_);
  RECT frame = clientRect();
  ::MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               TRUE);
  ::SetFocus(child_content_);
}

RECT Win32Window::clientRect() {
  RECT frame = {0, 0, 0, 0};
  ::GetClientRect(window_handle_, &frame);
  return frame;
}

LRESULT CALLBACK Win32Window::staticWindowProc(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) noexcept {
  // Messages that arrive before this one find no stored pointer and get the default handling. The
  // handle is set here because messages sent during creation already reach handleMessage, before
  // CreateWindowExW returns.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    enableNonClientDpiScaling(window);
    static_cast<Win32Window*>(create->lpCreateParams)->window_handle_ = window;
  } else if (auto* that =
                 reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
    return that->handleMessage(window, message, wparam, lparam);
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam) noexcept {
  switch (message) {
    case WM_DESTROY:
      // Cleared first, so that the nested closeWindow does not destroy the same window again.
      window_handle_ = nullptr;
      closeWindow();
      if (quit_on_close_) ::PostQuitMessage(0);
      return 0;
    case WM_DPICHANGED: {
      auto* suggested = reinterpret_cast<RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (child_content_ != nullptr) {
        RECT frame = clientRect();
        ::MoveWindow(child_content_, frame.left, frame.top, frame.right - frame.left,
                     frame.bottom - frame.top, TRUE);
      }
      return 0;
    case WM_ACTIVATE:
      if (child_content_ != nullptr) ::SetFocus(child_content_);
      return 0;
  }
  return ::DefWindowProcW(window_handle_, message, wparam, lparam);
}
