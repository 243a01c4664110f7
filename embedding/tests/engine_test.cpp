// The engine stand-in's C interface, and the client wrapper's engine classes over it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "flutter/dart_project.h"
#include "flutter/flutter_engine.h"
#include "flutter/flutter_view_controller.h"
#include "flutter/plugin_registrar_windows.h"
#include "flutter_windows_stand_in.h"
#include "quillamore_desktop.h"
#include "test_engine.h"

namespace {

using engine_testing::Bytes;
using engine_testing::TakeEngineReports;
using engine_testing::TestEngine;
using flutter::PluginRegistrarManager;
using flutter::PluginRegistrarWindows;
using ::testing::HasSubstr;

// The layout a real engine library reads and writes (64-bit Windows, the same on 64-bit Linux).
static_assert(offsetof(FlutterDesktopMessage, struct_size) == 0);
// Five members of eight bytes each follow one another without padding, which gives the 40 bytes
// checked below. A reordered or resized member stops the build here instead of garbling messages
// at run time.
static_assert(offsetof(FlutterDesktopMessage, channel) == 8);
static_assert(offsetof(FlutterDesktopMessage, message) == 16);
static_assert(offsetof(FlutterDesktopMessage, message_size) == 24);
static_assert(offsetof(FlutterDesktopMessage, response_handle) == 32);
static_assert(sizeof(FlutterDesktopMessage) == 40);
// The argument count takes up the eight bytes from 32 to 39, because the pointer after it needs
// eight-byte alignment. The members behind that pointer start four bytes apart: 48, 52, 56.
static_assert(offsetof(FlutterDesktopEngineProperties, dart_entrypoint_argc) == 32);
static_assert(offsetof(FlutterDesktopEngineProperties, dart_entrypoint_argv) == 40);
static_assert(offsetof(FlutterDesktopEngineProperties, gpu_preference) == 48);
static_assert(offsetof(FlutterDesktopEngineProperties, ui_thread_policy) == 52);
static_assert(offsetof(FlutterDesktopEngineProperties, accessibility_mode) == 56);

const flutter::DartProject kProject(L"data");

// Sets a flag when its registrar destroys it.
class FlagPlugin : public flutter::Plugin {
 public:
  // The flag is borrowed and written in the destructor, so it must outlive the plugin.
  explicit FlagPlugin(bool* destroyed) : destroyed_(destroyed) {}
  ~FlagPlugin() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

// The manager keeps one wrapper for a registrar handle, and the wrapper owns its plugins. The flag
// therefore shows that the end of the engine took the wrapper with it.
TEST(PluginRegistrarManagerTest, WrappersAreMadeOnceAndDroppedWhenTheEngineGoes) {
  bool plugin_destroyed = false;
  // Declared after the flag, so that even when an assertion ends the test early the plugin is
  // destroyed while the flag still exists.
  auto controller = std::make_unique<flutter::FlutterViewController>(100, 100, kProject);
  ASSERT_NE(controller->view(), nullptr);
  FlutterDesktopPluginRegistrarRef handle = controller->engine()->GetRegistrarForPlugin("Flag");
  ASSERT_NE(handle, nullptr);
  PluginRegistrarWindows* wrapper =
      PluginRegistrarManager::GetInstance()->GetRegistrar<PluginRegistrarWindows>(handle);
  EXPECT_EQ(PluginRegistrarManager::GetInstance()->GetRegistrar<PluginRegistrarWindows>(handle),
            wrapper);
  ASSERT_NE(wrapper->GetView(), nullptr);
  // Compared by window handle, so the check does not depend on both sides returning the same view
  // object.
  EXPECT_EQ(wrapper->GetView()->GetNativeWindow(), controller->view()->GetNativeWindow());
  wrapper->AddPlugin(std::make_unique<FlagPlugin>(&plugin_destroyed));
  EXPECT_FALSE(plugin_destroyed);
  // Takes the engine down too; `handle` and `wrapper` dangle from here on and must not be used
  // again.
  controller.reset();
  EXPECT_TRUE(plugin_destroyed);
}

TEST(FlutterViewControllerTest, WithoutAnEngineThereIsNoViewButAnEngineObject) {
  DesktopSetEnvironment("QUILLAMORE_ENGINE_FAIL", "1");
  testing::internal::CaptureStderr();
  flutter::FlutterViewController controller(100, 100, kProject);
  std::string log = testing::internal::GetCapturedStderr();
  // Comes before the first assertion: a failing ASSERT_NE leaves the test at once and would skip
  // this call, and later tests in the process need an engine that starts.
  DesktopSetEnvironment("QUILLAMORE_ENGINE_FAIL", nullptr);
  EXPECT_THAT(log, HasSubstr("Failed to create view controller."));
  EXPECT_EQ(controller.view(), nullptr);
  // The engine object exists although no engine runs, so a caller can still ask it for a registrar
  // and gets null with a message.
  ASSERT_NE(controller.engine(), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(controller.engine()->GetRegistrarForPlugin("AnyPlugin"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Cannot get plugin registrar on an engine that isn't running; call Run first.\n");
}

TEST(FlutterEngineTest, AssetsAreFoundBesideTheExecutableOrTheEngineDoesNotStart) {
  // The working folder has no data folder: the relative path is taken beside the executable.
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::path elsewhere = std::filesystem::temp_directory_path();
  std::filesystem::current_path(elsewhere);
  // Both engines are constructed while the working folder is elsewhere, since the assets are
  // looked for at construction; Run is called only after the folder is back.
  auto found = std::make_unique<flutter::FlutterEngine>(kProject);
  testing::internal::CaptureStderr();
  auto missing = std::make_unique<flutter::FlutterEngine>(
      flutter::DartProject(L"no_such_folder\\flutter_assets", L"icudtl.dat", L"app.so"));
  // The message about the missing folder is written by the constructor, not by Run, so it is
  // captured here and checked at the end.
  std::string log = testing::internal::GetCapturedStderr();
  std::filesystem::current_path(before);
  EXPECT_TRUE(found->Run());
  // This capture is thrown away; it only keeps the expected failure of Run out of the test output.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(missing->Run());
  testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("no_such_folder"));
  EXPECT_THAT(log, HasSubstr("does not exist; the engine does not start"));
}

TEST(FlutterEngineTest, AHeadlessEngineRunsOnceAndHasRegistrarsWithoutAView) {
  flutter::FlutterEngine engine(kProject);
  ASSERT_TRUE(engine.Run());
  testing::internal::CaptureStderr();
  // A second Run fails and says so, but leaves the engine running: the registrar requested below
  // is still valid.
  EXPECT_FALSE(engine.Run());
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("more than once"));
  FlutterDesktopPluginRegistrarRef handle = engine.GetRegistrarForPlugin("Headless");
  ASSERT_NE(handle, nullptr);
  // Made directly on the stack and not through the manager, so it is destroyed before the engine,
  // which was declared earlier.
  PluginRegistrarWindows registrar(handle);
  EXPECT_EQ(registrar.GetView(), nullptr);
  EXPECT_EQ(registrar.GetViewById(0), nullptr);
}

// The callback is set before Run and serves for one frame. Run alone does not call it (0), the
// first round of messages does (1), and the second round finds none left (still 1).
TEST(FlutterEngineTest, NextFrameAndPlatformTasksRunWhenItsMessagesAreProcessed) {
  flutter::FlutterEngine engine(kProject);
  int frames = 0;
  engine.SetNextFrameCallback([&] { ++frames; });
  ASSERT_TRUE(engine.Run());
  EXPECT_EQ(frames, 0);
  engine.ProcessMessages();
  EXPECT_EQ(frames, 1);
  engine.ProcessMessages();
  EXPECT_EQ(frames, 1);
}

// A posted task ends in one of two ways: `run` when messages are processed, or `cancel` when the
// engine goes first. The test posts one task for each way.
TEST(EngineStandInTest, PlatformTasksRunOnThePlatformThreadOrAreCancelled) {
  struct Counts {
    int runs = 0;
    int cancels = 0;
    bool on_platform_thread = false;
    FlutterDesktopEngineRef engine = nullptr;
  };
  // A lambda without captures converts to the plain function pointer that the C interface takes;
  // its state travels through `data`.
  auto run = [](void* data) {
    auto* counts = static_cast<Counts*>(data);
    ++counts->runs;
    counts->on_platform_thread = FlutterDesktopEngineIsPlatformThread(counts->engine);
  };
  auto cancel = [](void* data) { ++static_cast<Counts*>(data)->cancels; };
  Counts counts;
  {
    // The engine has a scope of its own because its destruction is what cancels the waiting task.
    // The counts live outside that scope, since the cancel callback still writes to them.
    TestEngine engine;
    counts.engine = engine.engine();
    // Starts as true so that the check below fails unless the worker really stored false.
    bool worker_is_platform_thread = true;
    std::thread worker([&] {
      worker_is_platform_thread = FlutterDesktopEngineIsPlatformThread(engine.engine());
      FlutterDesktopEnginePostPlatformThreadTask(engine.engine(), run, cancel, &counts);
    });
    // Joining makes the worker's write visible here without a lock, and makes sure the task is
    // queued before the messages are processed.
    worker.join();
    EXPECT_FALSE(worker_is_platform_thread);
    engine.ProcessMessages();
    EXPECT_EQ(counts.runs, 1);
    EXPECT_TRUE(counts.on_platform_thread);
    // Left unprocessed on purpose: the scope ends next, so `cancels` becomes 1 and `runs` stays at
    // 1.
    FlutterDesktopEnginePostPlatformThreadTask(engine.engine(), run, cancel, &counts);
  }
  EXPECT_EQ(counts.runs, 1);
  EXPECT_EQ(counts.cancels, 1);
}

TEST(EngineStandInTest, MessagesCarryTheirStructSize) {
  TestEngine engine;
  struct Seen {
    size_t struct_size = 0;
    std::string channel;
    Bytes bytes;
  } seen;
  FlutterDesktopMessengerSetCallback(
      engine.messenger(), "test/raw",
      [](FlutterDesktopMessengerRef messenger, const FlutterDesktopMessage* message, void* data) {
        auto* seen = static_cast<Seen*>(data);
        // The values are copied out during the call, because the test looks at them after the
        // delivery is over.
        seen->struct_size = message->struct_size;
        seen->channel = message->channel;
        seen->bytes.assign(message->message, message->message + message->message_size);
        // An empty reply is still a reply: null with size 0 is recorded below as one empty entry,
        // not as no entry.
        FlutterDesktopMessengerSendResponse(messenger, message->response_handle, nullptr, 0);
      },
      &seen);
  engine.Deliver("test/raw", {1, 2});
  EXPECT_EQ(seen.struct_size, sizeof(FlutterDesktopMessage));
  EXPECT_EQ(seen.channel, "test/raw");
  EXPECT_EQ(seen.bytes, (Bytes{1, 2}));
  EXPECT_EQ(engine.replies(), std::vector<Bytes>{Bytes{}});
}

// What the real engine does not allow is reported and not done.
TEST(EngineStandInTest, UsesTheRealEngineDoesNotAllowAreReported) {
  TestEngine engine;
  const FlutterDesktopMessageResponseHandle* handle = nullptr;
  FlutterDesktopMessengerSetCallback(
      engine.messenger(), "test/raw",
      [](FlutterDesktopMessengerRef, const FlutterDesktopMessage* message, void* data) {
        *static_cast<const FlutterDesktopMessageResponseHandle**>(data) = message->response_handle;
      },
      &handle);
  // The handler only stores the response handle and does not answer, which leaves both answers to
  // the test.
  engine.Deliver("test/raw", {1});
  FlutterDesktopMessengerRef messenger = engine.messenger();
  FlutterDesktopMessengerSendResponse(messenger, handle, nullptr, 0);
  FlutterDesktopMessengerSendResponse(messenger, handle, nullptr, 0);
  // The first answer is allowed and the second is reported. ElementsAre matches the whole list, so
  // it also proves that the first one caused no report.
  EXPECT_THAT(
      TakeEngineReports(),
      ::testing::ElementsAre(HasSubstr("was answered already or that this engine never issued")));

  // Off the platform thread, IsAvailable is allowed only while the lock is held, so the first call
  // is reported and the one under the lock is not. SetCallback is reported even under the lock,
  // and the second Unlock has no lock left to give back. That makes three reports, in this order.
  std::thread worker([&] {
    FlutterDesktopMessengerIsAvailable(messenger);
    FlutterDesktopMessengerLock(messenger);
    EXPECT_TRUE(FlutterDesktopMessengerIsAvailable(messenger));
    FlutterDesktopMessengerSetCallback(messenger, "test/other", nullptr, nullptr);
    FlutterDesktopMessengerUnlock(messenger);
    FlutterDesktopMessengerUnlock(messenger);
  });
  worker.join();
  EXPECT_THAT(
      TakeEngineReports(),
      ::testing::ElementsAre(HasSubstr("IsAvailable was called from a thread other than "
                                       "the platform thread outside"),
                             HasSubstr("SetCallback was called from a thread other than "
                                       "the platform thread"),
                             HasSubstr("Unlock was called by a thread that does not hold")));

  // The extra reference keeps the messenger usable after the engine has shut down, until the
  // Release below.
  FlutterDesktopMessengerAddRef(messenger);
  engine.ShutDown();
  EXPECT_FALSE(FlutterDesktopMessengerIsAvailable(messenger));
  const uint8_t byte = 0;
  // Sending after the shutdown fails and is reported, whereas asking IsAvailable gives false
  // without a report.
  EXPECT_FALSE(FlutterDesktopMessengerSend(messenger, "test/late", &byte, 1));
  FlutterDesktopMessengerRelease(messenger);
  EXPECT_THAT(TakeEngineReports(), ::testing::ElementsAre(HasSubstr("whose engine has gone")));
}

TEST(EngineStandInTest, ViewControllerFunctionsAndTopLevelWindowDelegates) {
  flutter::FlutterViewController controller(100, 100, kProject);
  ASSERT_NE(controller.view(), nullptr);
  EXPECT_EQ(controller.view_id(), 0);
  controller.ForceRedraw();
  EXPECT_EQ(controller.view()->GetGraphicsAdapter(), nullptr);

  PluginRegistrarWindows registrar(controller.engine()->GetRegistrarForPlugin("Delegates"));
  HWND window = controller.view()->GetNativeWindow();
  // With no delegate registered nobody answers, so the result is empty and not 0, which would be a
  // valid answer.
  EXPECT_EQ(controller.HandleTopLevelWindowProc(window, WM_APP, 0, 0), std::nullopt);
  // Delegates are asked in the order of registration until one returns a value. This one answers
  // WM_APP with 7 and passes on other messages, so WM_APP + 1 reaches the second delegate and
  // gives 9.
  int first = registrar.RegisterTopLevelWindowProcDelegate(
      [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_APP) return 7;
        return std::nullopt;
      });
  registrar.RegisterTopLevelWindowProcDelegate(
      [](HWND, UINT, WPARAM, LPARAM) -> std::optional<LRESULT> { return 9; });
  EXPECT_EQ(controller.HandleTopLevelWindowProc(window, WM_APP, 0, 0), 7);
  EXPECT_EQ(controller.HandleTopLevelWindowProc(window, WM_APP + 1, 0, 0), 9);
  // With the first delegate gone, WM_APP also falls to the second, and the answer changes from 7
  // to 9.
  registrar.UnregisterTopLevelWindowProcDelegate(first);
  EXPECT_EQ(controller.HandleTopLevelWindowProc(window, WM_APP, 0, 0), 9);
}

TEST(EngineStandInTest, TexturesAreRefusedAndLetGoAtOnce) {
  TestEngine engine;
  flutter::PluginRegistrar registrar(engine.Registrar("Textures"));
  flutter::TextureVariant texture = flutter::PixelBufferTexture(
      [](size_t, size_t) -> const FlutterDesktopPixelBuffer* { return nullptr; });
  flutter::TextureRegistrar* textures = registrar.texture_registrar();
  ASSERT_NE(textures, nullptr);
  // A refused texture gets the id -1, and marking a frame for an id that was not registered
  // returns false.
  EXPECT_EQ(textures->RegisterTexture(&texture), -1);
  EXPECT_FALSE(textures->MarkTextureFrameAvailable(1));
  bool let_go = false;
  // The callback runs although id 1 was never registered, so a plugin that frees its pixels there
  // is not left waiting. It is checked after the messages are processed, by when it must have run.
  textures->UnregisterTexture(1, [&] { let_go = true; });
  engine.ProcessMessages();
  EXPECT_TRUE(let_go);
}

}  // namespace
