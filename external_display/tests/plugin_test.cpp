#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "external_display/external_display_plugin.h"
#include "fake_messenger.h"
#include "flutter/standard_method_codec.h"
#include "quillamore_desktop.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using Bytes = std::vector<uint8_t>;

constexpr char kChannel[] = "com.velthorne/external_display";

const flutter::StandardMethodCodec& Codec() { return flutter::StandardMethodCodec::GetInstance(); }

const std::vector<DesktopMonitor> kTwoMonitors = {{{0, 0, 1920, 1080}, true, 96},
                                                  {{1920, 0, 3840, 1080}, false, 144}};
const std::vector<DesktopMonitor> kOneMonitor = {{{0, 0, 1920, 1080}, true, 96}};
constexpr char kNeedsSimulation[] = "needs the simulated desktop";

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
    registerExternalDisplayOn(&messenger_);
    return true;
  }
  // Registers with two monitors, the second one external: kTwoMonitors where the desktop can be
  // set up, the Windows lane's monitors on a real one. Returns the external monitor.
  DesktopMonitor RegisterWithTwoMonitors() {
    if (Register(kTwoMonitors)) return kTwoMonitors[1];
    EXPECT_TRUE(Register(DesktopLaneMonitors())) << "the desktop lacks the lane's monitors";
    return DesktopLaneMonitors()[1];
  }
  void TearDown() override { DesktopReset(); }

  // Calls a method and returns the decoded reply envelope's value, or the error code.
  Bytes Call(const std::string& method, EncodableValue arguments = EncodableValue()) {
    auto message = Codec().EncodeMethodCall(
        flutter::MethodCall(method, std::make_unique<EncodableValue>(std::move(arguments))));
    messenger_.Deliver(kChannel, *message);
    return messenger_.replies().back();
  }
  static Bytes Success(const EncodableValue& value) { return *Codec().EncodeSuccessEnvelope(&value); }

  std::vector<std::string> EventsSent() {
    std::vector<std::string> names;
    for (const auto& [channel, bytes] : messenger_.sent()) {
      names.push_back(Codec().DecodeMethodCall(bytes.data(), bytes.size())->method_name());
    }
    return names;
  }
  std::vector<std::wstring> SlideText() {
    HWND window = PresentationWindow();
    if (window == nullptr) return {};
    UpdateWindow(window);
    std::vector<std::wstring> lines;
    for (const auto& run : DesktopTextRuns(window)) lines.emplace_back(run.text.begin(), run.text.end());
    return lines;
  }

  flutter_test::FakeMessenger messenger_;
};

TEST_F(ExternalDisplayPluginTest, OneMonitorAnswersFalseNullAndShowsNothing) {
  if (!Register(kOneMonitor)) GTEST_SKIP() << kNeedsSimulation;
  EXPECT_EQ(Call("isExternalDisplayConnected"), Success(EncodableValue(false)));
  EXPECT_EQ(Call("getExternalDisplayInfo"), Success(EncodableValue()));
  EncodableMap slide = {{EncodableValue("lines"), EncodableValue(EncodableList{EncodableValue("a")})}};
  EXPECT_EQ(Call("showPresentationSlide", EncodableValue(slide)), Success(EncodableValue(true)));
  EXPECT_EQ(Call("showLogo"), Success(EncodableValue(true)));
  EXPECT_EQ(PresentationWindow(), nullptr);
}

TEST_F(ExternalDisplayPluginTest, SlideArgumentsAreCheckedAndReadLeniently) {
  RegisterWithTwoMonitors();
  const Bytes invalid = *Codec().EncodeErrorEnvelope("INVALID_ARGS", "Lines array required");
  EXPECT_EQ(Call("showPresentationSlide", EncodableValue(EncodableList{})), invalid);
  EXPECT_EQ(Call("showPresentationSlide", EncodableValue(EncodableMap{})), invalid);
  EXPECT_EQ(Call("showPresentationSlide",
                 EncodableValue(EncodableMap{{EncodableValue("lines"), EncodableValue("a")}})),
            invalid);
  EXPECT_EQ(PresentationWindow(), nullptr);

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

  EncodableMap empty = {{EncodableValue("lines"), EncodableValue(EncodableList{})}};
  EXPECT_EQ(Call("showPresentationSlide", EncodableValue(empty)), Success(EncodableValue(true)));
}

TEST_F(ExternalDisplayPluginTest, DisplayInfoIsTheExternalMonitorsSizeAndScale) {
  DesktopMonitor external = RegisterWithTwoMonitors();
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
}

TEST_F(ExternalDisplayPluginTest, UnknownMethodsAndOtherLetterCaseAreNotImplemented) {
  RegisterWithTwoMonitors();
  EXPECT_EQ(Call("launchRockets"), Bytes{});
  EXPECT_EQ(Call("ShowLogo"), Bytes{});
  EXPECT_EQ(PresentationWindow(), nullptr);
}

TEST_F(ExternalDisplayPluginTest, LogoAndDismiss) {
  RegisterWithTwoMonitors();
  EXPECT_EQ(Call("showLogo"), Success(EncodableValue(true)));
  ASSERT_NE(PresentationWindow(), nullptr);
  if (DesktopIsSimulated()) {
    EXPECT_EQ(SlideText(), std::vector<std::wstring>{L"Quillamore"});
  }
  EXPECT_EQ(Call("dismissExternalDisplay"), Success(EncodableValue(true)));
  EXPECT_EQ(PresentationWindow(), nullptr);
}

TEST_F(ExternalDisplayPluginTest, HotPlugSendsOneEventEachWay) {
  if (!DesktopIsSimulated()) GTEST_SKIP() << kNeedsSimulation;
  Register(kTwoMonitors);  // present at start: no event
  EXPECT_EQ(Call("isExternalDisplayConnected"), Success(EncodableValue(true)));
  EncodableMap slide = {{EncodableValue("lines"), EncodableValue(EncodableList{EncodableValue("a")})}};
  Call("showPresentationSlide", EncodableValue(slide));
  ASSERT_NE(PresentationWindow(), nullptr);

  DesktopSetMonitors(kOneMonitor);
  EXPECT_EQ(PresentationWindow(), nullptr);
  EXPECT_EQ(EventsSent(), std::vector<std::string>{"onExternalDisplayDisconnected"});

  DesktopSetMonitors(kTwoMonitors);
  EXPECT_EQ(EventsSent(), (std::vector<std::string>{"onExternalDisplayDisconnected",
                                                     "onExternalDisplayConnected"}));
  EXPECT_EQ(PresentationWindow(), nullptr);  // the old slide does not come back

  // A new resolution is no event, and the window keeps its size until dismissed.
  Call("showPresentationSlide", EncodableValue(slide));
  DesktopSetMonitors({kTwoMonitors[0], {{1920, 0, 1920 + 1280, 720}, false, 96}});
  EXPECT_EQ(EventsSent().size(), 2u);
  RECT rect;
  GetWindowRect(PresentationWindow(), &rect);
  EXPECT_EQ(rect.right, 3840);
}

}  // namespace
