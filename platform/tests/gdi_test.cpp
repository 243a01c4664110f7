/*
 * Drives GDI, private fonts, CharUpperBuffW and GetModuleFileNameW through their Win32 entry
 * points and checks the outcome with the Desktop* controls. The fixture gives each GdiTest a fresh
 * black pop-up window and one device context; a test draws through that context, then reads the
 * window back as pixels, a PNG file or recorded text runs. Tests that need text runs skip
 * themselves unless the desktop is simulated, while the rest also run on a real one, with a few
 * checks limited to the simulation.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "quillamore_desktop.h"

namespace {

constexpr char kNeedsTextRuns[] = "needs the simulated desktop's record of drawn text";

// Default processing is enough here: it erases with the class brush and validates the window on
// WM_PAINT.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

class GdiTest : public ::testing::Test {
 protected:
  // The pop-up style has no frame, so client coordinates used with hdc_ equal the window
  // coordinates that DesktopWindowPixel takes. The black class brush makes untouched pixels read
  // as 0.
  void SetUp() override {
    DesktopReset();
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = L"GDI_TEST";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, L"GDI_TEST", L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200, nullptr,
                            nullptr, nullptr, nullptr);
    hdc_ = GetDC(hwnd_);
  }
  // The order matters: the context is released while its window exists, and the class can be
  // unregistered only after DesktopReset has destroyed the window.
  void TearDown() override {
    ReleaseDC(hwnd_, hdc_);
    DesktopReset();
    UnregisterClassW(L"GDI_TEST", nullptr);
  }
  // The minus sign asks for an em height instead of a cell height, so BoldFont(40) has an em of 40
  // pixels.
  HFONT BoldFont(int em, const wchar_t* face = L"Gotham") {
    return CreateFontW(-em, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, face);
  }
  HWND hwnd_;
  // Fonts, colours and spacing set here last until the end of one test, because SetUp fetches the
  // context anew.
  HDC hdc_;
};

TEST_F(GdiTest, FillAndCapture) {
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT rect = {10, 10, 20, 20};
  ASSERT_TRUE(FillRect(hdc_, &rect, red));
  DeleteObject(red);
  // FillRect leaves out the right and bottom edges, so the red covers 10 to 19 both ways: (15, 15)
  // is inside and (25, 25) is still background.
  EXPECT_EQ(DesktopWindowPixel(hwnd_, 15, 15), RGB(255, 0, 0));
  EXPECT_EQ(DesktopWindowPixel(hwnd_, 25, 25), RGB(0, 0, 0));

  // Named for this run: other runs of the suite may share the temporary folder.
  std::string path =
      ::testing::TempDir() + "gdi_capture_" + std::to_string(std::random_device()()) + ".png";
  ASSERT_TRUE(DesktopCaptureWindow(hwnd_, path));
  std::ifstream file(path, std::ios::binary);
  // The 8-byte signature, the 4-byte chunk length and the 4-byte type put the IHDR width at offset
  // 16 and the height at 20.
  char header[24];
  file.read(header, sizeof(header));
  EXPECT_EQ(std::string(header + 1, 3), "PNG");
  // The casts stop bytes above 0x7F from being sign-extended. A width of 400 is stored as 00 00 01
  // 90, which gives 256 + 144.
  auto big_endian = [&](int at) {
    return (static_cast<unsigned char>(header[at]) << 24) |
           (static_cast<unsigned char>(header[at + 1]) << 16) |
           (static_cast<unsigned char>(header[at + 2]) << 8) |
           static_cast<unsigned char>(header[at + 3]);
  };
  EXPECT_EQ(big_endian(16), 400);  // IHDR width
  EXPECT_EQ(big_endian(20), 200);  // IHDR height
  std::remove(path.c_str());
}

TEST_F(GdiTest, MissingFaceFallsBackToBoldSans) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kNeedsTextRuns;
  SelectObject(hdc_, BoldFont(40));
  RECT rect = {0, 0, 400, 200};
  DrawTextW(hdc_, L"A", 1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
  auto runs = DesktopTextRuns(hwnd_);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_THAT(runs[0].face_file, ::testing::EndsWith("DejaVuSans-Bold.ttf"));
  EXPECT_EQ(runs[0].em_height, 40);
}

TEST_F(GdiTest, MetricsAndExtentsScaleWithTheEmHeightAndSpacing) {
  TEXTMETRICW small, large;
  SelectObject(hdc_, BoldFont(20));
  ASSERT_TRUE(GetTextMetricsW(hdc_, &small));
  SIZE plain;
  ASSERT_TRUE(GetTextExtentPoint32W(hdc_, L"ABC", 3, &plain));
  // The extra applies to each of the three characters, the last included: 3 × -2 = -6.
  SetTextCharacterExtra(hdc_, -2);
  SIZE tight;
  GetTextExtentPoint32W(hdc_, L"ABC", 3, &tight);
  EXPECT_EQ(tight.cx, plain.cx - 6);
  SelectObject(hdc_, BoldFont(200));
  ASSERT_TRUE(GetTextMetricsW(hdc_, &large));
  EXPECT_EQ(small.tmHeight, small.tmAscent + small.tmDescent);
  EXPECT_GT(small.tmHeight, 20);  // DejaVu's cell is taller than its em
  // The em grows tenfold, so one pixel of rounding in the small height becomes up to ten in the
  // product.
  EXPECT_NEAR(large.tmHeight, small.tmHeight * 10, 10);
}

TEST_F(GdiTest, CentredTextInksInsideItsBoxWithoutClipping) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kNeedsTextRuns;
  SelectObject(hdc_, BoldFont(60));
  SetTextColor(hdc_, RGB(255, 255, 255));
  // An opaque background would paint a white box behind the text, and the loop below would count
  // it as ink.
  SetBkMode(hdc_, TRANSPARENT);
  // Narrower than the text: centred, the ink runs past both sides of the rectangle.
  RECT rect = {150, 50, 250, 150};
  DrawTextW(hdc_, L"WWWW", 4, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
  RECT box = DesktopTextRuns(hwnd_)[0].box;
  // The rectangle's centre is ((150 + 250) / 2, (50 + 150) / 2) = (200, 100).
  EXPECT_EQ((box.left + box.right) / 2, 200);
  EXPECT_EQ((box.top + box.bottom) / 2, 100);
  EXPECT_LT(box.left, rect.left);
  int ink_outside = 0;
  // Scans the strip between the text box's left edge and the rectangle's; DT_NOCLIP is what lets
  // ink land there.
  for (int x = box.left; x < rect.left; ++x) {
    for (int y = box.top; y < box.bottom; ++y) ink_outside += DesktopWindowPixel(hwnd_, x, y) != 0;
  }
  EXPECT_GT(ink_outside, 0);
}

TEST_F(GdiTest, InvalidationProducesOnePaintMessage) {
  MSG msg;
  // Creation made the window due for painting.
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
  DispatchMessageW(&msg);  // default processing validates
  // Invalidating before posting shows that the order below comes from message priority, not from
  // the order of the calls.
  InvalidateRect(hwnd_, nullptr, TRUE);
  PostMessageW(hwnd_, WM_USER, 0, 0);
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));  // posted messages come first
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
  PAINTSTRUCT paint;
  // BeginPaint clears the update region, so no further WM_PAINT is due.
  BeginPaint(hwnd_, &paint);
  EndPaint(hwnd_, &paint);
  PostQuitMessage(0);
  EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
}

TEST(FontResourceTest, PrivateFontsLoadAndUnload) {
  // The result is the number of fonts added, hence 0 for a missing file and 1 below.
  EXPECT_EQ(AddFontResourceExW(L"\\no\\such\\font.ttf", FR_PRIVATE, nullptr), 0);
  const wchar_t* path = L"\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSerif-Bold.ttf";
  EXPECT_EQ(AddFontResourceExW(path, FR_PRIVATE, nullptr), 1);
  // Wine 8 answers FALSE to every RemoveFontResourceExW, even right after a successful add;
  // Windows removes the font once.
  if (!DesktopIsSimulated()) return;
  EXPECT_TRUE(RemoveFontResourceExW(path, FR_PRIVATE, nullptr));
  EXPECT_FALSE(RemoveFontResourceExW(path, FR_PRIVATE, nullptr));
}

TEST(CharUpperBuffTest, UpperCasesUnitByUnit) {
  std::wstring text = L"stra\u00dfe \u00e9t\u00e9 \u03c9";
  text.push_back(static_cast<wchar_t>(0xDC00));
  EXPECT_EQ(CharUpperBuffW(text.data(), static_cast<DWORD>(text.size())), text.size());
  std::wstring expected = L"STRA\u00dfE \u00c9T\u00c9 \u03a9";
  expected.push_back(static_cast<wchar_t>(0xDC00));
  EXPECT_EQ(text, expected);
}

TEST(ModuleFileNameTest, SpelledWithBackslashesAndTruncated) {
  wchar_t buffer[260];
  DWORD length = GetModuleFileNameW(nullptr, buffer, 260);
  std::wstring path(buffer, length);
  EXPECT_EQ(path.find(L'/'), std::wstring::npos);
  // When no backslash is found, npos + 1 wraps to 0 and the whole path is compared.
  std::wstring name = path.substr(path.rfind(L'\\') + 1);
  EXPECT_TRUE(name == L"platform_test" || name == L"platform_test.exe");
  wchar_t small[5];
  // On truncation the result is the buffer size, not the length of the text.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
  // Windows since Vista terminates the truncated name; Wine 8 leaves it unterminated, as
  // Windows XP did, so callers go by the returned length.
  if (DesktopIsSimulated()) {
    EXPECT_EQ(small[4], L'\0');
  }
}

}  // namespace
