// Internal state of the simulated desktop, shared by the stand-in's source files.
//
// One recursive mutex guards the whole desktop. Window procedures are always called without it, so
// that they may call back into any Win32 function. Messages for a window are handled on the thread
// that created it, as on Windows.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quillamore_desktop.h"

namespace desktop {

struct WindowClass {
  std::wstring name;
  WNDPROC proc = nullptr;
  UINT style = 0;
  HINSTANCE instance = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  int window_count = 0;
};

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<WindowClass> window_class;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  std::wstring title;
  HWND parent = nullptr;  // HWND_MESSAGE for message-only windows
  std::vector<HWND> children;
  // Position relative to the parent's client area (the screen for top-level windows). The stand-in
  // gives windows no non-client area: the client rectangle is the whole window.
  RECT rect = {0, 0, 0, 0};
  LONG_PTR user_data = 0;
  DWORD thread_id = 0;
  bool visible = false;
  bool destroying = false;
  bool nonclient_dpi_scaling = false;
  // Painting: the update state, and the surface that GDI draws into (0x00BBGGRR per pixel,
  // sized to the window, made on first use).
  bool needs_paint = false;
  bool needs_erase = false;
  int surface_width = 0;
  int surface_height = 0;
  std::vector<uint32_t> surface;
  std::vector<DesktopTextRun> text_runs;
};

// A message sent to a window of another thread: delivered through that thread's queue while the
// sender waits, servicing messages sent to itself meanwhile.
struct SentMessage {
  MSG msg;
  bool done = false;
  LRESULT result = 0;
  DWORD sender_thread = 0;
};

struct ThreadQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit_posted = false;
  uint64_t paint_requests = 0;  // counts invalidations, so a waiting loop cannot miss one
  int quit_code = 0;
  HWND focus = nullptr;
  HWND active = nullptr;
};

struct Monitor {
  HMONITOR handle;
  RECT rect;
  bool primary;
  UINT dpi;
};

struct State {
  std::recursive_mutex mutex;
  std::map<std::wstring, std::shared_ptr<WindowClass>> classes;  // keyed by upper-cased name
  std::map<HWND, std::shared_ptr<Window>> windows;
  std::vector<HWND> top_level_order;
  uintptr_t next_window_id = 1;
  std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  std::vector<Monitor> monitors;
  bool monitors_ready = false;  // false until the first use reads QUILLAMORE_MONITORS
  uintptr_t next_monitor_id = 1;
};

State& state();

// The queue of a thread, created on first use.
std::shared_ptr<ThreadQueue> queueOf(DWORD thread_id);

// The window record or null; the caller holds the state mutex.
std::shared_ptr<Window> findWindow(HWND hwnd);

// Calls the window procedure on the right thread; the caller must not hold the state mutex.
LRESULT deliver(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Screen rectangle of a window; the caller holds the state mutex.
RECT screenRect(const Window& window);

// Starts the monitor set from QUILLAMORE_MONITORS on first use; the caller holds the state mutex.
void ensureMonitors();

// A window of the thread that waits for painting, or null; the caller holds the state mutex.
HWND windowNeedingPaint(DWORD thread_id);

// Marks the whole window for repainting and wakes its thread; the caller holds the state mutex.
void invalidate(Window& window, bool erase);

// Upper-cases ASCII letters, for the case-insensitive names of classes and modules.
std::wstring foldCase(const std::wstring& text);

// The local application data folder (UTF-8): QUILLAMORE_LOCALAPPDATA, else $XDG_DATA_HOME, else
// ~/.local/share; empty when none of them is set.
std::string localAppDataFolder();

void resetModules();
void resetSystem();
void resetLocale();

}  // namespace desktop
