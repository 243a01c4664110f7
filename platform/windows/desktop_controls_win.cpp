// The desktop test controls on a real Windows desktop (in the Windows lane: Wine's). Observations
// go through Win32; the controls that only a simulated desktop has change nothing and answer
// neutrally.
#include <shellscalingapi.h>
#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "quillamore_desktop.h"

namespace {

// Each GUI thread gets hidden input-method windows from the system; they are not the program's.
bool IsSystemWindow(HWND hwnd) {
  // If the call fails the name stays empty, and the window does not count as a system window.
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return lstrcmpW(name, L"IME") == 0 || lstrcmpW(name, L"MSCTFIME UI") == 0;
}

bool IsOurs(HWND hwnd) {
  // Stays 0 when the handle is no longer valid, which matches no running program's id, so such a
  // window is not ours.
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  return process == GetCurrentProcessId() && !IsSystemWindow(hwnd);
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[256] = {};
  int length = GetClassNameW(hwnd, name, 256);
  return std::wstring(name, length > 0 ? length : 0);
}

std::wstring TitleOf(HWND hwnd) {
  // The reported length leaves out the terminator, hence the extra unit. For "title" the buffer
  // has 6 units, GetWindowTextW copies 5, and the resize drops the rest.
  std::wstring title(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  title.resize(
      static_cast<size_t>(GetWindowTextW(hwnd, title.data(), static_cast<int>(title.size()))));
  return title;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Pixels of a window, top row first, as 0x00RRGGBB values read through a 32-bit DIB.
struct WindowPixels {
  int width = 0;
  int height = 0;
  // Holds width × height values without row padding; the pixel at (x, y) is at index y × width +
  // x.
  std::vector<uint32_t> pixels;
};

// The window's size in pixels; false when it is gone.
bool WindowSize(HWND hwnd, SIZE* size) {
  RECT rect;
  // The rectangle includes the frame, which matches the coordinates of the GetWindowDC context
  // used for reading.
  if (!IsWindow(hwnd) || !GetWindowRect(hwnd, &rect)) return false;
  *size = {rect.right - rect.left, rect.bottom - rect.top};
  return true;
}

// Reads the area of `width` × `height` pixels at (x, y) of the window, which must lie inside it.
bool ReadWindowPixels(HWND hwnd, int x, int y, int width, int height, WindowPixels* out) {
  if (width <= 0 || height <= 0) return false;
  out->width = width;
  out->height = height;
  // Unlike GetDC, this context covers the frame too and has its origin at the window's top left
  // corner.
  HDC window_dc = GetWindowDC(hwnd);
  HDC memory_dc = CreateCompatibleDC(window_dc);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  // At 32 bits a row needs no alignment padding, so the whole image can be copied below as one run
  // of values.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(window_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = bitmap != nullptr;
  if (ok) {
    HGDIOBJ previous = SelectObject(memory_dc, bitmap);
    ok = BitBlt(memory_dc, 0, 0, width, height, window_dc, x, y, SRCCOPY) != 0;
    // GDI may batch drawing calls; the copy must be finished before the bitmap's memory is read
    // directly.
    GdiFlush();
    const uint32_t* first = static_cast<const uint32_t*>(bits);
    // The memory belongs to the bitmap, so the values are copied out before DeleteObject frees it.
    if (ok) out->pixels.assign(first, first + static_cast<size_t>(width) * height);
    // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
    // first.
    SelectObject(memory_dc, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(memory_dc);
  ReleaseDC(hwnd, window_dc);
  return ok;
}

// Writes one PNG chunk: data length, four-letter type, data, checksum. Numbers go out with the
// high byte first, so a length of 13 becomes 00 00 00 0D.
void AppendChunk(std::string* png, const char* type, const std::string& data) {
  auto put32 = [png](uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) png->push_back(static_cast<char>(value >> shift));
  };
  put32(static_cast<uint32_t>(data.size()));
  // The checksum covers the type as well as the data, while the length above counts the data
  // alone.
  std::string body = std::string(type, 4) + data;
  png->append(body);
  put32(static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An 8-bit RGB PNG of the pixels; empty when compression fails.
std::string EncodePng(const WindowPixels& image) {
  std::string raw;
  // Each row takes one filter byte plus three bytes per pixel: a 400 × 200 image needs 200 × 1201
  // = 240200 bytes.
  raw.reserve(static_cast<size_t>(image.height) * (1 + 3 * image.width));
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < image.width; ++x) {
      uint32_t pixel = image.pixels[static_cast<size_t>(y) * image.width + x];
      // The casts keep the low byte of each shift, so 0x00FF8040 is written as FF 80 40.
      raw.push_back(static_cast<char>(pixel >> 16));
      raw.push_back(static_cast<char>(pixel >> 8));
      raw.push_back(static_cast<char>(pixel));
    }
  }
  // The bound is the worst case. compress2 replaces size with the length it really wrote, and the
  // resize below cuts the string to it.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string compressed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                Z_BEST_SPEED) != Z_OK) {
    return {};
  }
  compressed.resize(size);
  std::string header;
  for (int value : {image.width, image.height}) {
    for (int shift = 24; shift >= 0; shift -= 8)
      header.push_back(static_cast<char>(value >> shift));
  }
  // The explicit length is needed because the literal contains zero bytes and would otherwise end
  // after the second one. With 8 bytes of dimensions the header reaches the 13 bytes that IHDR
  // requires.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  AppendChunk(&png, "IHDR", header);
  AppendChunk(&png, "IDAT", compressed);
  AppendChunk(&png, "IEND", "");
  return png;
}

}  // namespace

bool DesktopIsSimulated() { return false; }

std::vector<DesktopMonitor> DesktopMonitors() {
  std::vector<DesktopMonitor> monitors;
  // The lambda captures nothing so that it can convert to a Win32 callback; the vector travels
  // through the LPARAM. Returning TRUE keeps the enumeration going, so a monitor whose details
  // cannot be read is merely left out.
  auto add = [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    UINT dpi_x = 96, dpi_y = 96;
    // When the DPI cannot be read, 96 stands in, which is 100 % scaling.
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = 96;
    reinterpret_cast<std::vector<DesktopMonitor>*>(data)->push_back(
        {info.rcMonitor, (info.dwFlags & MONITORINFOF_PRIMARY) != 0, dpi_x});
    return TRUE;
  };
  EnumDisplayMonitors(nullptr, nullptr, add, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

// Real monitors are not rearranged: the answer tells whether the desktop already has exactly this
// layout. The lists are compared by position, so the same monitors in another order give false.
bool DesktopSetMonitors(const std::vector<DesktopMonitor>& monitors) {
  std::vector<DesktopMonitor> actual = DesktopMonitors();
  if (actual.size() != monitors.size()) return false;
  for (size_t i = 0; i < actual.size(); ++i) {
    if (!SameRect(actual[i].rect, monitors[i].rect) || actual[i].primary != monitors[i].primary ||
        actual[i].dpi != monitors[i].dpi) {
      return false;
    }
  }
  return true;
}

// Covers the windows of all threads of this process, hidden ones included, whereas DesktopReset
// deals with the calling thread's.
std::vector<DesktopWindowInfo> DesktopTopLevelWindows() {
  std::vector<DesktopWindowInfo> windows;
  auto add = [](HWND hwnd, LPARAM data) -> BOOL {
    if (!IsOurs(hwnd)) return TRUE;
    RECT rect = {};
    GetWindowRect(hwnd, &rect);
    reinterpret_cast<std::vector<DesktopWindowInfo>*>(data)->push_back(
        {hwnd, ClassOf(hwnd), TitleOf(hwnd), rect, IsWindowVisible(hwnd) != 0});
    return TRUE;
  };
  EnumWindows(add, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// Lists direct children in z-order, topmost first; grandchildren are left out.
std::vector<HWND> DesktopChildWindows(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

bool DesktopCaptureWindow(HWND hwnd, const std::string& path) {
  SIZE size;
  WindowPixels image;
  if (!WindowSize(hwnd, &size) || !ReadWindowPixels(hwnd, 0, 0, size.cx, size.cy, &image)) {
    return false;
  }
  std::string png = EncodePng(image);
  // The deleter closes the file on every return path and is not run when fopen gave null.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  return !png.empty() && file != nullptr &&
         std::fwrite(png.data(), 1, png.size(), file.get()) == png.size() &&
         std::fflush(file.get()) == 0;
}

COLORREF DesktopWindowPixel(HWND hwnd, int x, int y) {
  // Only the one pixel is copied: tests scan rows pixel by pixel.
  SIZE size;
  WindowPixels pixel;
  // ReadWindowPixels needs an area inside the window, so the bounds are checked first. A failure
  // returns 0, which a caller cannot tell from a black pixel.
  if (!WindowSize(hwnd, &size) || x < 0 || y < 0 || x >= size.cx || y >= size.cy ||
      !ReadWindowPixels(hwnd, x, y, 1, 1, &pixel)) {
    return 0;
  }
  uint32_t value = pixel.pixels[0];
  // The DIB keeps red in the high byte and COLORREF keeps it in the low one, so a red pixel
  // 0x00FF0000 becomes 0x000000FF.
  return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

void DesktopSetEnvironment(const std::string& name, const char* value) {
  // An empty value removes the variable.
  _putenv_s(name.c_str(), value != nullptr ? value : "");
}

void DesktopReset() {
  // The handles are collected first and destroyed afterwards, because destroying windows during an
  // enumeration would change what is being enumerated.
  std::vector<HWND> windows;
  auto add = [](HWND hwnd, LPARAM data) -> BOOL {
    if (!IsSystemWindow(hwnd)) reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
    return TRUE;
  };
  // Limited to this thread because DestroyWindow refuses windows that another thread created.
  EnumThreadWindows(GetCurrentThreadId(), add, reinterpret_cast<LPARAM>(&windows));
  // Message-only windows are not enumerated with the others.
  for (HWND hwnd = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); hwnd != nullptr;
       hwnd = FindWindowExW(HWND_MESSAGE, hwnd, nullptr, nullptr)) {
    if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) windows.push_back(hwnd);
  }
  for (HWND hwnd : windows) {
    // Destroying a window also destroys its children and the windows it owns, so a later handle in
    // the list may already be gone.
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  MSG msg;
  // Empties the thread's queue, including a pending WM_QUIT that would otherwise end the next
  // test's message loop at once.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// Controls that only the simulated desktop has.
void DesktopSetCommandLineFromArgv(int, char**) {}
void DesktopSetCommandLine(const std::wstring&) {}
void DesktopSetModuleExport(const std::wstring&, const std::string&, bool) {}
// Callers cannot tell this 0 from a real count, so tests check DesktopIsSimulated before relying
// on it.
int DesktopModuleLoadCount(const std::wstring&) { return 0; }
bool DesktopNonClientDpiScalingEnabled(HWND) { return false; }
void DesktopSetDebuggerPresent(bool) {}
void DesktopSetParentConsole(bool) {}
int DesktopComInitCount() { return 0; }
int DesktopConsoleAllocations() { return 0; }
// The list is empty here even after text was drawn, so a test must skip itself before it indexes
// the first run.
std::vector<DesktopTextRun> DesktopTextRuns(HWND) { return {}; }
std::vector<std::string> DesktopDebugOutput() { return {}; }
void DesktopSetLocaleName(const std::wstring&) {}
void DesktopSetTimeZone(const std::wstring&, const std::wstring&, bool) {}
LANGID DesktopThreadUILanguage() { return 0; }
