// The client wrapper over the engine stand-in: registrars, their wrappers and shared messengers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "flutter/flutter_view_controller.h"
#include "flutter/plugin_registrar_windows.h"
#include "quillamore_desktop.h"

namespace {

using flutter::PluginRegistrarManager;
using flutter::PluginRegistrarWindows;

// Sets a flag when its registrar destroys it.
class FlagPlugin : public flutter::Plugin {
 public:
  explicit FlagPlugin(bool* destroyed) : destroyed_(destroyed) {}
  ~FlagPlugin() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

const flutter::EngineProject kProject(L"data");

TEST(PluginRegistrarManagerTest, WrappersAreMadeOnceAndDroppedWhenTheEngineGoes) {
  bool plugin_destroyed = false;
  auto controller = std::make_unique<flutter::FlutterViewController>(100, 100, kProject);
  ASSERT_NE(controller->engine(), nullptr);
  FlutterDesktopPluginRegistrarRef handle = controller->engine()->GetRegistrarForPlugin("Flag");
  ASSERT_NE(handle, nullptr);
  PluginRegistrarWindows* wrapper =
      PluginRegistrarManager::GetInstance()->GetRegistrar<PluginRegistrarWindows>(handle);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(PluginRegistrarManager::GetInstance()->GetRegistrar<PluginRegistrarWindows>(handle),
            wrapper);
  wrapper->AddPlugin(std::make_unique<FlagPlugin>(&plugin_destroyed));
  EXPECT_FALSE(plugin_destroyed);
  controller.reset();
  EXPECT_TRUE(plugin_destroyed);
}

TEST(PluginRegistrarManagerTest, SharedMessengerOutlivesItsRegistrar) {
  std::shared_ptr<flutter::BinaryMessenger> shared;
  {
    flutter::FlutterViewController controller(100, 100, kProject);
    ASSERT_NE(controller.engine(), nullptr);
    PluginRegistrarWindows* wrapper =
        PluginRegistrarManager::GetInstance()->GetRegistrar<PluginRegistrarWindows>(
            controller.engine()->GetRegistrarForPlugin("Keeper"));
    shared = wrapper->messenger()->Share();
  }
  // Engine, registrar and wrapper are gone: the message is dropped.
  const uint8_t message[] = {0};
  bool answered = false;
  shared->Send("test/late", message, sizeof(message),
               [&](const uint8_t*, size_t) { answered = true; });
  shared.reset();
  EXPECT_FALSE(answered);
}

// What the Auth plug-in does with its event messenger: a shared messenger holding handlers is
// replaced by one of the next engine after its own engine went. Its counted reference keeps the
// gone engine's messenger valid until it has removed its handlers (AddressSanitizer would show a
// use of a released one).
TEST(PluginRegistrarManagerTest, SharedMessengerWithHandlersIsReplacedAfterItsEngineWent) {
  auto shared_of = [](flutter::FlutterViewController& controller) {
    return PluginRegistrarManager::GetInstance()
        ->GetRegistrar<PluginRegistrarWindows>(controller.engine()->GetRegistrarForPlugin("Events"))
        ->messenger()
        ->Share();
  };
  std::shared_ptr<flutter::BinaryMessenger> events;
  {
    flutter::FlutterViewController first(100, 100, kProject);
    ASSERT_NE(first.engine(), nullptr);
    events = shared_of(first);
    events->SetMessageHandler("events/a", [](const uint8_t*, size_t, flutter::BinaryReply) {});
  }
  flutter::FlutterViewController second(100, 100, kProject);
  ASSERT_NE(second.engine(), nullptr);
  std::shared_ptr<flutter::BinaryMessenger> next = shared_of(second);
  next->SetMessageHandler("events/a", [](const uint8_t*, size_t, flutter::BinaryReply) {});
  events = std::move(next);
  events.reset();
}

TEST(FlutterEngineTest, WithoutAnEngineThereIsNoRegistrar) {
  DesktopSetEnvironment("QUILLAMORE_ENGINE_FAIL", "1");
  flutter::FlutterEngine engine(kProject);
  DesktopSetEnvironment("QUILLAMORE_ENGINE_FAIL", nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(engine.GetRegistrarForPlugin("AnyPlugin"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Cannot get plugin registrar on an engine that isn't running; call Run first.\n");
}

}  // namespace
