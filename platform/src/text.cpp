// UTF-8 / UTF-16 conversion (the CP_UTF8 code page; CP_ACP is treated as UTF-8 too) and the
// process command line with its splitting by the shell's rules.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop.h"
#include "quillamore_desktop.h"

namespace desktop {
namespace {

// Converts between UTF-8 and UTF-16 and keeps the process's command line as one text that can be
// split again. The two Windows conversion calls build the whole result in memory before they
// measure or copy it, so a failing call leaves the caller's buffer untouched. The command line
// lives in one object with its own mutex; it is built from the kernel's record on first request
// unless a Desktop setter stored one earlier. quoteArgument and CommandLineToArgvW are
// counterparts, so a change to the backslash rules in one must be matched in the other.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-8. An invalid sequence makes the result false when `strict`, and otherwise becomes
// U+FFFD. With `allow_surrogates`, an encoded surrogate stands for that single UTF-16 unit.
bool decodeUtf8(const unsigned char* text, size_t size, bool strict, bool allow_surrogates,
                std::vector<WCHAR>* out) {
  size_t i = 0;
  while (i < size) {
    unsigned char lead = text[i];
    char32_t cp;
    size_t need;
    // The lead byte tells how many continuation bytes must follow. Stray continuation bytes, 0xC0,
    // 0xC1 and values above 0xF4 cannot start a valid sequence and fall to the last branch.
    if (lead < 0x80) {
      out->push_back(lead);
      i++;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      cp = lead & 0x1F;
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      cp = lead & 0x0F;
      need = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      cp = lead & 0x07;
      need = 3;
    } else {
      if (strict) return false;
      out->push_back(kReplacement);
      i++;
      continue;
    }
    // j counts the bytes used so far, the lead included. For E2 82 AC, cp grows from 0x2 to 0x82
    // to 0x20AC and j ends at 3.
    size_t j = 1;
    for (; j <= need && i + j < size; ++j) {
      unsigned char next = text[i + j];
      if ((next & 0xC0) != 0x80) break;
      cp = (cp << 6) | (next & 0x3F);
    }
    bool complete = j == need + 1;
    // A longer form than the value needs is invalid, such as E0 80 80 for 0. Two-byte forms need
    // no test because leads below 0xC2 were already refused.
    bool overlong = (need == 2 && cp < 0x800) || (need == 3 && cp < 0x10000);
    bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (!complete || overlong || cp > 0x10FFFF || (surrogate && !allow_surrogates)) {
      if (strict) return false;
      out->push_back(kReplacement);
      // A broken sequence skips only the bytes that belonged to it, so the byte that broke it is
      // decoded afresh: E2 82 41 gives U+FFFD and then "A".
      i += complete ? need + 1 : j;
      continue;
    }
    if (cp >= 0x10000) {
      // Splits the value into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and DE00.
      cp -= 0x10000;
      out->push_back(static_cast<WCHAR>(0xD800 + (cp >> 10)));
      out->push_back(static_cast<WCHAR>(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(static_cast<WCHAR>(cp));
    }
    i += need + 1;
  }
  return true;
}

// The caller must pass a value up to 0x10FFFF that is no surrogate, as encodeUtf8 ensures; nothing
// is checked here.
void appendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Encodes UTF-16 units as UTF-8; a lone surrogate (or a value that is no UTF-16 unit) makes the
// result false when `strict` and becomes U+FFFD otherwise.
bool encodeUtf8(const WCHAR* text, size_t size, bool strict, std::string* out) {
  for (size_t i = 0; i < size; ++i) {
    uint32_t unit = static_cast<uint32_t>(text[i]);
    char32_t cp = unit;
    if (unit > 0xFFFF || (unit >= 0xDC00 && unit <= 0xDFFF)) {
      if (strict) return false;
      cp = kReplacement;
    } else if (unit >= 0xD800 && unit <= 0xDBFF) {
      // At the end of the input 0 stands in for the missing unit, so a final high surrogate counts
      // as a lone one.
      uint32_t low = i + 1 < size ? static_cast<uint32_t>(text[i + 1]) : 0;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Reverses the split in decodeUtf8: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        if (strict) return false;
        // Only the high surrogate is replaced; the unit after it is examined in the next round.
        cp = kReplacement;
      }
    }
    appendUtf8(cp, out);
  }
  return true;
}

size_t wideLength(LPCWSTR text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Quotes one argument so that CommandLineToArgvW gives it back unchanged.
std::wstring quoteArgument(const std::wstring& arg) {
  // An empty argument must be quoted, or it would vanish when the line is split.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  // Backslashes are held back until the next character is known, because they need doubling only
  // in front of a quote.
  size_t backslashes = 0;
  for (WCHAR c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes three: two are read back as one backslash, and the
    // third escapes the quote.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // Backslashes at the end are doubled so that the closing quote is not taken as escaped.
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

struct CommandLine {
  std::mutex mutex;
  // Tells a command line not yet built from one that is set but empty.
  bool ready = false;
  std::vector<WCHAR> text;  // NUL-terminated
};

CommandLine& commandLine() {
  static CommandLine line;
  return line;
}

// Decoding is lenient here and cannot fail: encoded surrogates stay as single units, and other
// invalid bytes become U+FFFD.
std::wstring wideFromArgument(const char* arg) {
  std::vector<WCHAR> units;
  decodeUtf8(reinterpret_cast<const unsigned char*>(arg), std::strlen(arg), false, true, &units);
  return std::wstring(units.begin(), units.end());
}

// The caller must hold the line's mutex. Replacing the text can invalidate a pointer that
// GetCommandLineW returned earlier.
void setCommandLineLocked(const std::wstring& text) {
  CommandLine& line = commandLine();
  line.text.assign(text.begin(), text.end());
  line.text.push_back(0);
  line.ready = true;
}

std::wstring commandLineFromArgv(const std::vector<std::string>& args) {
  std::wstring text;
  for (size_t i = 0; i < args.size(); ++i) {
    std::wstring arg = wideFromArgument(args[i].c_str());
    if (i > 0) text.push_back(L' ');
    // The program path is only ever wrapped in quotes: CommandLineToArgvW reads it without escapes.
    text += i == 0 ? (arg.find_first_of(L" \t") == std::wstring::npos ? arg : L"\"" + arg + L"\"")
                   : quoteArgument(arg);
  }
  return text;
}

}  // namespace
}  // namespace desktop

extern "C" {

int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int length, LPWSTR buffer,
                               int buffer_length) {
  if ((code_page != CP_UTF8 && code_page != CP_ACP) || text == nullptr || length == 0 ||
      buffer_length < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A negative length takes the text up to and including its NUL, which is then converted and
  // counted. With an explicit length no terminator is added.
  size_t size = length < 0 ? std::strlen(text) + 1 : static_cast<size_t>(length);
  std::vector<WCHAR> units;
  if (!desktop::decodeUtf8(reinterpret_cast<const unsigned char*>(text), size,
                           (flags & MB_ERR_INVALID_CHARS) != 0, false, &units)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // A buffer length of 0 asks for the required size: "abc" with length -1 gives 4.
  if (buffer_length == 0) return static_cast<int>(units.size());
  if (buffer == nullptr || units.size() > static_cast<size_t>(buffer_length)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(units.begin(), units.end(), buffer);
  return static_cast<int>(units.size());
}

int WINAPI WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR text, int length, LPSTR buffer,
                               int buffer_length, LPCSTR, BOOL* used_default_char) {
  // Windows, too, refuses the default-character output for UTF-8.
  if ((code_page != CP_UTF8 && code_page != CP_ACP) || text == nullptr || length == 0 ||
      buffer_length < 0 || used_default_char != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t size = length < 0 ? desktop::wideLength(text) + 1 : static_cast<size_t>(length);
  std::string bytes;
  if (!desktop::encodeUtf8(text, size, (flags & WC_ERR_INVALID_CHARS) != 0, &bytes)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // The size is in bytes and includes the terminator only if the input did.
  if (buffer_length == 0) return static_cast<int>(bytes.size());
  if (buffer == nullptr || bytes.size() > static_cast<size_t>(buffer_length)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}

LPWSTR WINAPI GetCommandLineW() {
  desktop::CommandLine& line = desktop::commandLine();
  std::lock_guard<std::mutex> lock(line.mutex);
  if (!line.ready) {
    // The command line of this process as the kernel keeps it: NUL-separated arguments.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
      // Each NUL ends one argument, so empty arguments survive. If the record cannot be read, the
      // result is an empty command line.
      if (raw[i] == '\0') {
        args.push_back(raw.substr(start, i - start));
        start = i + 1;
      }
    }
    desktop::setCommandLineLocked(desktop::commandLineFromArgv(args));
  }
  // This points into the stored text, so the caller must not free it.
  return line.text.data();
}

LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR command_line, int* argc) {
  if (argc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::wstring> args;
  if (command_line == nullptr || *command_line == 0) {
    args.push_back(L"quillamore");  // Windows answers the executable's path here
  } else {
    const WCHAR* p = command_line;
    // The program name: up to the closing quote, or to the first blank; no escapes.
    std::wstring program;
    if (*p == L'"') {
      for (++p; *p && *p != L'"'; ++p) program.push_back(*p);
      if (*p == L'"') ++p;
    } else {
      for (; *p && *p != L' ' && *p != L'\t'; ++p) program.push_back(*p);
    }
    args.push_back(program);
    for (;;) {
      while (*p == L' ' || *p == L'\t') ++p;
      if (*p == 0) break;
      std::wstring arg;
      bool quoted = false;
      // One round handles a run of backslashes and what follows it. Blanks end the argument only
      // outside quotes.
      for (; *p && (quoted || (*p != L' ' && *p != L'\t'));) {
        size_t backslashes = 0;
        while (*p == L'\\') {
          ++backslashes;
          ++p;
        }
        if (*p == L'"') {
          // Before a quote, each pair of backslashes stands for one, and an odd one left over
          // makes the quote literal: three backslashes and a quote give one backslash and a quote.
          arg.append(backslashes / 2, L'\\');
          if (backslashes % 2 == 1) {
            arg.push_back(L'"');
            ++p;
          } else if (quoted && p[1] == L'"') {
            arg.push_back(L'"');  // "" inside quotes is a literal quote
            p += 2;
          } else {
            quoted = !quoted;
            ++p;
          }
        } else {
          arg.append(backslashes, L'\\');
          // After the backslashes the text may be at its end or at an unquoted blank; neither
          // belongs to the argument.
          if (*p && (quoted || (*p != L' ' && *p != L'\t'))) arg.push_back(*p++);
        }
      }
      // Added even when empty, so a pair of quotes alone yields an empty argument.
      args.push_back(arg);
    }
  }

  // One block, as Windows returns it: the pointer array, then the texts; freed with LocalFree.
  size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
  // The extra unit per argument is its NUL.
  for (const auto& arg : args) bytes += (arg.size() + 1) * sizeof(WCHAR);
  auto block = static_cast<char*>(std::malloc(bytes));
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto argv = reinterpret_cast<LPWSTR*>(block);
  // The texts start right behind the pointers, including the closing null pointer, so one call
  // frees everything.
  auto text = reinterpret_cast<WCHAR*>(block + (args.size() + 1) * sizeof(LPWSTR));
  for (size_t i = 0; i < args.size(); ++i) {
    argv[i] = text;
    std::copy(args[i].begin(), args[i].end(), text);
    text += args[i].size();
    *text++ = 0;
  }
  argv[args.size()] = nullptr;
  *argc = static_cast<int>(args.size());
  return argv;
}

// Fits only memory from malloc, such as the block above. A null result means success.
HANDLE WINAPI LocalFree(HANDLE memory) {
  std::free(memory);
  return nullptr;
}

}  // extern "C"

void DesktopSetCommandLineFromArgv(int argc, char** argv) {
  desktop::CommandLine& line = desktop::commandLine();
  std::lock_guard<std::mutex> lock(line.mutex);
  // Marks the line as ready, so GetCommandLineW no longer consults the kernel's record.
  desktop::setCommandLineLocked(
      desktop::commandLineFromArgv(std::vector<std::string>(argv, argv + argc)));
}

void DesktopSetCommandLine(const std::wstring& command_line) {
  desktop::CommandLine& line = desktop::commandLine();
  std::lock_guard<std::mutex> lock(line.mutex);
  // Stored exactly as given; quoting is up to the caller.
  desktop::setCommandLineLocked(command_line);
}
