#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "presentation.h"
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

  // The largest em height that fits, by trying every one: what the bisection must find.
  int LinearFit(const std::vector<std::wstring>& lines, int width, int height) {
    HDC hdc = GetDC(state_.presentationWindow);
    int best = 20;
    for (int em = 20; em < 500; ++em) {
      HFONT font = SlideFont(em);
      HGDIOBJ previous = SelectObject(hdc, font);
      TEXTMETRICW metrics;
      GetTextMetricsW(hdc, &metrics);
      bool fits = static_cast<int>(metrics.tmHeight * 1.15) * static_cast<int>(lines.size()) <=
                  height;
      for (const auto& line : lines) {
        SIZE extent;
        GetTextExtentPoint32W(hdc, line.c_str(), static_cast<int>(line.size()), &extent);
        fits = fits && extent.cx <= width;
      }
      SelectObject(hdc, previous);
      DeleteObject(font);
      if (fits) best = em;
    }
    ReleaseDC(state_.presentationWindow, hdc);
    return best;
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
    std::vector<std::wstring> lines;
    int width, height;
  } rows[] = {
      {{L"A"}, 1800, 960},                         // bounded by the 499 limit or the height
      {{L"ONE SHORT LINE"}, 1800, 960},            // bounded by the width
      {{L"ONE", L"TWO", L"THREE", L"FOUR"}, 1800, 960},  // bounded by the height
      {{L"A FAR TOO LONG LINE THAT NEVER FITS ON ANY SCREEN AT ALL, NOT EVEN AT TWENTY"},
       1800, 960},                                 // nothing fits: 20
      {{L""}, 100, 100},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(fitSlideEmHeight(hdc, row.lines, row.width, row.height),
              LinearFit(row.lines, row.width, row.height));
  }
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
  DesktopSetMonitors({{{0, 0, 1920, 1080}, false, 96}, {{kWidth, 0, 2 * kWidth, kHeight}, true, 96}});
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

// Removes a file when the test ends, however it ends.
struct FileRemover {
  ~FileRemover() { std::remove(path.c_str()); }
  std::string path;
};

TEST_F(PresentationTest, FontFilesBesideTheExecutableAreLoadedPrivately) {
  wchar_t path[260];
  GetModuleFileNameW(nullptr, path, 260);
  std::wstring exe(path);
  std::string folder;
  for (wchar_t c : exe.substr(0, exe.rfind(L'\\') + 1)) folder += c == L'\\' ? '/' : char(c);
  std::string fonts = folder + "data/flutter_assets/assets/fonts/gotham/";
  FileRemover bold{fonts + "GOTHAM-BOLD.TTF"};
  std::remove(bold.path.c_str());

  loadPresentationFonts(state_);
  EXPECT_TRUE(state_.loadedFonts.empty());  // no font files beside the test yet

  std::filesystem::create_directories(fonts);
  {
    std::ifstream source("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", std::ios::binary);
    std::ofstream target(fonts + "GOTHAM-BOLD.TTF", std::ios::binary);
    target << source.rdbuf();
  }
  loadPresentationFonts(state_);
  ASSERT_EQ(state_.loadedFonts.size(), 1u);
  EXPECT_THAT(state_.loadedFonts[0],
              ::testing::EndsWith(L"data\\flutter_assets\\assets\\fonts\\gotham\\GOTHAM-BOLD.TTF"));
  tearDownPresentation(state_);
  EXPECT_TRUE(state_.loadedFonts.empty());
}

}  // namespace
