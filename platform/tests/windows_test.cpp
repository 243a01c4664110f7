/*
 * Checks window classes, creation and destruction, parentage, focus, message order across threads,
 * module loading and COM initialisation against Win32 behaviour. The WindowsTest fixture registers
 * a class whose procedure appends each message to the running test's log through a global pointer,
 * and tests then inspect that log or pump the queue themselves. The procedure relies on globals
 * because messages reach it before a window could carry data of its own. Window procedures run on
 * the thread that created the window, so the log needs no lock even when another thread sends. The
 * module and COM tests use no window.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>
#include <vector>

#include "quillamore_desktop.h"

namespace {

// Records the messages a window receives and answers them with default processing. WM_USER + 9 is
// answered 42, after noting the thread that handles it and posting WM_USER + 10, which tells the
// message loop that it was handled.
std::vector<UINT>* g_log = nullptr;
// Overwritten by each WM_NCCREATE, so it holds the parameter of the window created last.
LPVOID g_create_param = nullptr;
DWORD g_handled_on = 0;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_log) g_log->push_back(message);
  if (message == WM_USER + 9) {
    g_handled_on = GetCurrentThreadId();
    // GetMessageW runs sent messages without returning, so without this post the waiting test
    // would block.
    PostMessageW(hwnd, WM_USER + 10, 0, 0);
    return 42;
  }
  // The pointer is the last argument of CreateWindowExW. The message still goes on to default
  // processing, since answering 0 here would cancel the creation.
  if (message == WM_NCCREATE) {
    g_create_param = reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DesktopReset();
    g_log = &log_;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = L"TEST_CLASS";
    ASSERT_NE(RegisterClassW(&wc), 0);
  }
  // Destroying the windows still logs into log_, so g_log is cleared last, before the fixture and
  // its vector go away.
  void TearDown() override {
    DesktopReset();
    UnregisterClassW(L"TEST_CLASS", nullptr);
    g_log = nullptr;
  }
  // A top-level window covers x 10 to 310 and y 20 to 220 on the screen; for a child the position
  // is relative to the parent's client area. Failure comes back as null, with the reason in
  // GetLastError.
  HWND Create(DWORD style, HWND parent = nullptr, LPVOID param = nullptr) {
    return CreateWindowExW(0, L"TEST_CLASS", L"title", style, 10, 20, 300, 200, parent, nullptr,
                           GetModuleHandleW(nullptr), param);
  }
  std::vector<UINT> log_;
};

TEST_F(WindowsTest, CreationAsksForSizeLimitsBeforeNonClientCreateWithTheParameter) {
  int marker = 0;
  HWND hwnd = Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, &marker);
  ASSERT_NE(hwnd, nullptr);
  // An overlapped window hears WM_GETMINMAXINFO before WM_NCCREATE, so before a window procedure
  // could have stored its user data.
  ASSERT_GE(log_.size(), 4u);
  EXPECT_EQ(log_[0], static_cast<UINT>(WM_GETMINMAXINFO));
  EXPECT_EQ(log_[1], static_cast<UINT>(WM_NCCREATE));
  EXPECT_EQ(log_[2], static_cast<UINT>(WM_NCCALCSIZE));
  EXPECT_EQ(log_[3], static_cast<UINT>(WM_CREATE));
  EXPECT_EQ(g_create_param, &marker);
  EXPECT_THAT(log_, ::testing::Contains(static_cast<UINT>(WM_ACTIVATE)));
  EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(WindowsTest, ClassWithWindowsCannotBeUnregisteredAndNamesIgnoreCase) {
  HWND hwnd = Create(0);
  EXPECT_FALSE(UnregisterClassW(L"test_class", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  WNDCLASSW again = {};
  again.lpfnWndProc = RecordingProc;
  again.lpszClassName = L"Test_Class";
  EXPECT_EQ(RegisterClassW(&again), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  // This was the class's last window, so the class can now be removed. TearDown's own
  // UnregisterClassW then finds nothing, and its result is ignored.
  DestroyWindow(hwnd);
  EXPECT_TRUE(UnregisterClassW(L"test_class", nullptr));
  EXPECT_EQ(
      CreateWindowExW(0, L"TEST_CLASS", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
      nullptr);
}

TEST_F(WindowsTest, DestroyReachesChildrenAndInvalidatesHandles) {
  HWND parent = Create(WS_VISIBLE);
  HWND child = Create(WS_CHILD | WS_VISIBLE, parent);
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_EQ(GetAncestor(child, GA_ROOT), parent);
  // Drops the creation messages so that the checks below see the destruction alone.
  log_.clear();
  EXPECT_TRUE(DestroyWindow(parent));
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  // One WM_DESTROY for the parent and one for the child. The parent's WM_NCDESTROY comes after the
  // child is gone, so it closes the log.
  EXPECT_EQ(std::count(log_.begin(), log_.end(), static_cast<UINT>(WM_DESTROY)), 2);
  EXPECT_EQ(log_.back(), static_cast<UINT>(WM_NCDESTROY));
}

TEST_F(WindowsTest, ChildRectanglesFollowTheParent) {
  // A pop-up window has no frame, so its client area is the whole window on any desktop.
  HWND parent = Create(WS_POPUP | WS_VISIBLE);
  // A child window needs a parent from the start.
  EXPECT_EQ(Create(WS_CHILD, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
  // The child starts under another pop-up, so the position checked below must come from the parent
  // given by SetParent.
  HWND child = Create(WS_CHILD, Create(WS_POPUP));
  SetParent(child, parent);
  MoveWindow(child, 0, 0, 50, 40, TRUE);
  RECT rect;
  GetWindowRect(child, &rect);
  // The parent's client area starts at screen (10, 20), so a child at (0, 0) that is 50 wide spans
  // x 10 to 60.
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 20);
  EXPECT_EQ(rect.right, 60);
  GetClientRect(parent, &rect);
  EXPECT_EQ(rect.right, 300);
  EXPECT_EQ(rect.bottom, 200);
}

TEST_F(WindowsTest, UserDataAndFocus) {
  HWND a = Create(WS_VISIBLE);
  HWND b = Create(WS_CHILD | WS_VISIBLE, a);
  SetWindowLongPtrW(a, GWLP_USERDATA, 1234);
  EXPECT_EQ(GetWindowLongPtrW(a, GWLP_USERDATA), 1234);
  // Showing the first window may already have logged a WM_SETFOCUS, which would satisfy the check
  // without the call below.
  log_.clear();
  SetFocus(b);
  EXPECT_EQ(GetFocus(), b);
  EXPECT_THAT(log_, ::testing::Contains(static_cast<UINT>(WM_SETFOCUS)));
}

TEST_F(WindowsTest, PostedMessagesComeInOrderThenQuit) {
  // Style 0 leaves the window hidden, so no WM_PAINT mixes with the posted messages.
  HWND hwnd = Create(0);
  PostMessageW(hwnd, WM_USER + 1, 0, 0);
  PostMessageW(hwnd, WM_USER + 2, 0, 0);
  // The quit request is held back until the posted messages are taken; GetMessageW then returns
  // FALSE with the exit code in wParam.
  PostQuitMessage(7);
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
  EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(WindowsTest, MessageFromAnotherThreadWakesTheLoopAndRunsOnTheOwner) {
  HWND hwnd = Create(0);
  // The post may land before or during the wait in GetMessageW; the test holds either way.
  std::thread poster([hwnd] { PostMessageW(hwnd, WM_USER + 5, 0, 0); });
  MSG msg;
  EXPECT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 5));
  poster.join();

  LRESULT answer = -1;
  // SendMessageW blocks this thread until the owner has answered, so joining it before the owner
  // pumps messages would deadlock.
  std::thread sender([&] { answer = SendMessageW(hwnd, WM_USER + 9, 0, 0); });
  // The sent message is handled inside this thread's GetMessageW, which then returns the post
  // made by the handler.
  EXPECT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 10));
  sender.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(g_handled_on, GetCurrentThreadId());
}

TEST_F(WindowsTest, CloseMessageDestroysThroughDefaultProcessing) {
  HWND hwnd = Create(WS_VISIBLE);
  // Default processing of WM_CLOSE calls DestroyWindow, and SendMessageW returns after that, so
  // the handle is already invalid on the next line.
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST(ModulesTest, ExportsCanBeRemovedAndLoadsAreCounted) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << "needs the simulated desktop's system libraries";
  DesktopReset();
  HMODULE user32 = LoadLibraryW(L"User32.dll");
  ASSERT_NE(user32, nullptr);
  EXPECT_NE(GetProcAddress(user32, "EnableNonClientDpiScaling"), nullptr);
  // The handle stays loaded; just the lookup of this one name changes. The differing case of the
  // module names also shows that they match regardless of case.
  DesktopSetModuleExport(L"user32.dll", "EnableNonClientDpiScaling", false);
  EXPECT_EQ(GetProcAddress(user32, "EnableNonClientDpiScaling"), nullptr);
  // GetProcAddress does not affect the count: one load makes it 1 and one free returns it to 0.
  EXPECT_EQ(DesktopModuleLoadCount(L"User32.dll"), 1);
  FreeLibrary(user32);
  EXPECT_EQ(DesktopModuleLoadCount(L"User32.dll"), 0);
  EXPECT_EQ(LoadLibraryW(L"missing.dll"), nullptr);
  DesktopReset();
}

TEST(ComTest, SecondInitialisationAnswersFalseAndOtherModeIsRefused) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  // S_OK and S_FALSE each need a matching CoUninitialize, while the refused call needs none: three
  // calls, two releases.
  CoUninitialize();
  CoUninitialize();
  if (DesktopIsSimulated()) {
    EXPECT_EQ(DesktopComInitCount(), 0);
  }
}

}  // namespace
