/*
 * Drives the runner's windows and its whole start-up, then checks the outcome through two
 * process-wide records: the state of the desktop and an ordered list of engine events kept as
 * strings. Window tests open a FlutterWindow through the fixture and send it messages directly.
 * Start-up tests call runQuillamore, which returns an exit code once its message loop ends or the
 * engine fails to start. Because both records are shared, the fixture resets them before each of
 * its tests. Tests that need control over system state skip themselves, or drop those checks, when
 * the desktop is not simulated.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "flutter/dart_project.h"
#include "flutter_window.h"
#include "flutter_windows_stand_in.h"
#include "quillamore_desktop.h"
#include "run_app.h"
#include "utils.h"

namespace {

using ::testing::ElementsAreArray;

// Copies the event list as it is at the call, so a test must call it again to see events that came
// later.
std::vector<std::string> EngineEvents() {
  std::vector<std::string> events;
  for (size_t i = 0; i < QuillamoreEngineEventCount(); ++i)
    events.push_back(QuillamoreEngineEvent(i));
  return events;
}

// Events that start with `prefix`, in order.
std::vector<std::string> EventsStartingWith(const std::vector<std::string>& events,
                                            const std::string& prefix) {
  std::vector<std::string> result;
  for (const auto& event : events) {
    // A search with rfind limited to position 0 can match at the start only. The prefixes
    // "registrar:" and "register:" therefore never pick up each other's events.
    if (event.rfind(prefix, 0) == 0) result.push_back(event);
  }
  return result;
}

// Gives the first match, or null when there is none; tests use the null to show that a window is
// gone.
HWND FindTopLevel(const std::wstring& class_name) {
  for (const DesktopWindowInfo& info : DesktopTopLevelWindows()) {
    if (info.class_name == class_name) return info.hwnd;
  }
  return nullptr;
}

HWND MainWindow() { return FindTopLevel(L"QUILLAMORE_RUNNER_WINDOW"); }

// The view: the only child of the main window.
HWND ViewOf(HWND main) {
  std::vector<HWND> children = DesktopChildWindows(main);
  // No child and several children both give null, so a test that gets a handle has also shown that
  // there is exactly one child.
  return children.size() == 1 ? children[0] : nullptr;
}

// The rectangle is in screen coordinates and includes the frame. If the call fails, for instance
// on a null handle, the result stays all zero.
RECT RectOf(HWND hwnd) {
  RECT rect = {};
  GetWindowRect(hwnd, &rect);
  return rect;
}

// The failure switch is cleared on both sides of a test, so one that makes the engine fail cannot
// affect the next. The project is a member and so outlives the windows that test bodies build from
// it.
class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DesktopReset();
    QuillamoreEngineClearEvents();
    DesktopSetEnvironment("QUILLAMORE_ENGINE_FAIL", nullptr);
  }
  void TearDown() override {
    DesktopSetEnvironment("QUILLAMORE_ENGINE_FAIL", nullptr);
    DesktopReset();
  }
  // The position and size are logical pixels. At 96 DPI the outer rectangle is therefore (10, 10)
  // to (1290, 730).
  bool Open(FlutterWindow* window) {
    return window->openWindow(L"Quillamore", {10, 10}, {1280, 720});
  }
  flutter::DartProject project_{L"data"};
};

// The 72 DPI monitor is there to expose a wrong choice of monitor: its factor of 0.75 would put
// the left edge at 7 instead of 10, 12 or 15. At 144 DPI the factor is 1.5, so the left edge is 15
// and the right edge is 15 + 1920 = 1935.
TEST_F(RunnerTest, WindowIsScaledByTheDpiOfTheMonitorNearestTheOrigin) {
  // The origin (10, 10) lies on the second monitor of the first layouts; the other one has another
  // DPI. A real desktop runs only the rows of the layout it has.
  struct Row {
    std::vector<DesktopMonitor> monitors;
    RECT expected;
  } rows[] = {
      {{{{-1920, 0, 0, 1080}, false, 72}, {{0, 0, 3840, 2160}, true, 96}}, {10, 10, 1290, 730}},
      // factor 1.25: 12.5 truncates to 12
      {{{{-1920, 0, 0, 1080}, false, 72}, {{0, 0, 3840, 2160}, true, 120}}, {12, 12, 1612, 912}},
      {{{{-1920, 0, 0, 1080}, false, 72}, {{0, 0, 3840, 2160}, true, 144}}, {15, 15, 1935, 1095}},
      {DesktopLaneMonitors(), {10, 10, 1290, 730}},
  };
  int rows_run = 0;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    // A layout that the desktop cannot take is passed over; the count after the loop makes sure
    // that the test did not pass by skipping every row.
    if (!DesktopSetMonitors(row.monitors)) continue;
    ++rows_run;
    // The window is local to the loop body, so it is destroyed before the next row changes the
    // monitors.
    FlutterWindow window(project_);
    ASSERT_TRUE(Open(&window));
    RECT rect = RectOf(MainWindow());
    EXPECT_EQ(rect.left, row.expected.left) << "row " << i;
    EXPECT_EQ(rect.top, row.expected.top) << "row " << i;
    EXPECT_EQ(rect.right, row.expected.right) << "row " << i;
    EXPECT_EQ(rect.bottom, row.expected.bottom) << "row " << i;
  }
  EXPECT_GT(rows_run, 0);
}

// Eighteen registrars are looked up but thirteen registration calls are expected. The Firebase,
// Sentry and ExternalDisplay entries have a lookup without a matching "register:" event. A plugin
// added to the table needs its place in the first list, and one in the second as well if its call
// is recorded.
TEST_F(RunnerTest, RegistrationRunsTheTableInOrderBeforeTheViewIsAdopted) {
  FlutterWindow window(project_);
  ASSERT_TRUE(Open(&window));
  std::vector<std::string> events = EngineEvents();
  const std::vector<std::string> expected_lookups = {
      "registrar:AppLinksPluginCApi",
      "registrar:ConnectivityPlusWindowsPlugin",
      "registrar:FileSelectorWindows",
      "registrar:FirebaseAuthPluginCApi",
      "registrar:FirebaseCorePluginCApi",
      "registrar:FirebaseRemoteConfigPluginCApi",
      "registrar:FlutterBlePeripheralPluginCApi",
      "registrar:FlutterInappwebviewWindowsPluginCApi",
      "registrar:IrondashEngineContextPluginCApi",
      "registrar:MetronomePluginCApi",
      "registrar:PdfCombinerPluginCApi",
      "registrar:PermissionHandlerWindowsPlugin",
      "registrar:SentryFlutterPlugin",
      "registrar:SharePlusWindowsPluginCApi",
      "registrar:Sqlite3FlutterLibsPlugin",
      "registrar:SuperNativeExtensionsPluginCApi",
      "registrar:UrlLauncherWindows",
      "registrar:ExternalDisplayPlugin",
  };
  EXPECT_THAT(EventsStartingWith(events, "registrar:"), ElementsAreArray(expected_lookups));

  // Each imported library is called once, with a registrar, right after its own lookup.
  const std::vector<std::pair<std::string, std::string>> imported = {
      {"AppLinksPluginCApi", "AppLinksPluginCApiRegisterWithRegistrar"},
      {"ConnectivityPlusWindowsPlugin", "ConnectivityPlusWindowsPluginRegisterWithRegistrar"},
      {"FileSelectorWindows", "FileSelectorWindowsRegisterWithRegistrar"},
      {"FlutterBlePeripheralPluginCApi", "FlutterBlePeripheralPluginCApiRegisterWithRegistrar"},
      {"FlutterInappwebviewWindowsPluginCApi",
       "FlutterInappwebviewWindowsPluginCApiRegisterWithRegistrar"},
      {"IrondashEngineContextPluginCApi", "IrondashEngineContextPluginCApiRegisterWithRegistrar"},
      {"MetronomePluginCApi", "MetronomePluginCApiRegisterWithRegistrar"},
      {"PdfCombinerPluginCApi", "PdfCombinerPluginCApiRegisterWithRegistrar"},
      {"PermissionHandlerWindowsPlugin", "PermissionHandlerWindowsPluginRegisterWithRegistrar"},
      {"SharePlusWindowsPluginCApi", "SharePlusWindowsPluginCApiRegisterWithRegistrar"},
      {"Sqlite3FlutterLibsPlugin", "Sqlite3FlutterLibsPluginRegisterWithRegistrar"},
      {"SuperNativeExtensionsPluginCApi", "SuperNativeExtensionsPluginCApiRegisterWithRegistrar"},
      {"UrlLauncherWindows", "UrlLauncherWindowsRegisterWithRegistrar"},
  };
  std::vector<std::string> registrations = EventsStartingWith(events, "register:");
  // The exact count, together with a hit for each of the distinct names below, rules out both a
  // second call and an unexpected one.
  ASSERT_EQ(registrations.size(), imported.size());
  for (const auto& [lookup, function] : imported) {
    auto at = std::find(events.begin(), events.end(), "registrar:" + lookup);
    ASSERT_NE(at, events.end());
    // Looks at the very next event, so nothing may be recorded between a plugin's lookup and its
    // registration.
    EXPECT_EQ(*(at + 1), "register:" + function);
  }

  // The view gets the focus when it is adopted: after every registration.
  auto adopted = std::find(events.begin(), events.end(), "view-focused");
  // ExternalDisplayPlugin is the last lookup, and the recorded registrations directly follow
  // earlier ones, so this single comparison covers the whole table. Were the lookup absent, the
  // iterator would be end() and the comparison would fail.
  auto last_lookup = std::find(events.begin(), events.end(), "registrar:ExternalDisplayPlugin");
  ASSERT_NE(adopted, events.end());
  EXPECT_LT(last_lookup, adopted);
  EXPECT_EQ(GetParent(ViewOf(MainWindow())), MainWindow());
}

TEST_F(RunnerTest, ResizeAndActivationReachTheView) {
  FlutterWindow window(project_);
  ASSERT_TRUE(Open(&window));
  HWND main = MainWindow();
  HWND view = ViewOf(main);
  ASSERT_NE(view, nullptr);
  // Resizing sends WM_SIZE to the main window, whose handler moves the view. The view is measured
  // in screen coordinates, while a client rectangle starts at (0, 0). That is why sizes are
  // compared with the client's right and bottom, and the position with the client origin mapped to
  // the screen.
  MoveWindow(main, 100, 50, 800, 600, TRUE);
  RECT view_rect = RectOf(view);
  RECT client;
  GetClientRect(main, &client);
  EXPECT_EQ(view_rect.right - view_rect.left, client.right);
  EXPECT_EQ(view_rect.bottom - view_rect.top, client.bottom);
  POINT client_origin = {0, 0};
  ClientToScreen(main, &client_origin);
  EXPECT_EQ(view_rect.left, client_origin.x);
  EXPECT_EQ(view_rect.top, client_origin.y);

  // Adopting the view already gave it the focus. Taking the focus away first makes sure that the
  // activation message is what brings it back.
  SetFocus(nullptr);
  SendMessageW(main, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(GetFocus(), view);
}

TEST_F(RunnerTest, FontChangeMakesTheEngineReloadFonts) {
  FlutterWindow window(project_);
  ASSERT_TRUE(Open(&window));
  SendMessageW(MainWindow(), WM_FONTCHANGE, 0, 0);
  EXPECT_THAT(EngineEvents(), ::testing::Contains("reload-fonts"));
}

TEST_F(RunnerTest, DpiChangeMovesTheWindowToTheSuggestedRectangle) {
  FlutterWindow window(project_);
  ASSERT_TRUE(Open(&window));
  // For this message the lparam points to the rectangle to use, and the wparam carries the new DPI
  // for both axes. The rectangle is already in physical pixels, so it must be applied as it is;
  // scaling it again by 1.5 would make the width 2880 instead of 1920.
  RECT suggested = {1920, 20, 1920 + 1920, 20 + 1080};
  SendMessageW(MainWindow(), WM_DPICHANGED, MAKELPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  RECT rect = RectOf(MainWindow());
  EXPECT_EQ(rect.left, suggested.left);
  EXPECT_EQ(rect.top, suggested.top);
  EXPECT_EQ(rect.right, suggested.right);
  EXPECT_EQ(rect.bottom, suggested.bottom);
}

TEST_F(RunnerTest, ClosingPostsQuitAndReleasesTheEngineBeforeTheObjectGoes) {
  {
    FlutterWindow window(project_);
    ASSERT_TRUE(Open(&window));
    window.setQuitWhenClosed(true);
    // The default handling of WM_CLOSE destroys the window, and the resulting WM_DESTROY releases
    // the engine and posts the quit message. SendMessageW returns after all of that, so the checks
    // can follow at once.
    SendMessageW(MainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(MainWindow(), nullptr);
    EXPECT_THAT(EngineEvents(), ::testing::Contains("engine-destroyed"));
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
    // GetMessageW returns zero on WM_QUIT but still fills in the message, so it can be examined
    // after the loop. Its wParam is the exit code given to PostQuitMessage.
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 0u);
    // The class stays while the window object exists.
    WNDCLASSW probe = {};
    probe.lpfnWndProc = DefWindowProcW;
    probe.lpszClassName = L"QUILLAMORE_RUNNER_WINDOW";
    // Registering the same name is used as a probe: zero with this error shows that the class is
    // still there. The live window object keeps the count above zero, so closing its window did
    // not unregister the class.
    EXPECT_EQ(RegisterClassW(&probe), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  }
  // The last window object unregisters the class.
  EXPECT_FALSE(UnregisterClassW(L"QUILLAMORE_RUNNER_WINDOW", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

TEST_F(RunnerTest, EngineFailureFailsTheWindowWithTheEmbeddingsMessage) {
  // Set before the window opens, because the engine is started from within openWindow.
  DesktopSetEnvironment("QUILLAMORE_ENGINE_FAIL", "1");
  FlutterWindow window(project_);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Open(&window));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("Failed to create view controller."));
  // With no engine the plugin table must not be run at all, so not even the first lookup may
  // appear.
  EXPECT_THAT(EventsStartingWith(EngineEvents(), "registrar:"), ::testing::IsEmpty());

  // The window stays until the object goes; a font change then has no engine to tell.
  ASSERT_NE(MainWindow(), nullptr);
  SendMessageW(MainWindow(), WM_FONTCHANGE, 0, 0);
  EXPECT_THAT(EngineEvents(), ::testing::Not(::testing::Contains("reload-fonts")));
}

TEST_F(RunnerTest, NonClientScalingIsUsedWhereTheSystemHasIt) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << "needs the simulated desktop's system libraries";
  {
    FlutterWindow window(project_);
    ASSERT_TRUE(Open(&window));
    EXPECT_TRUE(DesktopNonClientDpiScalingEnabled(MainWindow()));
    EXPECT_EQ(DesktopModuleLoadCount(L"User32.dll"), 0);  // freed after the call
  }
  // User32.dll is loaded and searched anew for each window created, so hiding the export now
  // affects the second window alone. The first window is already gone, which leaves MainWindow a
  // single window to find.
  DesktopSetModuleExport(L"User32.dll", "EnableNonClientDpiScaling", false);
  FlutterWindow window(project_);
  ASSERT_TRUE(Open(&window));
  EXPECT_FALSE(DesktopNonClientDpiScalingEnabled(MainWindow()));
  EXPECT_EQ(DesktopModuleLoadCount(L"User32.dll"), 1);  // left loaded without the export
}

TEST_F(RunnerTest, ReopeningMakesANewWindowAndTheClassIsRegisteredAgain) {
  {
    FlutterWindow window(project_);
    ASSERT_TRUE(Open(&window));
    HWND first = MainWindow();
    // openWindow closes the window it has before creating another, so the same object can be
    // opened twice. The class stays registered in between because the object is still alive.
    ASSERT_TRUE(Open(&window));
    EXPECT_FALSE(IsWindow(first));
    EXPECT_NE(MainWindow(), nullptr);
  }
  // Destroying the first object unregistered the class and cleared the flag. Opening this one
  // succeeds only if the class is registered again.
  FlutterWindow again(project_);
  EXPECT_TRUE(Open(&again));
}

TEST_F(RunnerTest, PresenterOutlivesTheWindowAndItsMessenger) {
  const std::vector<DesktopMonitor> one = {{{0, 0, 1920, 1080}, true, 96}};
  const std::vector<DesktopMonitor> two = {one[0], {{1920, 0, 3840, 1080}, false, 96}};
  // Starts from one monitor so that adding the second is a real change, made after the window and
  // its engine are gone.
  if (!DesktopSetMonitors(one)) GTEST_SKIP() << "needs a simulated monitor change";
  {
    FlutterWindow window(project_);
    ASSERT_TRUE(Open(&window));
  }
  // The presenter lives on with the engine gone: a monitor that comes now is told to no one.
  EXPECT_TRUE(DesktopSetMonitors(two));
  EXPECT_TRUE(DesktopSetMonitors(one));
}

// What holds while the message loop of the whole start-up runs.
struct LoopObservation {
  // A value of -1 means that the helper never ran, which a count of zero would not show.
  int com_inits = -1;
  bool main_window = false;
};
// A window procedure takes no argument of the test's own, so the target is passed here. It must be
// set before the loop runs and point to an object that outlives it.
LoopObservation* loop_observation = nullptr;

LRESULT CALLBACK CloserWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_APP) return DefWindowProcW(hwnd, message, wparam, lparam);
  loop_observation->com_inits = DesktopComInitCount();
  HWND main = MainWindow();
  loop_observation->main_window = main != nullptr;
  // Posted, not sent, so that the start-up's own loop takes the close message from the queue after
  // this handler has returned.
  if (main != nullptr) PostMessageW(main, WM_CLOSE, 0, 0);
  return 0;
}

// Runs the whole start-up. A message queued before it reaches a helper window from inside the
// message loop, which notes what holds there and closes the main window as a user would.
int RunAndCloseFromTheLoop(LoopObservation* seen) {
  loop_observation = seen;
  WNDCLASSW closer_class = {};
  closer_class.lpfnWndProc = CloserWindowProc;
  closer_class.hInstance = GetModuleHandleW(nullptr);
  closer_class.lpszClassName = L"RUNNER_TEST_CLOSER";
  RegisterClassW(&closer_class);
  // A message-only window is never shown and is not among the top-level windows, so it cannot be
  // mistaken for the main window.
  HWND closer = CreateWindowExW(0, L"RUNNER_TEST_CLOSER", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  // The message waits in this thread's queue until runQuillamore starts pumping, so the helper
  // runs inside the loop without a second thread.
  PostMessageW(closer, WM_APP, 0, 0);
  int exit_code = runQuillamore();
  DestroyWindow(closer);
  return exit_code;
}

TEST_F(RunnerTest, StartUpRunsTheLoopInsideComAndHandsTheProjectToTheEngine) {
  std::vector<std::string> arguments = {"one", "two words"};
  if (DesktopIsSimulated()) {
    DesktopSetCommandLine(L"quillamore.exe one \"two words\"");
  } else {
    arguments = commandLineArguments();  // the test's own command line
  }
  // Counts are compared with the value from before the call, so COM use elsewhere in the process
  // does not upset the test.
  const int com_before = DesktopComInitCount();
  LoopObservation seen;
  EXPECT_EQ(RunAndCloseFromTheLoop(&seen), 0);
  EXPECT_TRUE(seen.main_window);
  if (DesktopIsSimulated()) {
    EXPECT_EQ(seen.com_inits, com_before + 1);
    EXPECT_EQ(DesktopComInitCount(), com_before);  // uninitialised after the loop
  }
  std::vector<std::string> expected = {"engine-assets:data\\flutter_assets",
                                       "engine-icu-data:data\\icudtl.dat",
                                       "engine-aot-library:data\\app.so", "engine-entrypoint:"};
  for (const std::string& argument : arguments) expected.push_back("engine-argument:" + argument);
  expected.push_back("engine-properties:0,0,0");
  expected.push_back("engine-destroyed");
  // Compares the complete list, so a missing, extra or reordered engine event fails. Arguments
  // must reach the engine one by one and in order: here "one", then "two words" as a single entry.
  EXPECT_EQ(EventsStartingWith(EngineEvents(), "engine-"), expected);
}

TEST_F(RunnerTest, FailedStartEndsWithOneAndLeavesComInitialised) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << "needs the simulated desktop's COM count";
  const int com_before = DesktopComInitCount();
  DesktopSetEnvironment("QUILLAMORE_ENGINE_FAIL", "1");
  testing::internal::CaptureStderr();
  EXPECT_EQ(runQuillamore(), 1);
  // Ends the capture; the text itself is not needed here.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(DesktopComInitCount(), com_before + 1);
  // Balances the initialisation that the failed start left behind, so later tests begin with the
  // earlier count.
  if (DesktopComInitCount() > com_before) CoUninitialize();
}

// The four rows cover every pairing of the two conditions; a single one, a debugger without a
// parent console, allocates a console.
TEST_F(RunnerTest, ConsoleIsOpenedOnlyWithoutAParentConsoleAndUnderADebugger) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << "needs the simulated desktop's console";
  struct Row {
    bool parent_console;
    bool debugger;
    int allocations;
  } rows[] = {
      {true, true, 0},
      {true, false, 0},
      {false, false, 0},
      {false, true, 1},
  };
  for (const Row& row : rows) {
    // Each row starts from a fresh desktop, so the settings of the row before do not carry over.
    DesktopReset();
    DesktopSetParentConsole(row.parent_console);
    DesktopSetDebuggerPresent(row.debugger);
    // The engine fails, so the start-up ends right after its console and COM steps.
    DesktopSetEnvironment("QUILLAMORE_ENGINE_FAIL", "1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(runQuillamore(), 1);
    testing::internal::GetCapturedStderr();
    CoUninitialize();  // left initialised by the failed start
    EXPECT_EQ(DesktopConsoleAllocations(), row.allocations)
        << "parent console " << row.parent_console << ", debugger " << row.debugger;
  }
}

struct CommandLineCase {
  std::wstring command_line;
  std::vector<std::string> arguments;
};

TEST(CommandLineArgumentsTest, ConvertsEveryArgumentAfterTheProgram) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << "needs the simulated desktop's command line";
  // 0xD800 is the first half of a surrogate pair. With no second half after it the text is not
  // valid UTF-16, so the conversion must give an empty string.
  const std::wstring lone = {static_cast<wchar_t>(0xD800)};
  // The expected UTF-8 word is split into two literals because a hex escape takes every hex digit
  // that follows: "\x9F" and "e" written together would be read as one escape.
  CommandLineCase cases[] = {
      // No arguments.
      {L"quillamore.exe", {}},
      // An ASCII word, a word with a non-ASCII letter, and a lone surrogate, in that order.
      {L"quillamore.exe plain Gr\u00fc\u00dfe " + lone,
       {"plain",
        "Gr\xC3\xBC\xC3\x9F"
        "e",
        ""}},
      // Quoting is undone; an empty argument keeps its place.
      {L"\"C:\\Program Files\\quillamore.exe\" \"two words\" \"\" last", {"two words", "", "last"}},
  };
  for (const CommandLineCase& c : cases) {
    DesktopSetCommandLine(c.command_line);
    EXPECT_EQ(commandLineArguments(), c.arguments);
  }
}

TEST(ToUtf8Test, NullAndInvalidTextGiveEmptyStrings) {
  EXPECT_EQ(toUtf8(nullptr), "");
  EXPECT_EQ(toUtf8(L""), "");
  // The two halves in the right order form one character of four UTF-8 bytes. The same halves
  // reversed are two lone surrogates, so the whole text is rejected, not just a part of it.
  const wchar_t pair[] = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00), 0};
  EXPECT_EQ(toUtf8(pair), "\xF0\x9F\x98\x80");
  const wchar_t reversed[] = {static_cast<wchar_t>(0xDE00), static_cast<wchar_t>(0xD83D), 0};
  EXPECT_EQ(toUtf8(reversed), "");
}

}  // namespace
