#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "quillamore_desktop.h"

namespace {

constexpr char kNeedsCommandLine[] = "needs the simulated desktop's command line";

std::vector<std::wstring> Split(const std::wstring& line) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
  std::vector<std::wstring> args(argv, argv + argc);
  LocalFree(argv);
  return args;
}

TEST(CommandLineTest, SplitsByTheShellRules) {
  struct Case {
    std::wstring line;
    std::vector<std::wstring> args;
  } cases[] = {
      // The program name keeps its backslashes and ends at its closing quote.
      {LR"("C:\Program Files\q.exe" a b)", {LR"(C:\Program Files\q.exe)", L"a", L"b"}},
      // Blanks separate arguments; runs of blanks count once.
      {L"q  one\ttwo   ", {L"q", L"one", L"two"}},
      // Quotes group, and may start in the middle of an argument.
      {LR"(q "a b" c"d e"f)", {L"q", L"a b", L"cd ef"}},
      // 2n backslashes before a quote: n backslashes, the quote delimits.
      {LR"(q a\\"b c")", {L"q", LR"(a\b c)"}},
      // 2n+1 backslashes before a quote: n backslashes and a literal quote.
      {LR"(q a\\\"b)", {L"q", LR"(a\"b)"}},
      // Backslashes not followed by a quote are literal.
      {LR"(q a\\b\)", {L"q", LR"(a\\b\)"}},
      // An empty quoted argument is kept.
      {LR"(q "" x)", {L"q", L"", L"x"}},
      // Two quotes inside a quoted run give one literal quote.
      {LR"(q "a""b")", {L"q", LR"(a"b)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Split(c.line), c.args) << std::string(c.line.begin(), c.line.end());
  }
}

TEST(CommandLineTest, ArgumentVectorRoundTripsThroughTheSplit) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kNeedsCommandLine;
  char prog[] = "/opt/quillamore";
  char a[] = "plain";
  char b[] = "with space";
  char c[] = "quote\"and\\\\";
  char d[] = "";
  char* argv[] = {prog, a, b, c, d};
  DesktopSetCommandLineFromArgv(5, argv);
  EXPECT_EQ(Split(GetCommandLineW()),
            (std::vector<std::wstring>{L"/opt/quillamore", L"plain", L"with space",
                                       L"quote\"and\\\\", L""}));
}

TEST(CommandLineTest, EncodedSurrogateInAnArgumentBecomesOneUnit) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kNeedsCommandLine;
  char prog[] = "q";
  char lone[] = "\xED\xA0\x80";
  char* argv[] = {prog, lone};
  DesktopSetCommandLineFromArgv(2, argv);
  auto args = Split(GetCommandLineW());
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[1], std::wstring(1, static_cast<wchar_t>(0xD800)));
}

std::string ToUtf8(const std::wstring& text, DWORD flags, int* result = nullptr) {
  int size = WideCharToMultiByte(CP_UTF8, flags, text.c_str(), static_cast<int>(text.size()),
                                 nullptr, 0, nullptr, nullptr);
  if (result) *result = size;
  if (size <= 0) return "<error>";
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, flags, text.c_str(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

TEST(ConversionTest, StrictUtf16ToUtf8RefusesLoneSurrogates) {
  EXPECT_EQ(ToUtf8(L"Gr\u00fc\u00dfe", WC_ERR_INVALID_CHARS),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  std::wstring pair = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
  EXPECT_EQ(ToUtf8(pair, WC_ERR_INVALID_CHARS), "\xF0\x9F\x98\x80");
  std::wstring lone = {L'a', static_cast<wchar_t>(0xDC00)};
  int result = 0;
  EXPECT_EQ(ToUtf8(lone, WC_ERR_INVALID_CHARS, &result), "<error>");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(ToUtf8(lone, 0), "a\xEF\xBF\xBD");
}

TEST(ConversionTest, Utf8ToUtf16StrictAndLenient) {
  WCHAR buffer[16];
  // Length -1 counts the terminator.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);
  // A truncated sequence and an encoded surrogate are invalid.
  for (const char* bad : {"a\xC3", "\xED\xA0\x80", "\xC0\xAF", "\xFF"}) {
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bad, -1, buffer, 16), 0) << bad;
    int n = MultiByteToWideChar(CP_UTF8, 0, bad, -1, buffer, 16);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::wstring(buffer, n).find(static_cast<wchar_t>(0xFFFD)), std::wstring::npos);
  }
  // Too small a buffer fails with the insufficient-buffer code.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", -1, buffer, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace
