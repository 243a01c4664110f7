#include "presentation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "quillamore_desktop.h"

namespace {

// The external monitor of the simulated desktop; a real desktop has the Windows lane's monitors.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr char kNeedsTextRuns[] = "needs the simulated desktop's record of drawn text";
constexpr char kNeedsMonitorChanges[] = "needs a simulated monitor change";

HFONT SlideFont(int em) {
  return CreateFontW(-em, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Gotham");
}

class PresentationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DesktopReset();
    std::vector<DesktopMonitor> monitors = {{{0, 0, 1920, 1080}, true, 96},
                                            {{kWidth, 0, 2 * kWidth, kHeight}, false, 96}};
    if (!DesktopSetMonitors(monitors)) {
      monitors = DesktopLaneMonitors();
      ASSERT_TRUE(DesktopSetMonitors(monitors)) << "the desktop lacks the lane's monitors";
    }
    external_ = monitors[1].rect;
    registerPresentationClass();
    setPresentationState(&state_);
  }
  void TearDown() override {
    tearDownPresentation(state_);
    DesktopReset();
  }

  // Shows a slide and paints it at once.
  void Show(const std::vector<std::string>& lines, const std::string& align = "center",
            bool dark = true) {
    setSlide(state_, monitors_, lines, align, dark);
    ASSERT_NE(state_.presentationWindow, nullptr);
    UpdateWindow(state_.presentationWindow);
  }
  std::vector<DesktopTextRun> Runs() { return DesktopTextRuns(state_.presentationWindow); }

  // The extent width of a text in the slide font of em height `em`, default spacing.
  LONG ExtentAt(HDC hdc, const std::wstring& text, int em) {
    HFONT font = SlideFont(em);
    HGDIOBJ previous = SelectObject(hdc, font);
    SIZE extent = {0, 0};
    GetTextExtentPoint32W(hdc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(hdc, previous);
    DeleteObject(font);
    return extent.cx;
  }

  PresentationState state_;
  std::vector<MonitorRecord> monitors_;
  RECT external_ = {};
};

TEST_F(PresentationTest, SlideIsUpperCasedAndCoversTheExternalMonitor) {
  Show({"hello w\xC3\xB6rld", ""});
  EXPECT_EQ(state_.lines, (std::vector<std::wstring>{L"HELLO W\u00d6RLD", L""}));
  RECT rect;
  GetWindowRect(state_.presentationWindow, &rect);
  EXPECT_EQ(rect.left, external_.left);
  EXPECT_EQ(rect.top, external_.top);
  EXPECT_EQ(rect.right, external_.right);
  EXPECT_EQ(rect.bottom, external_.bottom);
  if (!DesktopIsSimulated()) return;
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 2u);  // the empty line keeps its slot
  EXPECT_EQ(runs[0].text, "HELLO W\xC3\x96RLD");
  EXPECT_EQ(runs[1].text, "");
  EXPECT_EQ(runs[1].rect.top, runs[0].rect.bottom);
}

TEST_F(PresentationTest, WithoutAnExternalMonitorNothingIsKept) {
  if (!DesktopSetMonitors({{{0, 0, 1920, 1080}, true, 96}})) GTEST_SKIP() << kNeedsMonitorChanges;
  setSlide(state_, monitors_, {"a"}, "top", false);
  EXPECT_EQ(state_.presentationWindow, nullptr);
  EXPECT_TRUE(state_.lines.empty());
  EXPECT_EQ(state_.textAlign, "center");
  EXPECT_TRUE(state_.darkBackground);
}

TEST_F(PresentationTest, BisectionFindsTheLargestFittingEmHeight) {
  Show({"x"});
  HDC hdc = GetDC(state_.presentationWindow);
  struct Row {
    const char* what;
    std::vector<std::wstring> lines;
    int width, height;
    int expected;
    bool any_font;  // false: worked out for the simulated desktop's DejaVu Sans Bold
  } rows[] = {
      // Any bold font fits one capital at 499 (about 580 pixels high, 670 with spacing).
      {"bounded by the exclusive limit", {L"A"}, 1800, 960, 499, true},
      // 300 capitals are far wider than 1800 pixels at em height 20 in any font.
      {"nothing fits: the smallest", {std::wstring(300, L'W')}, 1800, 960, 20, true},
      {"an empty line and no room", {L""}, 100, 20, 20, true},
      // DejaVu Sans Bold: 2048 units per em, Windows ascent 1901 and descent 483. At em 180 the
      // text height is round(167.08) + round(42.45) = 209, the line height 209 × 1.15 = 240.35,
      // truncated 240, and four lines take 960: they fit. At 181: 168 + 43 = 211, line height
      // 242, 968 > 960.
      {"bounded by the height", {L"ONE", L"TWO", L"THREE", L"FOUR"}, 1800, 960, 180, false},
      // One line: 960 / 1.15 allows a text height up to 835; em 499 gives 463 + 118 = 581.
      {"one line of a tall slide", {L"I"}, 1800, 960, 499, false},
      // Two lines in 300: line height at most 150, text height at most 130 (130 × 1.15 =
      // 149.5); em 111 gives round(103.04) + round(26.18) = 129, em 112 gives 104 + 26 = 130,
      // em 113 gives 105 + 27 = 132.
      {"two lines in 300 pixels", {L"I", L"I"}, 1800, 300, 112, false},
  };
  for (const Row& row : rows) {
    if (!row.any_font && !DesktopIsSimulated()) continue;
    EXPECT_EQ(fitSlideEmHeight(hdc, row.lines, row.width, row.height), row.expected) << row.what;
  }
  // Bounded by the width: the room is exactly the line's extent at em 100, so 100 fits and 101
  // (wider) does not. The extents come from GDI itself, on either desktop.
  const std::wstring line = L"MMMM";
  LONG at100 = ExtentAt(hdc, line, 100);
  ASSERT_GT(ExtentAt(hdc, line, 101), at100);
  EXPECT_EQ(fitSlideEmHeight(hdc, {line}, at100, 960), 100);
  ASSERT_LT(ExtentAt(hdc, line, 99), at100);
  EXPECT_EQ(fitSlideEmHeight(hdc, {line}, at100 - 1, 960), 99);
  ReleaseDC(state_.presentationWindow, hdc);
}

TEST_F(PresentationTest, LinePositionsFollowTheAlignment) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kNeedsTextRuns;
  const int available = kHeight - 120;
  Show({"one", "two"}, "top");
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  int line_height = runs[0].rect.bottom - runs[0].rect.top;
  EXPECT_EQ(runs[0].rect.top, 60);
  EXPECT_EQ(runs[0].rect.left, 60);
  EXPECT_EQ(runs[0].rect.right, kWidth - 60);

  Show({"one", "two"}, "bottom");
  runs = Runs();
  EXPECT_EQ(runs[1].rect.bottom, kHeight - 60);

  for (const char* other : {"center", "Top", "", "middle"}) {
    Show({"one", "two"}, other);
    runs = Runs();
    EXPECT_EQ(runs[0].rect.top, (available - 2 * line_height) / 2 + 60) << other;
  }
}

TEST_F(PresentationTest, BottomAlignedLinesNeverStartAboveTheMargin) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kNeedsTextRuns;
  // Fifty lines do not fit even at em height 20: bottom alignment starts them at 60, not above.
  Show(std::vector<std::string>(50, "line"), "bottom");
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 50u);
  EXPECT_EQ(runs[0].em_height, 20);
  EXPECT_EQ(runs[0].rect.top, 60);
  EXPECT_GT(runs[49].rect.bottom, kHeight);
}

TEST_F(PresentationTest, SlideTextIsDrawnTwoPixelsTighterPerCharacter) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kNeedsTextRuns;
  Show({"abcd"});
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  HDC hdc = GetDC(state_.presentationWindow);
  const LONG plain = ExtentAt(hdc, L"ABCD", runs[0].em_height);
  ReleaseDC(state_.presentationWindow, hdc);
  EXPECT_EQ(runs[0].box.right - runs[0].box.left, plain - 4 * 2);
}

TEST_F(PresentationTest, WindowIsATopmostPopupThatTakesNoFocus) {
  Show({"a"});
  HWND window = state_.presentationWindow;
  struct Row {
    const char* what;
    int index;
    LONG_PTR bits;
  } rows[] = {
      {"topmost", GWL_EXSTYLE, WS_EX_TOPMOST},
      {"no activation", GWL_EXSTYLE, WS_EX_NOACTIVATE},
      {"pop-up", GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP)},
      {"visible", GWL_STYLE, WS_VISIBLE},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(GetWindowLongPtrW(window, row.index) & row.bits, row.bits) << row.what;
  }
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_EQ(std::wstring(title), L"Quillamore Presentation");
}

TEST_F(PresentationTest, WindowClosedByTheSystemIsForgottenAndReplacedByTheNextSlide) {
  Show({"a"});
  HWND closed = state_.presentationWindow;
  SendMessageW(closed, WM_CLOSE, 0, 0);  // Alt+F4: default processing destroys the window
  EXPECT_FALSE(IsWindow(closed));
  EXPECT_EQ(state_.presentationWindow, nullptr);
  EXPECT_EQ(state_.lines, std::vector<std::wstring>{L"A"});  // only the window went
  Show({"b"});
  EXPECT_TRUE(IsWindow(state_.presentationWindow));
  RECT rect;
  GetWindowRect(state_.presentationWindow, &rect);
  EXPECT_EQ(rect.left, external_.left);
  EXPECT_EQ(rect.top, external_.top);

  // A handle that no longer names a window is replaced as well.
  HWND other = CreateWindowExW(0, L"VELTHORNE_EXTERNAL_DISPLAY", L"", WS_POPUP, 0, 0, 10, 10,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  DestroyWindow(other);
  DestroyWindow(state_.presentationWindow);
  state_.presentationWindow = other;
  Show({"c"});
  EXPECT_NE(state_.presentationWindow, other);
  EXPECT_TRUE(IsWindow(state_.presentationWindow));
}

TEST_F(PresentationTest, DismissalLeavesTheLogoModeAsItIs) {
  Show({"a"});
  state_.logoMode = true;
  dismissPresentation(state_);
  EXPECT_EQ(state_.presentationWindow, nullptr);
  EXPECT_TRUE(state_.lines.empty());
  EXPECT_TRUE(state_.logoMode);
}

TEST_F(PresentationTest, TooLongLineIsDrawnAtTwentyPastTheMargins) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kNeedsTextRuns;
  std::string long_line(400, 'W');
  Show({long_line});
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].em_height, 20);
  EXPECT_LT(runs[0].box.left, 0);  // centred, running past both sides
  EXPECT_GT(runs[0].box.right, kWidth);
}

TEST_F(PresentationTest, LogoAndLightBackground) {
  Show({"x"}, "center", false);
  HWND window = state_.presentationWindow;
  EXPECT_EQ(DesktopWindowPixel(window, 5, 5), RGB(255, 255, 255));
  state_.logoMode = true;
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
  EXPECT_EQ(DesktopWindowPixel(window, 5, 5), RGB(255, 255, 255));
  // Ink is black, across the middle of the window.
  const int height = external_.bottom - external_.top;
  int first = 0, last = external_.right - external_.left;
  if (DesktopIsSimulated()) {
    auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "Quillamore");
    EXPECT_EQ(runs[0].em_height, kHeight / 8);  // 135
    first = runs[0].box.left;
    last = runs[0].box.right;
  }
  bool black_ink = false;
  for (int x = first; x < last && !black_ink; ++x) {
    black_ink = DesktopWindowPixel(window, x, height / 2) == RGB(0, 0, 0);
  }
  EXPECT_TRUE(black_ink);
}

TEST_F(PresentationTest, SameWindowIsReusedAndMovedOnlyForAnotherPosition) {
  Show({"a"});
  HWND first = state_.presentationWindow;
  Show({"b"});
  EXPECT_EQ(state_.presentationWindow, first);
  // The external monitor changes size but not position: the window stays as it is.
  if (!DesktopSetMonitors(
          {{{0, 0, 1920, 1080}, true, 96}, {{kWidth, 0, kWidth + 1280, 720}, false, 96}})) {
    GTEST_SKIP() << kNeedsMonitorChanges;
  }
  Show({"c"});
  EXPECT_EQ(state_.presentationWindow, first);
  // The primary monitor changes: the other monitor is now external, at another position.
  DesktopSetMonitors(
      {{{0, 0, 1920, 1080}, false, 96}, {{kWidth, 0, 2 * kWidth, kHeight}, true, 96}});
  Show({"d"});
  EXPECT_FALSE(IsWindow(first));
  RECT rect;
  GetWindowRect(state_.presentationWindow, &rect);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(state_.lines, std::vector<std::wstring>{L"D"});
}

TEST_F(PresentationTest, EscapeClosesTheWindowAndClearsTheSlide) {
  Show({"a"});
  HWND window = state_.presentationWindow;
  SendMessageW(window, WM_KEYDOWN, 'A', 0);
  EXPECT_TRUE(IsWindow(window));
  SendMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(state_.presentationWindow, nullptr);
  EXPECT_TRUE(state_.lines.empty());
}

// Puts a file back as it was (the build's data folder holds the fonts) when the test ends,
// however it ends.
class FileKeeper {
 public:
  explicit FileKeeper(std::string file) : path(std::move(file)) {
    std::ifstream original(path, std::ios::binary);
    existed_ = original.good();
    if (existed_) bytes_.assign(std::istreambuf_iterator<char>(original), {});
  }
  ~FileKeeper() {
    std::remove(path.c_str());
    if (existed_) std::ofstream(path, std::ios::binary) << bytes_;
  }
  const std::string path;

 private:
  bool existed_ = false;
  std::string bytes_;
};

TEST_F(PresentationTest, FontFilesBesideTheExecutableAreLoadedPrivatelyInTheirOrder) {
  wchar_t path[260];
  GetModuleFileNameW(nullptr, path, 260);
  std::wstring exe(path);
  std::string folder;
  for (wchar_t c : exe.substr(0, exe.rfind(L'\\') + 1)) folder += c == L'\\' ? '/' : char(c);
  const std::string fonts = folder + "data/flutter_assets/assets/fonts/gotham/";
  const std::wstring relative = L"data\\flutter_assets\\assets\\fonts\\gotham\\";
  FileKeeper bold(fonts + "GOTHAM-BOLD.TTF");
  FileKeeper medium(fonts + "GOTHAM-MEDIUM.TTF");
  std::filesystem::create_directories(fonts);
  auto place = [](const std::string& target, bool present) {
    std::remove(target.c_str());
    if (!present) return;
    std::ifstream source("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", std::ios::binary);
    std::ofstream copy(target, std::ios::binary);
    copy << source.rdbuf();
  };
  struct Row {
    bool bold, medium;
    std::vector<std::wstring> loaded;  // file names, in load order
  } rows[] = {
      {false, false, {}},
      {true, false, {L"GOTHAM-BOLD.TTF"}},
      {false, true, {L"GOTHAM-MEDIUM.TTF"}},
      {true, true, {L"GOTHAM-BOLD.TTF", L"GOTHAM-MEDIUM.TTF"}},
  };
  for (const Row& row : rows) {
    place(bold.path, row.bold);
    place(medium.path, row.medium);
    loadPresentationFonts(state_);
    ASSERT_EQ(state_.loadedFonts.size(), row.loaded.size());
    for (size_t i = 0; i < row.loaded.size(); ++i) {
      EXPECT_THAT(state_.loadedFonts[i], ::testing::EndsWith(relative + row.loaded[i]));
    }
    tearDownPresentation(state_);
    EXPECT_TRUE(state_.loadedFonts.empty());
    setPresentationState(&state_);
  }
}

}  // namespace
