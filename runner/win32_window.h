// A DPI-aware top-level window that hosts one child window filling its client area.
// Platform thread only.
#pragma once

#include <windows.h>

#include <string>

class Win32Window {
 public:
  struct Point {
    unsigned int x;
    unsigned int y;
  };
  struct Size {
    unsigned int width;
    unsigned int height;
  };

  Win32Window();
  // Destroys the window if it still exists; the last window object unregisters the class.
  virtual ~Win32Window();

  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window at `origin` with `size`, both in logical pixels scaled by the DPI of the
  // monitor nearest to `origin`. True when the window and whatever onCreated sets up came up.
  bool openWindow(const std::wstring& title, const Point& origin, const Size& size);

  // Destroys the window; safe to call when there is none.
  void closeWindow();

  // Makes `content` the child that fills the client area and has the keyboard focus.
  void adoptContent(HWND content);

  // Whether destroying the window posts the quit message.
  void setQuitWhenClosed(bool quit_when_closed) { quit_on_close_ = quit_when_closed; }

  RECT clientRect();

 protected:
  virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
  // Called when the window exists; false makes openWindow fail.
  virtual bool onCreated() { return true; }
  // Called when the window is being destroyed.
  virtual void onDestroying() {}

 private:
  static LRESULT CALLBACK staticWindowProc(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) noexcept;

  bool quit_on_close_ = false;
  HWND window_handle_ = nullptr;
  HWND child_content_ = nullptr;
};
