/*
 * Tests the external display plugin from the outside: method calls are encoded with the standard
 * codec, delivered on its channel through a test engine, and the reply bytes compared with an
 * expected envelope. Effects on the desktop are checked by finding the presentation window,
 * reading its text and pixels, and listing the messages sent back. The fixture owns the engine,
 * and the monitors are set before registration. Tests that depend on changing monitors or on
 * recorded text skip or shorten themselves on a real desktop.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "external_display/external_display_plugin.h"
#include "flutter/encodable_value.h"
#include "flutter/method_call.h"
#include "flutter/method_result.h"
#include "flutter/standard_method_codec.h"
#include "quillamore_desktop.h"
#include "test_engine.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using Bytes = std::vector<uint8_t>;

constexpr char kChannel[] = "com.velthorne/external_display";

const flutter::StandardMethodCodec& Codec() { return flutter::StandardMethodCodec::GetInstance(); }

// The external monitor's 144 DPI gives a scale of 144 / 96 = 1.5, which tells a working DPI lookup
// from the fallback of 1.
const std::vector<DesktopMonitor> kTwoMonitors = {{{0, 0, 1920, 1080}, true, 96},
                                                  {{1920, 0, 3840, 1080}, false, 144}};
const std::vector<DesktopMonitor> kOneMonitor = {{{0, 0, 1920, 1080}, true, 96}};
constexpr char kNeedsSimulation[] = "needs the simulated desktop";

// Looks the window up by class name among the top-level windows, so the tests need nothing from
// the plugin's own state. Null means that no slide or logo window exists.
HWND PresentationWindow() {
  for (const DesktopWindowInfo& info : DesktopTopLevelWindows()) {
    if (info.class_name == L"VELTHORNE_EXTERNAL_DISPLAY") return info.hwnd;
  }
  return nullptr;
}

class ExternalDisplayPluginTest : public ::testing::Test {
 protected:
  // Registers on a desktop with these monitors; false when the desktop cannot have them.
  bool Register(const std::vector<DesktopMonitor>& monitors) {
    DesktopReset();
    if (!DesktopSetMonitors(monitors)) return false;
    StartEngine();
    // Registration comes after the monitors are set, so an external one counts as present from the
    // start and causes no connection event.
    registerExternalDisplay(engine_->Registrar("ExternalDisplayPlugin"));
    return true;
  }
  // An engine on the desktop as it is now (a reset destroys every window, the engine's too),
  // noting for every message the presenter sends whether the presentation window still existed.
  void StartEngine() {
    // Destroys the old engine before the new one is built; the assignment alone would build the
    // new one first and have both alive for a moment.
    engine_.reset();
    engine_ = std::make_unique<engine_testing::TestEngine>();
    engine_->ObserveSends(
        [this](const std::string&) { window_at_send_.push_back(PresentationWindow() != nullptr); });
  }
  // Registers with two monitors, the second one external: kTwoMonitors where the desktop can be
  // set up, the Windows lane's monitors on a real one. Returns the external monitor.
  DesktopMonitor RegisterWithTwoMonitors() {
    if (Register(kTwoMonitors)) return kTwoMonitors[1];
    EXPECT_TRUE(Register(DesktopLaneMonitors())) << "the desktop lacks the lane's monitors";
    return DesktopLaneMonitors()[1];
  }
  void TearDown() override {
    // Members are destroyed in reverse order, so window_at_send_ would go before engine_. Ending
    // the engine here keeps the vector alive for any message sent while the engine shuts down.
    engine_.reset();
    DesktopReset();
  }

  // Calls a method and returns its reply.
  Bytes Call(const std::string& method, EncodableValue arguments = EncodableValue()) {
    auto message = Codec().EncodeMethodCall(
        flutter::MethodCall<>(method, std::make_unique<EncodableValue>(std::move(arguments))));
    size_t before = engine_->replies().size();
    engine_->Deliver(kChannel, *message);
    std::vector<Bytes> replies = engine_->replies();
    EXPECT_EQ(replies.size(), before + 1) << method << " is answered at once";
    // Empty bytes are also what an unimplemented method replies, so only the count check above
    // tells a missing reply from that one.
    return replies.size() > before ? replies.back() : Bytes{};
  }
  // Comparing encoded bytes makes the value's type count as well: the integer 1 does not pass for
  // true.
  static Bytes Success(const EncodableValue& value) {
    return *Codec().EncodeSuccessEnvelope(&value);
  }

  // Returns the method names in the order sent. The engine's record is not cleared between calls,
  // so later checks in a test see the earlier events too.
  std::vector<std::string> EventsSent() {
    std::vector<std::string> names;
    for (const auto& [channel, bytes] : engine_->sent()) {
      names.push_back(Codec().DecodeMethodCall(bytes.data(), bytes.size())->method_name());
    }
    return names;
  }
  std::vector<std::wstring> SlideText() {
    HWND window = PresentationWindow();
    if (window == nullptr) return {};
    // Sends a pending WM_PAINT at once, so that the runs read below belong to the latest slide.
    UpdateWindow(window);
    std::vector<std::wstring> lines;
    // Widens the text byte by byte, which suits the ASCII lines these tests use.
    for (const auto& run : DesktopTextRuns(window))
      lines.emplace_back(run.text.begin(), run.text.end());
    return lines;
  }

  std::unique_ptr<engine_testing::TestEngine> engine_;
  std::vector<bool> window_at_send_;
};

TEST_F(ExternalDisplayPluginTest, OneMonitorAnswersFalseNullAndShowsNothing) {
  if (!Register(kOneMonitor)) GTEST_SKIP() << kNeedsSimulation;
  EXPECT_EQ(Call("isExternalDisplayConnected"), Success(EncodableValue(false)));
  EXPECT_EQ(Call("getExternalDisplayInfo"), Success(EncodableValue()));
  EncodableMap slide = {
      {EncodableValue("lines"), EncodableValue(EncodableList{EncodableValue("a")})}};
  // True means that the call was accepted, not that something is on the screen: without an
  // external monitor the slide and the logo both succeed and open no window.
  EXPECT_EQ(Call("showPresentationSlide", EncodableValue(slide)), Success(EncodableValue(true)));
  EXPECT_EQ(Call("showLogo"), Success(EncodableValue(true)));
  EXPECT_EQ(PresentationWindow(), nullptr);
}

TEST_F(ExternalDisplayPluginTest, SlideArgumentsAreCheckedAndReadLeniently) {
  RegisterWithTwoMonitors();
  const Bytes invalid = *Codec().EncodeErrorEnvelope("INVALID_ARGS", "Lines array required");
  // Three ways to lack the lines: arguments that are no map, a map without the key, and a key
  // whose value is no list. They share one error, and none of them may open a window.
  EXPECT_EQ(Call("showPresentationSlide", EncodableValue(EncodableList{})), invalid);
  EXPECT_EQ(Call("showPresentationSlide", EncodableValue(EncodableMap{})), invalid);
  EXPECT_EQ(Call("showPresentationSlide",
                 EncodableValue(EncodableMap{{EncodableValue("lines"), EncodableValue("a")}})),
            invalid);
  EXPECT_EQ(PresentationWindow(), nullptr);

  // Wrong types inside a valid call are tolerated: the 5 is dropped from the lines, and the
  // integer 0 for darkBackground is not read as false, so the default dark background stays.
  EncodableMap lenient = {
      {EncodableValue("lines"),
       EncodableValue(EncodableList{EncodableValue("a"), EncodableValue(5), EncodableValue("b")})},
      {EncodableValue("textAlign"), EncodableValue(3)},
      {EncodableValue("darkBackground"), EncodableValue(0)},
  };
  EXPECT_EQ(Call("showPresentationSlide", EncodableValue(lenient)), Success(EncodableValue(true)));
  if (DesktopIsSimulated()) {
    EXPECT_EQ(SlideText(), (std::vector<std::wstring>{L"A", L"B"}));
  }
  ASSERT_NE(PresentationWindow(), nullptr);
  UpdateWindow(PresentationWindow());
  EXPECT_EQ(DesktopWindowPixel(PresentationWindow(), 0, 0), RGB(0, 0, 0));  // dark after all

  // An empty list is still a list, so it succeeds where a missing one is an error.
  EncodableMap empty = {{EncodableValue("lines"), EncodableValue(EncodableList{})}};
  EXPECT_EQ(Call("showPresentationSlide", EncodableValue(empty)), Success(EncodableValue(true)));
}

TEST_F(ExternalDisplayPluginTest, DisplayInfoIsTheExternalMonitorsSizeAndScale) {
  DesktopMonitor external = RegisterWithTwoMonitors();
  // The codec encodes integers and doubles differently, so the sizes must be doubles to match. For
  // kTwoMonitors this is width 3840 - 1920 = 1920.0, height 1080.0 and scale 1.5.
  EncodableMap expected = {
      {EncodableValue("width"), EncodableValue(double(external.rect.right - external.rect.left))},
      {EncodableValue("height"), EncodableValue(double(external.rect.bottom - external.rect.top))},
      {EncodableValue("scale"), EncodableValue(external.dpi / 96.0)}};
  EXPECT_EQ(Call("getExternalDisplayInfo"), Success(EncodableValue(expected)));
  if (!DesktopIsSimulated()) return;
  // Without Shcore.dll's function the scale is 1 (kTwoMonitors' external one has 144 DPI).
  DesktopSetModuleExport(L"Shcore.dll", "GetDpiForMonitor", false);
  expected[EncodableValue("scale")] = EncodableValue(1.0);
  EXPECT_EQ(Call("getExternalDisplayInfo"), Success(EncodableValue(expected)));
  EXPECT_EQ(DesktopModuleLoadCount(L"Shcore.dll"), 0);  // freed after each lookup
  // The lookup that finds the function is a separate path from the failed one, and it has to
  // release the module as well.
  DesktopSetModuleExport(L"Shcore.dll", "GetDpiForMonitor", true);
  Call("getExternalDisplayInfo");
  EXPECT_EQ(DesktopModuleLoadCount(L"Shcore.dll"), 0);
}

TEST_F(ExternalDisplayPluginTest, TextAlignThatIsNoStringCentresTheLines) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kNeedsSimulation;
  RegisterWithTwoMonitors();
  // Shows the same two lines with the given alignment, or without the key for null, and returns
  // the top and height of the first line; -1 for both when nothing was drawn.
  auto firstLineTop = [&](const EncodableValue* align) {
    // The long line bounds the size by the width, so the two lines leave room above and below.
    EncodableMap slide = {
        {EncodableValue("lines"),
         EncodableValue(EncodableList{EncodableValue("a"),
                                      EncodableValue("a line as wide as the screen allows")})}};
    if (align != nullptr) slide[EncodableValue("textAlign")] = *align;
    Call("showPresentationSlide", EncodableValue(slide));
    HWND window = PresentationWindow();
    UpdateWindow(window);
    auto runs = DesktopTextRuns(window);
    EXPECT_EQ(runs.size(), 2u);
    return runs.empty()
               ? std::pair<LONG, LONG>{-1, -1}
               : std::pair<LONG, LONG>{runs[0].rect.top, runs[0].rect.bottom - runs[0].rect.top};
  };
  const EncodableValue top("top");
  // Measures the line height once. The text and the window stay the same in the later calls, so
  // the height holds for the centred slides too.
  auto [top_y, line_height] = firstLineTop(&top);
  EXPECT_EQ(top_y, 60);
  // 1080 high: 960 available, two lines centred in it below the 60 margin.
  const LONG centred = (960 - 2 * line_height) / 2 + 60;
  // Makes sure that centred and top positions lie clearly apart; otherwise the checks below could
  // pass for a slide aligned to the top.
  ASSERT_GT(centred, 60 + 100);
  const EncodableValue not_strings[] = {EncodableValue(3), EncodableValue(true),
                                        EncodableValue(EncodableList{EncodableValue("top")}),
                                        EncodableValue()};
  for (const EncodableValue& align : not_strings) {
    EXPECT_EQ(firstLineTop(&align).first, centred);
  }
  EXPECT_EQ(firstLineTop(nullptr).first, centred);
}

TEST_F(ExternalDisplayPluginTest, WithoutTheDisplayListenerThePresenterStillWorks) {
  DesktopReset();
  // A class of the listener's name whose windows refuse to be created.
  WNDCLASSW refusing = {};
  // Returning FALSE for WM_NCCREATE makes CreateWindowExW fail with a null handle, which is the
  // failure the plugin has to survive.
  refusing.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    return message == WM_NCCREATE ? FALSE : DefWindowProcW(hwnd, message, wparam, lparam);
  };
  refusing.hInstance = GetModuleHandleW(nullptr);
  refusing.lpszClassName = L"VELTHORNE_DISPLAY_LISTENER";
  // RegisterClassW fails for a name that is already registered in the process, so a leftover class
  // has to go first.
  UnregisterClassW(refusing.lpszClassName, refusing.hInstance);  // an earlier test's, if any
  ASSERT_NE(RegisterClassW(&refusing), 0);
  std::vector<DesktopMonitor> monitors = kTwoMonitors;
  if (!DesktopSetMonitors(monitors)) monitors = DesktopLaneMonitors();
  ASSERT_TRUE(DesktopSetMonitors(monitors));
  // Follows the steps of Register by hand, so that the capture covers the registration alone and
  // not the engine's start.
  StartEngine();
  testing::internal::CaptureStderr();
  registerExternalDisplay(engine_->Registrar("ExternalDisplayPlugin"));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("display listener window could not be created"));
  // Windows keeps a class until the process ends: later tests in this process get the real
  // listener again.
  UnregisterClassW(refusing.lpszClassName, refusing.hInstance);

  EXPECT_EQ(Call("isExternalDisplayConnected"), Success(EncodableValue(true)));
  EncodableMap slide = {
      {EncodableValue("lines"), EncodableValue(EncodableList{EncodableValue("a")})}};
  EXPECT_EQ(Call("showPresentationSlide", EncodableValue(slide)), Success(EncodableValue(true)));
  EXPECT_NE(PresentationWindow(), nullptr);
  if (!DesktopIsSimulated()) return;
  // Only the hot-plug events are lost.
  DesktopSetMonitors(kOneMonitor);
  // With a working listener this change would send onExternalDisplayDisconnected, as
  // HotPlugSendsOneEventEachWay shows.
  EXPECT_TRUE(EventsSent().empty());
}

TEST_F(ExternalDisplayPluginTest, UnknownMethodsAndOtherLetterCaseAreNotImplemented) {
  RegisterWithTwoMonitors();
  // Empty bytes stand for "not implemented". Method names match by exact case, so ShowLogo is as
  // unknown as launchRockets and opens no window.
  EXPECT_EQ(Call("launchRockets"), Bytes{});
  EXPECT_EQ(Call("ShowLogo"), Bytes{});
  EXPECT_EQ(PresentationWindow(), nullptr);
}

TEST_F(ExternalDisplayPluginTest, LogoAndDismiss) {
  RegisterWithTwoMonitors();
  EXPECT_EQ(Call("showLogo"), Success(EncodableValue(true)));
  ASSERT_NE(PresentationWindow(), nullptr);
  if (DesktopIsSimulated()) {
    // The logo is a single run that keeps its letter case, unlike slide lines, which are
    // upper-cased.
    EXPECT_EQ(SlideText(), std::vector<std::wstring>{L"Quillamore"});
  }
  EXPECT_EQ(Call("dismissExternalDisplay"), Success(EncodableValue(true)));
  EXPECT_EQ(PresentationWindow(), nullptr);
}

TEST_F(ExternalDisplayPluginTest, HotPlugSendsOneEventEachWay) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kNeedsSimulation;
  Register(kTwoMonitors);  // present at start: no event
  EXPECT_EQ(Call("isExternalDisplayConnected"), Success(EncodableValue(true)));
  EncodableMap slide = {
      {EncodableValue("lines"), EncodableValue(EncodableList{EncodableValue("a")})}};
  Call("showPresentationSlide", EncodableValue(slide));
  ASSERT_NE(PresentationWindow(), nullptr);

  // The results are checked right after the call, so the plugin must have handled the change by
  // the time it returns.
  DesktopSetMonitors(kOneMonitor);
  EXPECT_EQ(PresentationWindow(), nullptr);
  EXPECT_EQ(EventsSent(), std::vector<std::string>{"onExternalDisplayDisconnected"});
  EXPECT_EQ(window_at_send_, std::vector<bool>{false});  // told after the dismissal

  DesktopSetMonitors(kTwoMonitors);
  // The first event is still in the record, so the list shows that reconnecting added exactly one
  // more.
  EXPECT_EQ(EventsSent(), (std::vector<std::string>{"onExternalDisplayDisconnected",
                                                    "onExternalDisplayConnected"}));
  EXPECT_EQ(PresentationWindow(), nullptr);  // the old slide does not come back

  // A new resolution is no event, and the window keeps its size until dismissed.
  Call("showPresentationSlide", EncodableValue(slide));
  DesktopSetMonitors({kTwoMonitors[0], {{1920, 0, 1920 + 1280, 720}, false, 96}});
  EXPECT_EQ(EventsSent().size(), 2u);
  RECT rect;
  GetWindowRect(PresentationWindow(), &rect);
  // The monitor now ends at 1920 + 1280 = 3200, so a right edge of 3840 shows that the window was
  // not resized.
  EXPECT_EQ(rect.right, 3840);
}

}  // namespace
