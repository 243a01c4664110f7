// GDI of the simulated desktop: painting, device contexts, brushes, fonts and text, drawn into a
// per-window surface that tests capture as PNG.
//
// Simplifications: every window draws into its own surface (a child's drawing does not show in
// its parent's); the update region is always the whole window; text is drawn with FreeType's
// grayscale anti-aliasing and unkerned advances, one UTF-16 unit per glyph; DrawTextW supports the
// single-line formats only.
#include <png.h>
#include <unicode/uchar.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "desktop.h"
#include "fonts.h"
#include "quillamore_desktop.h"

namespace desktop {
namespace {

// One record for both kinds, so that brushes and fonts share one handle map; kind tells which of
// the fields below count.
struct GdiObject {
  enum class Kind { kBrush, kFont } kind;
  // Stock objects survive DeleteObject.
  bool stock = false;
  COLORREF color = 0;     // brushes
  FontRequest font;       // fonts
  std::string font_file;  // resolved on first use
  bool font_resolved = false;
};

// Font and brush are held as handles, not pointers, so a deleted object is found missing at the
// next lookup instead of leaving a dangling pointer. GetDC and DesktopCaptureWindow fill the first
// three fields by position, so their order matters.
struct DeviceContext {
  HWND window;
  HGDIOBJ font;
  HGDIOBJ brush;
  COLORREF text_color = RGB(0, 0, 0);
  COLORREF background_color = RGB(255, 255, 255);
  int background_mode = OPAQUE;
  int character_extra = 0;
};

struct Gdi {
  std::map<HGDIOBJ, std::shared_ptr<GdiObject>> objects;
  std::map<HDC, DeviceContext> contexts;
  uintptr_t next_handle = 1;
  HGDIOBJ stock_black = nullptr;
  HGDIOBJ stock_white = nullptr;
  HGDIOBJ stock_font = nullptr;
};

// Guarded by the desktop state mutex.
Gdi& gdi() {
  static Gdi* instance = new Gdi();
  return *instance;
}

template <typename Handle>
Handle newHandle() {
  // One counter serves objects and contexts, and numbers are not reused, so a stale handle finds
  // nothing. The first handle is 0x30004, the next 0x30008.
  return reinterpret_cast<Handle>(0x30000 + gdi().next_handle++ * 4);
}

HGDIOBJ addObject(std::shared_ptr<GdiObject> object) {
  HGDIOBJ handle = newHandle<HGDIOBJ>();
  gdi().objects[handle] = std::move(object);
  return handle;
}

void ensureStockObjects() {
  Gdi& g = gdi();
  // stock_black is the first one set and stands for all three, which makes repeated calls cheap.
  // Callers hold the state mutex.
  if (g.stock_black != nullptr) return;
  auto brush = [](COLORREF color) {
    auto object = std::make_shared<GdiObject>();
    object->kind = GdiObject::Kind::kBrush;
    object->stock = true;
    object->color = color;
    return object;
  };
  g.stock_black = addObject(brush(RGB(0, 0, 0)));
  g.stock_white = addObject(brush(RGB(255, 255, 255)));
  auto font = std::make_shared<GdiObject>();
  font->kind = GdiObject::Kind::kFont;
  font->stock = true;
  // Resolved like any other font: unless a font file of the family "System" is found, text in it
  // uses the regular fallback file.
  font->font = {16, FW_NORMAL, false, L"System"};
  g.stock_font = addObject(font);
}

// The pointer is good until DeleteObject erases the entry, so use it only while the state mutex is
// held.
GdiObject* objectOf(HGDIOBJ handle) {
  auto it = gdi().objects.find(handle);
  return it == gdi().objects.end() ? nullptr : it->second.get();
}

DeviceContext* contextOf(HDC hdc) {
  auto it = gdi().contexts.find(hdc);
  return it == gdi().contexts.end() ? nullptr : &it->second;
}

// Brings the surface to the window's present size before it is drawn on or captured. The caller
// must hold the state mutex while it uses the returned pointer.
Window* surfaceWindow(const DeviceContext& dc) {
  auto window = findWindow(dc.window);
  if (!window) return nullptr;
  int width = window->rect.right - window->rect.left;
  int height = window->rect.bottom - window->rect.top;
  if (window->surface_width != width || window->surface_height != height) {
    // A change of size drops the earlier drawing and starts from black. A negative width or height
    // counts as 0 and gives an empty surface.
    window->surface.assign(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0), 0);
    window->surface_width = width;
    window->surface_height = height;
  }
  return window.get();
}

// The font file behind a font object, resolved once.
const std::string& fontFile(GdiObject& font) {
  if (!font.font_resolved) {
    font.font_file = resolveFontFile(font.font);
    // The answer sticks, even an empty one: a private font added or removed later does not affect
    // a font object that has already been used. A new object is needed to pick it up.
    font.font_resolved = true;
  }
  return font.font_file;
}

GdiObject* selectedFont(const DeviceContext& dc) { return objectOf(dc.font); }

// Sets one setting of a device context and answers the previous value, or `failure` for an
// unknown context.
template <typename T>
T replaceDcSetting(HDC hdc, T DeviceContext::*setting, T value, T failure) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  DeviceContext* dc = contextOf(hdc);
  if (dc == nullptr) return failure;
  T previous = dc->*setting;
  dc->*setting = value;
  return previous;
}

// Clips to the surface, with right and bottom exclusive: a rectangle from (-5, -5) to (10, 10)
// paints the 10 by 10 pixels in the corner. An inverted rectangle paints nothing.
void fill(Window& window, const RECT& rect, COLORREF color) {
  int left = std::max<LONG>(rect.left, 0), top = std::max<LONG>(rect.top, 0);
  int right = std::min<LONG>(rect.right, window.surface_width);
  int bottom = std::min<LONG>(rect.bottom, window.surface_height);
  for (int y = top; y < bottom; ++y) {
    std::fill_n(window.surface.begin() + static_cast<size_t>(y) * window.surface_width + left,
                std::max(right - left, 0), color);
  }
}

// Mixes each 8-bit channel by alpha, where 0 keeps the pixel and 255 gives the new color exactly.
// Adding 127 rounds to nearest: black over 255 at alpha 128 is (255 * 127 + 127) / 255, so 127.
// The top byte comes out 0.
uint32_t blend(uint32_t under, COLORREF over, int alpha) {
  auto channel = [&](int shift) {
    int a = (under >> shift) & 0xFF, b = (over >> shift) & 0xFF;
    return static_cast<uint32_t>((a * (255 - alpha) + b * alpha + 127) / 255) << shift;
  };
  return channel(0) | channel(8) | channel(16);
}

// The extra is added after the last unit too, in step with how DrawTextW moves its pen.
LONG textWidth(const std::string& file, int em, LPCWSTR text, int length, int extra) {
  LONG width = 0;
  for (int i = 0; i < length; ++i) width += glyphAdvance(file, em, text[i]) + extra;
  return width;
}

std::string utf8Of(LPCWSTR text, int length) {
  // The first call only measures, the second fills a buffer of that size. A failed or empty
  // conversion gives an empty string.
  int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(std::max(size, 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

// Windows paths use backslashes; the Linux file system wants slashes.
std::string fileSystemPath(LPCWSTR path) {
  std::string text = utf8Of(path, -1);
  // With length -1 the terminator is converted as well. It has to go, because the path becomes a
  // key that is compared as a whole string.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace

// The state mutex must be held. The flag is left set, so the same window is found again until
// BeginPaint or ValidateRect clears it.
HWND windowNeedingPaint(DWORD thread_id) {
  for (auto& entry : state().windows) {
    Window& window = *entry.second;
    if (window.thread_id == thread_id && window.needs_paint && !window.destroying) {
      return window.hwnd;
    }
  }
  return nullptr;
}

void invalidate(Window& window, bool erase) {
  window.needs_paint = true;
  // An erase request sticks: a later invalidation without erase does not cancel it.
  window.needs_erase = window.needs_erase || erase;
  auto queue = queueOf(window.thread_id);
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    // Changed under the queue's mutex so that a thread which checks the count before waiting
    // cannot miss the wake-up. InvalidateRect arrives here with the state mutex held, so the lock
    // order is state first, then queue.
    queue->paint_requests++;
  }
  queue->wake.notify_all();
}

}  // namespace desktop

using desktop::state;

extern "C" {

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = desktop::findWindow(hwnd);
  if (!window) return FALSE;
  desktop::invalidate(*window, erase != FALSE);
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT*) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = desktop::findWindow(hwnd);
  if (!window) return FALSE;
  window->needs_paint = false;
  // A pending erase is dropped along with the paint request, so neither carries over to the next
  // invalidation.
  window->needs_erase = false;
  return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
  bool due;
  {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    auto window = desktop::findWindow(hwnd);
    if (!window) return FALSE;
    due = window->needs_paint;
  }
  // Sent after the lock is released: the window procedure may run on another thread and need the
  // state mutex, and waiting for it with the mutex held would deadlock. A window with nothing
  // pending gets no message.
  if (due) SendMessageW(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

HDC WINAPI GetDC(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  if (!desktop::findWindow(hwnd)) return nullptr;
  desktop::ensureStockObjects();
  HDC hdc = desktop::newHandle<HDC>();
  // Each call makes a fresh context with default colors, mode and spacing, so settings from an
  // earlier context do not carry over.
  desktop::gdi().contexts[hdc] = {hwnd, desktop::gdi().stock_font, desktop::gdi().stock_white};
  return hdc;
}

int WINAPI ReleaseDC(HWND, HDC hdc) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  // Forgets the context but leaves the objects selected into it alone. Releasing the same handle
  // twice answers 0 the second time.
  return desktop::gdi().contexts.erase(hdc) ? 1 : 0;
}

HDC WINAPI BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  bool erase;
  {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    auto window = desktop::findWindow(hwnd);
    if (!window || paint == nullptr) return nullptr;
    erase = window->needs_erase;
    // The flags are cleared before any painting, so an invalidation that arrives while the handler
    // runs stays pending and leads to another paint.
    window->needs_paint = false;
    window->needs_erase = false;
    // The recorded text starts over with each paint; text drawn later through a GetDC context is
    // added to it.
    window->text_runs.clear();
  }
  // The state mutex is released by now, because WM_ERASEBKGND below runs the window procedure. The
  // context must exist first, since its handle is the message's parameter.
  HDC hdc = GetDC(hwnd);
  *paint = PAINTSTRUCT{};
  paint->hdc = hdc;
  GetClientRect(hwnd, &paint->rcPaint);
  // The window procedure erases the background; when it declines (answers 0) the paint handler
  // is told to.
  paint->fErase = erase && SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) == 0;
  return hdc;
}

// Does not touch the paint flags: BeginPaint has already cleared them, and a request made since
// then must survive.
BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (paint == nullptr) return FALSE;
  ReleaseDC(hwnd, paint->hdc);
  return TRUE;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto brush = std::make_shared<desktop::GdiObject>();
  brush->kind = desktop::GdiObject::Kind::kBrush;
  // Surface pixels are 0x00BBGGRR and the brush color is written to them unchanged, so the top
  // byte is dropped here.
  brush->color = color & 0x00FFFFFF;
  return reinterpret_cast<HBRUSH>(desktop::addObject(brush));
}

// Serves the black and white brushes and answers null for other indexes. The stock font is reached
// through SelectObject, as the previous font of a new context.
HGDIOBJ WINAPI GetStockObject(int object) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  desktop::ensureStockObjects();
  if (object == BLACK_BRUSH) return desktop::gdi().stock_black;
  if (object == WHITE_BRUSH) return desktop::gdi().stock_white;
  return nullptr;
}

BOOL WINAPI DeleteObject(HGDIOBJ handle) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  desktop::GdiObject* object = desktop::objectOf(handle);
  if (object == nullptr) return FALSE;
  // Deleting a stock object reports success but keeps it. A context that still has a deleted font
  // selected keeps the handle, and its text calls then report failure.
  if (!object->stock) desktop::gdi().objects.erase(handle);
  return TRUE;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ handle) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  desktop::DeviceContext* dc = desktop::contextOf(hdc);
  desktop::GdiObject* object = desktop::objectOf(handle);
  if (dc == nullptr || object == nullptr) return HGDI_ERROR;
  // The object's kind picks the slot, so selecting a brush leaves the font alone. The handle that
  // was in that slot is returned, which lets the caller restore it.
  HGDIOBJ& slot = object->kind == desktop::GdiObject::Kind::kFont ? dc->font : dc->brush;
  HGDIOBJ previous = slot;
  slot = handle;
  return previous;
}

int WINAPI FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  desktop::DeviceContext* dc = desktop::contextOf(hdc);
  // The brush passed in is used, not the one selected in the context. The kind is checked because
  // the handle map also holds fonts, whose color field means nothing.
  desktop::GdiObject* object = desktop::objectOf(reinterpret_cast<HGDIOBJ>(brush));
  if (dc == nullptr || rect == nullptr || object == nullptr ||
      object->kind != desktop::GdiObject::Kind::kBrush) {
    return 0;
  }
  desktop::Window* window = desktop::surfaceWindow(*dc);
  if (window == nullptr) return 0;
  desktop::fill(*window, *rect, object->color);
  return 1;
}

// Records the request without looking for a file; that waits until the font is first measured or
// drawn. The unnamed parameters have no effect, and weight 0 becomes FW_NORMAL.
HFONT WINAPI CreateFontW(int height, int, int, int, int weight, DWORD italic, DWORD, DWORD, DWORD,
                         DWORD, DWORD, DWORD, DWORD, LPCWSTR face_name) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto font = std::make_shared<desktop::GdiObject>();
  font->kind = desktop::GdiObject::Kind::kFont;
  // A negative height is the em height; a positive one the cell height, which the stand-in
  // treats as the em height too. Zero asks for the default size.
  int em = height < 0 ? -height : height;
  font->font = {em == 0 ? 16 : em, weight == 0 ? FW_NORMAL : weight, italic != 0,
                face_name ? face_name : L""};
  return reinterpret_cast<HFONT>(desktop::addObject(font));
}

BOOL WINAPI GetTextMetricsW(HDC hdc, TEXTMETRICW* metrics) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  desktop::DeviceContext* dc = desktop::contextOf(hdc);
  // Null for an unknown context and also for one whose selected font has been deleted.
  desktop::GdiObject* font = dc ? desktop::selectedFont(*dc) : nullptr;
  desktop::FontMetrics m;
  if (font == nullptr || metrics == nullptr ||
      !desktop::fontMetrics(desktop::fontFile(*font), font->font.em_height, &m)) {
    return FALSE;
  }
  *metrics = TEXTMETRICW{};
  metrics->tmAscent = m.ascent;
  metrics->tmDescent = m.descent;
  metrics->tmHeight = m.ascent + m.descent;
  // The part of the line height beyond the em height: ascent 15 and descent 4 at em 16 leave 3. It
  // is held at 0 when the font's line is shorter than its em.
  metrics->tmInternalLeading = std::max<LONG>(metrics->tmHeight - font->font.em_height, 0);
  metrics->tmAveCharWidth = m.average_width;
  metrics->tmMaxCharWidth = m.max_width;
  metrics->tmWeight = font->font.weight;
  metrics->tmItalic = font->font.italic ? 1 : 0;
  metrics->tmLastChar = 0xFFFF;
  metrics->tmDefaultChar = L'?';
  metrics->tmBreakChar = L' ';
  metrics->tmPitchAndFamily = FF_SWISS;
  metrics->tmCharSet = DEFAULT_CHARSET;
  return TRUE;
}

BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int length, SIZE* size) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  desktop::DeviceContext* dc = desktop::contextOf(hdc);
  desktop::GdiObject* font = dc ? desktop::selectedFont(*dc) : nullptr;
  desktop::FontMetrics m;
  // A negative length is refused here, while DrawTextW takes it to mean text up to the terminator.
  // Length 0 is valid, even with null text, and gives width 0 and the full line height.
  if (font == nullptr || size == nullptr || (text == nullptr && length > 0) || length < 0 ||
      !desktop::fontMetrics(desktop::fontFile(*font), font->font.em_height, &m)) {
    return FALSE;
  }
  size->cx = desktop::textWidth(desktop::fontFile(*font), font->font.em_height, text, length,
                                dc->character_extra);
  size->cy = m.ascent + m.descent;
  return TRUE;
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  return desktop::replaceDcSetting(hdc, &desktop::DeviceContext::text_color, color & 0x00FFFFFF,
                                   GDI_ERROR);
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  return desktop::replaceDcSetting(hdc, &desktop::DeviceContext::background_color,
                                   color & 0x00FFFFFF, GDI_ERROR);
}

int WINAPI SetBkMode(HDC hdc, int mode) {
  // An unknown mode is rejected before the context is touched; 0 is neither of the two modes, so
  // it is a clear failure value.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return desktop::replaceDcSetting(hdc, &desktop::DeviceContext::background_mode, mode, 0);
}

int WINAPI SetTextCharacterExtra(HDC hdc, int extra) {
  // Spacing may be zero or negative, so the failure value has to be one that no sensible previous
  // setting would equal.
  return desktop::replaceDcSetting(hdc, &desktop::DeviceContext::character_extra, extra,
                                   static_cast<int>(0x80000000));
}

// Measures the text, places it in the rectangle, fills the background, blends the glyphs and
// records the run. Answers the line height, or 0 when something needed is missing. The state mutex
// is held throughout, and the font functions take their own mutex inside it.
int WINAPI DrawTextW(HDC hdc, LPCWSTR text, int length, RECT* rect, UINT format) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  desktop::DeviceContext* dc = desktop::contextOf(hdc);
  desktop::GdiObject* font = dc ? desktop::selectedFont(*dc) : nullptr;
  if (dc == nullptr || font == nullptr || rect == nullptr || text == nullptr) return 0;
  if (length < 0) {
    length = 0;
    while (text[length] != 0) ++length;
  }
  desktop::Window* window = desktop::surfaceWindow(*dc);
  const std::string& file = desktop::fontFile(*font);
  int em = font->font.em_height;
  desktop::FontMetrics m;
  // Checked before the first pixel is written, so a font that cannot be read leaves the surface as
  // it was.
  if (window == nullptr || !desktop::fontMetrics(file, em, &m)) return 0;

  LONG width = desktop::textWidth(file, em, text, length, dc->character_extra);
  LONG height = m.ascent + m.descent;
  LONG x = rect->left;
  LONG y = rect->top;
  // A width of 40 in a rectangle from 0 to 100 starts at 30. Text that is too wide starts left of
  // the rectangle, so both ends stick out equally.
  if (format & DT_CENTER) x = rect->left + (rect->right - rect->left - width) / 2;
  // Vertical centering takes effect only together with DT_SINGLELINE; otherwise the text stays at
  // the top.
  if ((format & DT_VCENTER) && (format & DT_SINGLELINE)) {
    y = rect->top + (rect->bottom - rect->top - height) / 2;
  }
  RECT box = {x, y, x + width, y + height};
  // Must come before the glyphs, which are blended into whatever the surface holds.
  if (dc->background_mode == OPAQUE) desktop::fill(*window, box, dc->background_color);

  // Without DT_NOCLIP the text is clipped to the rectangle.
  RECT clip =
      (format & DT_NOCLIP) ? RECT{0, 0, window->surface_width, window->surface_height} : *rect;
  LONG pen = x;
  LONG baseline = y + m.ascent;
  for (int i = 0; i < length; ++i) {
    desktop::renderGlyph(file, em, text[i], [&](const desktop::GlyphImage& glyph) {
      for (int row = 0; row < glyph.rows; ++row) {
        // glyph.top counts upward from the baseline: with the baseline at 15 and a top of 12, the
        // first row lands at 3.
        LONG py = baseline - glyph.top + row;
        // The surface limits are tested as well as the clip, since the caller's rectangle may
        // reach outside the window and the pixel index below has no other guard.
        if (py < std::max<LONG>(clip.top, 0) ||
            py >= std::min<LONG>(clip.bottom, window->surface_height))
          continue;
        for (int col = 0; col < glyph.width; ++col) {
          LONG px = pen + glyph.left + col;
          if (px < std::max<LONG>(clip.left, 0) ||
              px >= std::min<LONG>(clip.right, window->surface_width))
            continue;
          // Rows are pitch bytes apart, which can be more than the glyph's width because of
          // padding.
          int alpha = glyph.coverage[row * glyph.pitch + col];
          if (alpha == 0) continue;
          uint32_t& pixel = window->surface[static_cast<size_t>(py) * window->surface_width + px];
          pixel = desktop::blend(pixel, dc->text_color, alpha);
        }
      }
    });
    // Asked for after renderGlyph has returned: inside the callback the font mutex is still held,
    // and glyphAdvance would block on it. The step matches textWidth, so the pen ends at the right
    // edge of the box.
    pen += desktop::glyphAdvance(file, em, text[i]) + dc->character_extra;
  }
  // Records the full text even where clipping hid some of it, with both the requested rectangle
  // and the box the text takes up.
  window->text_runs.push_back({desktop::utf8Of(text, length), em, file, *rect, box});
  return height;
}

int WINAPI AddFontResourceExW(LPCWSTR path, DWORD flags, void*) {
  if (path == nullptr || !(flags & FR_PRIVATE)) return 0;  // only private fonts are simulated
  return desktop::addPrivateFont(desktop::fileSystemPath(path));
}

BOOL WINAPI RemoveFontResourceExW(LPCWSTR path, DWORD flags, void*) {
  if (path == nullptr || !(flags & FR_PRIVATE)) return FALSE;
  // Fonts are matched by their converted path, so fonts\a.ttf and fonts/a.ttf name the same one.
  // The spelling must otherwise equal the one used to add it.
  return desktop::removePrivateFont(desktop::fileSystemPath(path)) ? TRUE : FALSE;
}

DWORD WINAPI CharUpperBuffW(LPWSTR text, DWORD length) {
  if (text == nullptr) return 0;
  for (DWORD i = 0; i < length; ++i) {
    auto unit = static_cast<UChar32>(text[i]);
    // Surrogate halves and values outside UTF-16 stay as they are: Windows maps units one by one.
    if (unit > 0xFFFF || (unit >= 0xD800 && unit <= 0xDFFF)) continue;
    // Maps one code point to one code point, so the text keeps its length; a character whose
    // uppercase form needs several letters stays unchanged.
    UChar32 upper = u_toupper(unit);
    if (upper <= 0xFFFF) text[i] = static_cast<WCHAR>(upper);
  }
  return length;
}

DWORD WINAPI GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  char path[4096];
  // readlink writes no terminator, so the string is built from the returned length.
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return 0;
  std::string text(path, static_cast<size_t>(length));
  // The executable's path as Windows spells it: with backslashes.
  std::replace(text.begin(), text.end(), '/', '\\');
  int units =
      MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
  std::vector<WCHAR> wide(static_cast<size_t>(std::max(units, 0)));
  if (units > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), wide.data(),
                        units);
  }
  // Equality counts as too small because the terminator needs a place: a path of 10 units needs
  // size 11. With size 10, 9 units and the terminator are stored and 10 is returned.
  if (wide.size() >= size) {
    // Truncated, and terminated, as Windows does.
    std::copy_n(wide.begin(), size - 1, buffer);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(wide.begin(), wide.end(), buffer);
  buffer[wide.size()] = 0;
  // The length leaves out the terminator, so a result below size means that the whole path fitted.
  return static_cast<DWORD>(wide.size());
}

}  // extern "C"

namespace desktop {
namespace {

// Writes 0x00BBGGRR pixels as an RGB PNG; libpng reports errors by long jump, so nothing with a
// destructor lives in this frame.
bool writePng(FILE* file, const uint32_t* pixels, int width, int height, png_byte* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(png ? &png : nullptr, nullptr);
    return false;
  }
  // A libpng error in the calls below jumps back here with a nonzero value. png and info are set
  // before this point and not changed after it, so they still hold good values for the cleanup.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t pixel = pixels[static_cast<size_t>(y) * width + x];
      // Pixels keep red in the lowest byte, while the PNG row wants red, green, blue in memory
      // order.
      row[x * 3] = GetRValue(pixel);
      row[x * 3 + 1] = GetGValue(pixel);
      row[x * 3 + 2] = GetBValue(pixel);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace
}  // namespace desktop

bool DesktopCaptureWindow(HWND hwnd, const std::string& path) {
  std::vector<uint32_t> pixels;
  int width, height;
  {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    auto window = desktop::findWindow(hwnd);
    if (!window) return false;
    // A throwaway context, needed because surfaceWindow takes one; it reads just the window from
    // it. The call fits the surface to the present size, so a window resized since its last
    // drawing is captured black.
    desktop::DeviceContext probe{hwnd, nullptr, nullptr};
    desktop::surfaceWindow(probe);
    // Copied under the lock so that the slow file writing below does not hold up the desktop.
    pixels = window->surface;
    width = window->surface_width;
    height = window->surface_height;
  }
  if (width <= 0 || height <= 0) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // Allocated here and not in writePng, whose frame a long jump may leave without running
  // destructors.
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  bool written = desktop::writePng(file, pixels.data(), width, height, row.data());
  // fclose comes first so that the file is closed even after a failed write. Its own result counts
  // too, since buffered data may fail to reach the disk only then.
  return std::fclose(file) == 0 && written;
}

COLORREF DesktopWindowPixel(HWND hwnd, int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = desktop::findWindow(hwnd);
  // Tested against the surface as last drawn, which is not fitted to the window's present size
  // here. The 0 for a point outside looks the same as a black pixel.
  if (!window || x < 0 || y < 0 || x >= window->surface_width || y >= window->surface_height) {
    return 0;
  }
  return window->surface[static_cast<size_t>(y) * window->surface_width + x];
}

std::vector<DesktopTextRun> DesktopTextRuns(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  auto window = desktop::findWindow(hwnd);
  // Returns a copy, in drawing order, that stays valid after the lock is released and the window
  // paints again. An unknown window gives an empty list.
  return window ? window->text_runs : std::vector<DesktopTextRun>();
}
