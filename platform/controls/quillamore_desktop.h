// Test controls of the desktop. Only tests, the Linux process entry and the bridge's desktop
// operations use these; system code calls Win32 only.
//
// Two implementations: the simulated desktop behind the Win32 stand-in (Linux builds), and the real
// one (Windows builds, run under Wine in the Windows lane). On a real desktop the observations work
// as described (monitors, windows, pixels, captures), while the controls marked "simulated only"
// change nothing and answer neutrally (empty, zero, false); tests that need them check
// DesktopIsSimulated() first.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct DesktopMonitor {
  RECT rect;
  bool primary;
  UINT dpi;
};

struct DesktopWindowInfo {
  HWND hwnd;
  std::wstring class_name;
  std::wstring title;
  RECT rect;  // virtual-screen pixels
  bool visible;
};

// True for the simulated desktop, false for a real one.
bool DesktopIsSimulated();

// Simulated only (not in the Windows build): parses a monitor list such as
// "1920x1080@96*;1920x1080+1920+0@144": width x height, optional +left+top, optional @dpi
// (default 96), "*" marks the primary monitor. Returns false on bad text.
bool DesktopParseMonitors(const std::string& text, std::vector<DesktopMonitor>* monitors);

// Replaces the monitor set and sends WM_DISPLAYCHANGE to every top-level window. A monitor whose
// rectangle did not change keeps its handle. Returns whether the desktop now has these monitors: a
// real desktop cannot change, so there it answers whether it already has them.
bool DesktopSetMonitors(const std::vector<DesktopMonitor>& monitors);

// The monitors of the Windows lane's display: Xvfb screens of 1920 × 1080 (the primary) and
// 1280 × 1024, both at the origin, at 96 DPI. A test that sets these runs on both desktops.
inline std::vector<DesktopMonitor> DesktopLaneMonitors() {
  return {{{0, 0, 1920, 1080}, true, 96}, {{0, 0, 1280, 1024}, false, 96}};
}

// The monitor set in enumeration order.
std::vector<DesktopMonitor> DesktopMonitors();

// Top-level windows of this process (not message-only ones): in creation order on the simulated
// desktop, in Z order on a real one.
std::vector<DesktopWindowInfo> DesktopTopLevelWindows();

// The direct child windows of a window: in creation order on the simulated desktop, in Z order on
// a real one.
std::vector<HWND> DesktopChildWindows(HWND parent);

// Simulated only: takes the process command line from the Linux argument vector. Arguments are
// decoded as UTF-8 in which an encoded surrogate (bytes ED A0..BF xx) stands for that UTF-16 unit,
// so a lone surrogate can be passed in; each argument is quoted by the rules that
// CommandLineToArgvW undoes.
void DesktopSetCommandLineFromArgv(int argc, char** argv);
void DesktopSetCommandLine(const std::wstring& command_line);

// Simulated only: adds or removes one export of a simulated system library ("User32.dll",
// "Shcore.dll").
void DesktopSetModuleExport(const std::wstring& module, const std::string& name, bool present);
// Simulated only: how many LoadLibraryW references a simulated system library currently holds.
int DesktopModuleLoadCount(const std::wstring& module);
// Simulated only: whether EnableNonClientDpiScaling was called for the window.
bool DesktopNonClientDpiScalingEnabled(HWND hwnd);

// Simulated only: overrides the answers of IsDebuggerPresent and of
// AttachConsole(ATTACH_PARENT_PROCESS), counts CoInitializeEx calls not yet undone (on the calling
// thread), and counts AllocConsole calls since the last reset.
void DesktopSetDebuggerPresent(bool present);
void DesktopSetParentConsole(bool present);
int DesktopComInitCount();
int DesktopConsoleAllocations();

// Writes the window's surface, what GDI drew into it, as an RGB PNG file. False when the window
// does not exist or the file cannot be written.
bool DesktopCaptureWindow(HWND hwnd, const std::string& path);

// The colour of one pixel of the window's surface (0x00BBGGRR), or 0 outside it.
COLORREF DesktopWindowPixel(HWND hwnd, int x, int y);

// Simulated only: the text drawn into a window since its last BeginPaint: each DrawTextW call with
// its text (UTF-8), the font's em height and font file, the rectangle it was given, and the box the
// text took (its extent width and cell height, placed by the format).
struct DesktopTextRun {
  std::string text;
  int em_height;
  std::string face_file;
  RECT rect;
  RECT box;
};
std::vector<DesktopTextRun> DesktopTextRuns(HWND hwnd);

// Simulated only: what OutputDebugStringA received, one entry per call, oldest first; the latest
// 1000 calls.
std::vector<std::string> DesktopDebugOutput();

// Simulated only: the thread locale name that LCIDToLocaleName answers ("de-CH"); empty makes the
// call fail. By default it comes from LANG ("de_CH.UTF-8" gives "de-CH"; unset, C or POSIX give
// "en-US").
void DesktopSetLocaleName(const std::wstring& name);

// Simulated only: the time zone that GetTimeZoneInformation answers. By default it comes from TZ
// (an IANA id, UTC when unset), named as Windows names it: ICU's Windows id as the standard name
// and the same with "Daylight" for "Standard" as the daylight name. An empty standard name makes
// the call fail.
void DesktopSetTimeZone(const std::wstring& standard_name, const std::wstring& daylight_name,
                        bool uses_daylight_saving);

// Simulated only: the last language SetThreadUILanguage set on the calling thread (0 before any).
LANGID DesktopThreadUILanguage();

// Sets a process environment variable as the runtime's getenv sees it, in every module; a null
// value removes it.
void DesktopSetEnvironment(const std::string& name, const char* value);

// Returns the simulated desktop to its start state: no windows, classes or queued messages, the
// monitors of QUILLAMORE_MONITORS (or the single default monitor), every system export present.
// On a real desktop: destroys this thread's windows and drops its queued messages.
// For tests that run several scenarios in one process.
void DesktopReset();
