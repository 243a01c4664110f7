/*
 * Shows a slide or the logo in a borderless topmost window that covers one monitor. setSlide
 * stores the content, has showOnMonitor provide the window and invalidates it; the drawing itself
 * happens later, in WM_PAINT, which reads the state through a global pointer. A slide's font size
 * is searched anew on each paint, so it follows the text and the window size. The state pointer
 * must be set and the window class registered before a window is made.
 */
#include "presentation.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <optional>

namespace {

constexpr wchar_t kWindowClassName[] = L"VELTHORNE_EXTERNAL_DISPLAY";
constexpr wchar_t kWindowTitle[] = L"Quillamore Presentation";
constexpr wchar_t kLogoText[] = L"Quillamore";
constexpr const wchar_t* kFontFiles[] = {
    L"data\\flutter_assets\\assets\\fonts\\gotham\\GOTHAM-BOLD.TTF",
    L"data\\flutter_assets\\assets\\fonts\\gotham\\GOTHAM-MEDIUM.TTF",
};

constexpr int kMargin = 60;
constexpr int kSmallestEmHeight = 20;
// The search tries sizes from 21 to 499. The smallest size, 20, is used untested when none of them
// fits.
constexpr int kEmHeightBound = 500;  // exclusive: never tried
constexpr double kLineSpacing = 1.15;
// Applied only after the font size has been chosen, so lines are drawn slightly narrower than they
// were measured.
constexpr int kSlideCharacterExtra = -2;
// DT_VCENTER takes effect only together with DT_SINGLELINE. DT_NOCLIP lets a line that is too
// large run over its rectangle instead of being cut.
constexpr UINT kCentredLine = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP;

PresentationState* g_state = nullptr;

// The minus sign makes GDI take the value as the em height and not as the height of the whole
// cell. The caller owns the font and must delete it; null means that it could not be created.
HFONT createPresentationFont(int emHeight) {
  return ::CreateFontW(-emHeight, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"Gotham");
}

int lineHeightOf(const TEXTMETRICW& metrics) {
  // The fraction is cut off: a text height of 50 gives 57.5 and so 57. Fitting and drawing both
  // use this function, so their totals agree.
  return static_cast<int>(metrics.tmHeight * kLineSpacing);
}

// Measures with the font currently selected into `hdc`, so the caller must select the trial font
// first. Each line must fit the width, and all lines together the height: three lines of 57 need
// 171.
bool slideFits(HDC hdc, const std::vector<std::wstring>& lines, int availableWidth,
               int availableHeight) {
  for (const std::wstring& line : lines) {
    SIZE extent = {0, 0};
    ::GetTextExtentPoint32W(hdc, line.c_str(), static_cast<int>(line.size()), &extent);
    if (extent.cx > availableWidth) return false;
  }
  TEXTMETRICW metrics = {};
  ::GetTextMetricsW(hdc, &metrics);
  return lineHeightOf(metrics) * static_cast<int>(lines.size()) <= availableHeight;
}

std::wstring upperCasedLine(const std::string& line) {
  if (line.empty()) return std::wstring();
  // With -1 as the input length the result counts the terminating null. "abc" gives 4, and the
  // resize below cuts the string back to 3.
  int length = ::MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring converted(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, converted.data(), length);
  converted.resize(static_cast<size_t>(length - 1));
  if (!converted.empty()) {
    ::CharUpperBuffW(converted.data(), static_cast<DWORD>(converted.size()));
  }
  return converted;
}

void paintLogo(HDC hdc, const RECT& client, COLORREF textColor) {
  // The logo's size depends on the height alone: an eighth of it, so 135 on a window 1080 high.
  HFONT font = createPresentationFont((client.bottom - client.top) / 8);
  if (font == nullptr) return;
  // The previous font is remembered so that it can be selected again before the new one is
  // deleted; a font must not be deleted while a device context holds it.
  HGDIOBJ previous = ::SelectObject(hdc, font);
  ::SetTextColor(hdc, textColor);
  ::SetBkMode(hdc, TRANSPARENT);
  RECT area = client;
  ::DrawTextW(hdc, kLogoText, -1, &area, kCentredLine);
  ::SelectObject(hdc, previous);
  ::DeleteObject(font);
}

void paintSlide(PresentationState& state, HDC hdc, const RECT& client, COLORREF textColor) {
  // The margin counts on both sides: a window of 1920 by 1080 leaves 1800 by 960 for the text.
  int availableWidth = (client.right - client.left) - 2 * kMargin;
  int availableHeight = (client.bottom - client.top) - 2 * kMargin;
  if (availableWidth <= 0 || availableHeight <= 0) return;

  int emHeight = fitSlideEmHeight(hdc, state.lines, availableWidth, availableHeight);
  // The font of the last paint is kept in the state until the next paint or the teardown. It was
  // deselected when that paint ended, so it can be deleted here.
  if (state.slideFont != nullptr) ::DeleteObject(state.slideFont);
  state.slideFont = createPresentationFont(emHeight);
  if (state.slideFont == nullptr) return;

  HGDIOBJ previous = ::SelectObject(hdc, state.slideFont);
  ::SetTextColor(hdc, textColor);
  ::SetBkMode(hdc, TRANSPARENT);
  ::SetTextCharacterExtra(hdc, kSlideCharacterExtra);
  TEXTMETRICW metrics = {};
  ::GetTextMetricsW(hdc, &metrics);
  int lineHeight = lineHeightOf(metrics);
  int total = lineHeight * static_cast<int>(state.lines.size());

  // With 960 available and a total of 300, "bottom" starts at 960 - 300 + 60 = 720 and ends at the
  // lower margin, 1020. A total of 1000 would give 20 and is raised to 60. Every value other than
  // "top" and "bottom" is centred, here at 390.
  int top;
  if (state.textAlign == "top") {
    top = kMargin;
  } else if (state.textAlign == "bottom") {
    top = std::max(availableHeight - total + kMargin, kMargin);
  } else {
    // May lie above the margin, even above the window, when the lines do not fit at all.
    top = (availableHeight - total) / 2 + kMargin;
  }

  for (size_t i = 0; i < state.lines.size(); ++i) {
    RECT line = {kMargin, top + static_cast<LONG>(i) * lineHeight, client.right - kMargin,
                 top + static_cast<LONG>(i + 1) * lineHeight};
    const std::wstring& text = state.lines[i];
    ::DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &line, kCentredLine);
  }
  ::SelectObject(hdc, previous);
}

void paintPresentation(HWND window) {
  // The caller has checked that the pointer is not null.
  PresentationState& state = *g_state;
  PAINTSTRUCT paint;
  HDC hdc = ::BeginPaint(window, &paint);
  RECT client;
  ::GetClientRect(window, &client);

  COLORREF background = state.darkBackground ? RGB(0, 0, 0) : RGB(255, 255, 255);
  COLORREF text = state.darkBackground ? RGB(255, 255, 255) : RGB(0, 0, 0);
  HBRUSH brush = ::CreateSolidBrush(background);
  ::FillRect(hdc, &client, brush);
  ::DeleteObject(brush);

  // Logo mode wins over any lines. With neither, the window shows just the background, as it does
  // for a slide with an empty list.
  if (state.logoMode) {
    paintLogo(hdc, client, text);
  } else if (!state.lines.empty()) {
    paintSlide(state, hdc, client, text);
  }
  ::EndPaint(window, &paint);
}

}  // namespace

// The state is borrowed. It must live until another is set or tearDownPresentation clears the
// pointer.
void setPresentationState(PresentationState* state) { g_state = state; }

void registerPresentationClass() {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = presentationWindowProc;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
  window_class.lpszClassName = kWindowClassName;
  ::RegisterClassW(&window_class);
}

void showOnMonitor(PresentationState& state, const MonitorRecord& monitor) {
  const RECT& target = monitor.rectangle;
  // A window whose top left corner already matches the target is kept without a repaint, so
  // callers invalidate it themselves after changing the content.
  if (state.presentationWindow != nullptr) {
    RECT current;
    // A window whose rectangle cannot be read is treated as gone and replaced.
    if (::GetWindowRect(state.presentationWindow, &current) && current.left == target.left &&
        current.top == target.top) {
      return;
    }
    ::DestroyWindow(state.presentationWindow);
    // Needed although WM_DESTROY also clears the handle: the window procedure does so only for the
    // state that the global pointer refers to.
    state.presentationWindow = nullptr;
  }
  // The handle is null if the creation fails, which is why callers test it before invalidating.
  // WS_EX_NOACTIVATE keeps the new window from taking the focus from the application.
  state.presentationWindow = ::CreateWindowExW(
      WS_EX_TOPMOST | WS_EX_NOACTIVATE, kWindowClassName, kWindowTitle, WS_POPUP | WS_VISIBLE,
      target.left, target.top, target.right - target.left, target.bottom - target.top, nullptr,
      nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

void dismissPresentation(PresentationState& state) {
  if (state.presentationWindow != nullptr) {
    HWND window = state.presentationWindow;
    // Forgotten before the window is destroyed, so the WM_DESTROY that arrives during the call
    // finds nothing left to clear.
    state.presentationWindow = nullptr;
    ::DestroyWindow(window);
  }
  state.lines.clear();
}

void setSlide(PresentationState& state, std::vector<MonitorRecord>& monitorList,
              const std::vector<std::string>& lines, const std::string& textAlign,
              bool darkBackground) {
  std::optional<MonitorRecord> monitor = findExternalMonitor(monitorList);
  // Returns before anything is changed, so the stored slide or logo survives a call made while no
  // external monitor is there.
  if (!monitor) return;
  state.lines.clear();
  state.logoMode = false;
  state.textAlign = textAlign;
  state.darkBackground = darkBackground;
  // An empty string is kept as an empty line and takes up a full line height, which lets a slide
  // contain gaps.
  for (const std::string& line : lines) state.lines.push_back(upperCasedLine(line));
  showOnMonitor(state, *monitor);
  if (state.presentationWindow != nullptr) {
    ::InvalidateRect(state.presentationWindow, nullptr, TRUE);
  }
}

void loadPresentationFonts(PresentationState& state) {
  wchar_t path[260] = {};
  // The returned length bounds the name: a truncated one is not terminated on every system.
  DWORD length = ::GetModuleFileNameW(nullptr, path, 260);
  std::wstring executable(path, length);
  size_t separator = executable.rfind(L'\\');
  // The separator stays at the end, so the relative font path can be appended directly.
  std::wstring folder =
      separator == std::wstring::npos ? executable : executable.substr(0, separator + 1);
  for (const wchar_t* relative : kFontFiles) {
    std::wstring full = folder + relative;
    // FR_PRIVATE limits the font to this process. Only paths that loaded are remembered, since
    // removal needs the same path and flag; a missing file is passed over.
    if (::AddFontResourceExW(full.c_str(), FR_PRIVATE, nullptr) > 0) {
      state.loadedFonts.push_back(full);
    }
  }
}

void tearDownPresentation(PresentationState& state) {
  // The window goes first, so that no paint can follow once the font is deleted.
  dismissPresentation(state);
  if (state.slideFont != nullptr) {
    ::DeleteObject(state.slideFont);
    state.slideFont = nullptr;
  }
  for (const std::wstring& font : state.loadedFonts) {
    ::RemoveFontResourceExW(font.c_str(), FR_PRIVATE, nullptr);
  }
  state.loadedFonts.clear();
  if (g_state == &state) g_state = nullptr;
}

int fitSlideEmHeight(HDC hdc, const std::vector<std::wstring>& lines, int availableWidth,
                     int availableHeight) {
  int low = kSmallestEmHeight;
  int high = kEmHeightBound;
  int best = kSmallestEmHeight;
  // Bisection: `low` fits or is the smallest size, `high` does not fit or is the bound. If 100 is
  // the largest that fits, the trials are 260, 140, 80, 110, 95, 102, 98, 100 and 101, and the
  // result is 100. This relies on a larger size never fitting where a smaller one fails.
  while (high - low > 1) {
    int mid = (low + high) / 2;
    HFONT trial = createPresentationFont(mid);
    bool fits = false;
    // A font that cannot be created counts as not fitting, which steers the search to smaller
    // sizes.
    if (trial != nullptr) {
      HGDIOBJ previous = ::SelectObject(hdc, trial);
      fits = slideFits(hdc, lines, availableWidth, availableHeight);
      ::SelectObject(hdc, previous);
      ::DeleteObject(trial);
    }
    if (fits) {
      low = mid;
      best = mid;
    } else {
      high = mid;
    }
  }
  return best;
}

LRESULT CALLBACK presentationWindowProc(HWND window, UINT message, WPARAM wparam,
                                        LPARAM lparam) noexcept {
  switch (message) {
    case WM_PAINT:
      if (g_state != nullptr) {
        paintPresentation(window);
      } else {
        ::ValidateRect(window, nullptr);  // nothing to draw; stop the paint requests
      }
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint handler fills the background
    case WM_DESTROY:
      // Also when the system closes the window (Alt+F4, the session ending): the handle is
      // forgotten so that the next slide makes a new window. The slide itself stays.
      if (g_state != nullptr && g_state->presentationWindow == window) {
        g_state->presentationWindow = nullptr;
      }
      break;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE) {
        // Destroys this very window from inside its own procedure, so the handler returns at once
        // and does not use the handle again. No event goes to the Dart side.
        if (g_state != nullptr) dismissPresentation(*g_state);
        return 0;
      }
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}
