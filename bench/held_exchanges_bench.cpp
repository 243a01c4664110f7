// The quick calls of every channel while a Remote Config fetch and an Auth sign-in wait on a
// service that holds them, beside the same calls with nothing held. The plug-ins run in this
// process on the engine stand-in, whose Dart side the benchmark plays; the benchmark's thread is
// their platform thread, and each call is timed from its delivery until its reply. The figure is
// the slowest call of a run (counter "slowest_ms"): a window never freezes when every call ends
// within one frame (16 ms) whatever the network does, so the goal is a ratio near 1 against the
// anchor.
//
// Row labels ("row:…|anchor:…|value:…") tell scripts/bench.sh which figures to pair.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "external_display/external_display_plugin.h"
#include "firebase/app.h"
#include "firebase/auth/auth.h"
#include "firebase/remote_config.h"
#include "firebase_auth/auth_streams.h"
#include "firebase_auth/firebase_auth_plugin.h"
#include "firebase_auth/messages.h"
#include "firebase_core/firebase_core_plugin.h"
#include "firebase_core/flutter_firebase_plugin.h"
#include "firebase_core/messages.h"
#include "firebase_remote_config/firebase_remote_config_plugin.h"
#include "firebase_remote_config/messages.h"
#include "flutter/method_call.h"
#include "flutter/standard_method_codec.h"
#include "http_test_server.h"
#include "messaging/thread_safe_messenger.h"
#include "quillamore_desktop.h"
#include "test_engine.h"

namespace {

using Clock = std::chrono::steady_clock;
using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using Bytes = std::vector<uint8_t>;

constexpr char kApp[] = "[DEFAULT]";
constexpr char kPigeon[] = "dev.flutter.pigeon.";
// No wait here is longer: a reply or a held exchange not seen by then fails the run.
constexpr auto kWaitLimit = std::chrono::seconds(20);
// A held exchange is answered after this long anyway, so that nothing waits for ever.
constexpr auto kHoldLimit = std::chrono::seconds(60);

// One reply, which may come from any thread.
class PendingReply {
 public:
  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    came_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return came_.wait_for(lock, kWaitLimit, [this] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable came_;
  bool done_ = false;
};

// Delivers `message` as the Dart side sends it; the reply to wait for.
std::shared_ptr<PendingReply> Deliver(engine_testing::TestEngine& engine,
                                      const std::string& channel, const Bytes& message) {
  auto reply = std::make_shared<PendingReply>();
  engine.Deliver(channel, message, [reply](const uint8_t*, size_t) { reply->Set(); });
  return reply;
}

// The identity service and the Remote Config service on one loopback port. Every request is
// answered at once, or, while holding, once released: fetches with a value, identity requests
// with a wrong password, so that nobody is ever signed in.
class HoldingService {
 public:
  HoldingService()
      : server_([this](const firebase_test::HttpTestServer::Received& request) {
          return Answer(request);
        }) {}
  ~HoldingService() { Release(); }

  std::string Url() const { return server_.Url(""); }
  int port() const { return server_.port(); }
  void Hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      holding_ = false;
      ++releases_;
    }
    changed_.notify_all();
  }
  bool WaitUntilHeld(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return held_ >= count; });
  }
  int held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }

 private:
  firebase_test::HttpTestServer::Reply Answer(
      const firebase_test::HttpTestServer::Received& request) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (holding_) {
        ++held_;
        changed_.notify_all();
        uint64_t releases = releases_;
        changed_.wait_for(lock, kHoldLimit, [&] { return releases_ != releases; });
        --held_;
      }
    }
    firebase_test::HttpTestServer::Reply reply;
    reply.headers.emplace_back("Content-Type", "application/json");
    if (request.path.find(":fetch") != std::string::npos) {
      reply.body = R"({"state": "UPDATE", "entries": {"greeting": "served"}})";
    } else {
      reply.status = 400;
      reply.body = R"({"error": {"code": 400, "message": "INVALID_PASSWORD"}})";
    }
    return reply;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;   // guarded by mutex_
  int held_ = 0;           // guarded by mutex_
  uint64_t releases_ = 0;  // guarded by mutex_; a held request waits for it to change
  firebase_test::HttpTestServer server_;
};

// The local application data of the run, removed at its end.
class DataFolder {
 public:
  DataFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("quillamore-held-bench-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~DataFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

struct Call {
  std::string channel;
  Bytes message;
};

Bytes Pigeon(const flutter::StandardMessageCodec& codec, EncodableList arguments) {
  return *codec.EncodeMessage(EncodableValue(std::move(arguments)));
}

Bytes Method(const char* name, EncodableValue arguments = EncodableValue()) {
  return *flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(
      flutter::MethodCall<>(name, std::make_unique<EncodableValue>(std::move(arguments))));
}

// The program's plug-ins on one messenger, one app, and the service they talk to.
class Host {
 public:
  Host() {
    setenv("QUILLAMORE_LOCALAPPDATA", data_.path().c_str(), 1);
    setenv("QUILLAMORE_REMOTE_CONFIG_BASE", service_.Url().c_str(), 1);
    DesktopSetMonitors({{{0, 0, 1920, 1080}, true, 96}, {{1920, 0, 3840, 1080}, false, 144}});
    flutter::BinaryMessenger* messenger = engine_.binary_messenger();
    firebase_core_windows::FirebaseCoreHostApi::SetUp(messenger, &core_);
    firebase_auth_windows::FirebaseAuthHostApi::SetUp(messenger, &auth_);
    firebase_auth_windows::FirebaseAuthUserHostApi::SetUp(messenger, &auth_);
    firebase_auth_windows::FirebaseAuthPlugin::SetEventMessenger(
        std::make_unique<messaging::ThreadSafeMessenger>(engine_.messenger()));
    RegisterFlutterFirebasePlugin(firebase_auth_windows::AuthPluginChannelName(), &auth_);
    firebase_remote_config_windows::FirebaseRemoteConfigHostApi::SetUp(messenger, &remote_config_);
    registerExternalDisplay(engine_.Registrar("ExternalDisplayPlugin"));
    firebase::AppOptions options;
    options.api_key = "key";
    options.app_id = "1:2:windows:3";
    options.project_id = "quill-bench";
    firebase::App* app = firebase::App::Create(options, kApp);
    firebase::auth::Auth::GetAuth(app)->UseEmulator("127.0.0.1", service_.port());
    quick_calls_ = QuickCalls();
  }
  // The stream handlers go while their Auth lives, and the clients before their app.
  ~Host() {
    firebase_auth_windows::FirebaseAuthPlugin::SetEventMessenger(nullptr);
    engine_.AllowUnanswered();
    engine_.ShutDown();
    firebase::App* app = firebase::App::GetInstance(kApp);
    delete firebase::remote_config::RemoteConfig::GetInstance(app);
    delete firebase::auth::Auth::GetAuth(app);
    delete app;
  }

  // The slowest of one round of quick calls, in microseconds; negative when one went unanswered.
  double Round() {
    double slowest = 0;
    for (const Call& call : quick_calls_) {
      Clock::time_point start = Clock::now();
      if (!Deliver(engine_, call.channel, call.message)->Wait()) return -1;
      slowest = std::max(slowest,
                         std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return slowest;
  }

  // Starts a fetch and a sign-in against the holding service; false unless both are held.
  bool StartHeldExchanges() {
    service_.Hold();
    held_replies_ = {
        Deliver(engine_, RemoteConfig("fetch"), Pigeon(RcCodec(), {App()})),
        Deliver(engine_, Auth("signInWithEmailAndPassword"),
                Pigeon(AuthCodec(), {AuthApp(), Text("a@b.c"), Text("held password")}))};
    return service_.WaitUntilHeld(2);
  }
  // Whether both are still held.
  bool Held() const { return service_.held() == 2; }
  // Releases them; false unless both are then answered.
  bool ReleaseHeldExchanges() {
    service_.Release();
    bool answered = true;
    for (const auto& reply : held_replies_) answered = reply->Wait() && answered;
    held_replies_.clear();
    return answered;
  }

 private:
  static EncodableValue Text(const char* text) { return EncodableValue(text); }
  static EncodableValue App() { return Text(kApp); }
  static EncodableValue AuthApp() {
    return CustomEncodableValue(firebase_auth_windows::AuthPigeonFirebaseApp(kApp));
  }
  static const flutter::StandardMessageCodec& RcCodec() {
    return firebase_remote_config_windows::RemoteConfigMessageCodec();
  }
  static const flutter::StandardMessageCodec& AuthCodec() {
    return firebase_auth_windows::AuthMessageCodec();
  }
  static std::string RemoteConfig(const char* method) {
    return std::string(kPigeon) +
           "firebase_remote_config_platform_interface.FirebaseRemoteConfigHostApi." + method;
  }
  static std::string Auth(const char* method) {
    return std::string(kPigeon) + "firebase_auth_platform_interface.FirebaseAuthHostApi." + method;
  }
  static std::string User(const char* method) {
    return std::string(kPigeon) + "firebase_auth_platform_interface.FirebaseAuthUserHostApi." +
           method;
  }

  // What the scenario tests/scenarios/held_exchanges.json calls while the services hold.
  static std::vector<Call> QuickCalls() {
    const std::string display = "com.velthorne/external_display";
    const std::string auth_state = firebase_auth_windows::AuthStateChannelName(kApp);
    EncodableMap defaults = {{Text("greeting"), Text("hello")}, {Text("theme"), Text("dark")}};
    // No minimum interval, so that every run's fetch reaches the service again.
    EncodableValue settings =
        CustomEncodableValue(firebase_remote_config_windows::RemoteConfigPigeonSettings(30, 0));
    EncodableMap slide = {{Text("lines"), EncodableValue(EncodableList{Text("Held")})},
                          {Text("textAlign"), Text("center")},
                          {Text("darkBackground"), EncodableValue(true)}};
    return {
        {RemoteConfig("getAll"), Pigeon(RcCodec(), {App()})},
        {RemoteConfig("getProperties"), Pigeon(RcCodec(), {App()})},
        {RemoteConfig("ensureInitialized"), Pigeon(RcCodec(), {App()})},
        {RemoteConfig("activate"), Pigeon(RcCodec(), {App()})},
        {RemoteConfig("setDefaults"), Pigeon(RcCodec(), {App(), EncodableValue(defaults)})},
        {RemoteConfig("setConfigSettings"), Pigeon(RcCodec(), {App(), settings})},
        {Auth("setLanguageCode"), Pigeon(AuthCodec(), {AuthApp(), Text("fr")})},
        {User("getIdToken"), Pigeon(AuthCodec(), {AuthApp(), EncodableValue(false)})},
        {User("reload"), Pigeon(AuthCodec(), {AuthApp()})},
        {Auth("registerAuthStateListener"), Pigeon(AuthCodec(), {AuthApp()})},
        {auth_state, Method("listen")},
        {std::string(kPigeon) + "firebase_core_platform_interface.FirebaseCoreHostApi." +
             "initializeCore",
         *firebase_core_windows::CoreMessageCodec().EncodeMessage(EncodableValue())},
        {display, Method("isExternalDisplayConnected")},
        {display, Method("getExternalDisplayInfo")},
        {display, Method("showPresentationSlide", EncodableValue(slide))},
        {display, Method("showLogo")},
        {display, Method("dismissExternalDisplay")},
    };
  }

  DataFolder data_;
  HoldingService service_;
  engine_testing::TestEngine engine_;
  firebase_core_windows::FirebaseCorePlugin core_;
  firebase_auth_windows::FirebaseAuthPlugin auth_;
  firebase_remote_config_windows::FirebaseRemoteConfigPlugin remote_config_;
  std::vector<Call> quick_calls_;
  std::vector<std::shared_ptr<PendingReply>> held_replies_;
};

Host* host = nullptr;

void QuickCalls(benchmark::State& state, bool held, const char* label) {
  if (held && !host->StartHeldExchanges()) {
    state.SkipWithError("the fetch and the sign-in did not both reach the holding service");
    return;
  }
  double slowest = 0;
  for (auto _ : state) {
    double round = host->Round();
    if (round < 0) {
      state.SkipWithError("a quick call was not answered");
      break;
    }
    slowest = std::max(slowest, round);
  }
  if (held && !host->Held()) {
    // Only the hold limit answers them early, so a call took longer than that.
    std::string error =
        "the fetch or the sign-in was answered before its release; the slowest "
        "quick call took " +
        std::to_string(slowest / 1000) + " ms";
    state.SkipWithError(error.c_str());
  }
  if (held && !host->ReleaseHeldExchanges()) {
    state.SkipWithError("the fetch or the sign-in was not answered after its release");
  }
  state.counters["slowest_ms"] = slowest / 1000;
  state.SetLabel(label);
}

}  // namespace

int main(int argc, char** argv) {
  // The slowest call of a run is the machine's scheduling noise as much as the program's: nine
  // repetitions of each, interleaved in random order so that a change in the machine's load
  // touches both alike, give the median. Flags given override these.
  std::vector<std::string> defaults = {"--benchmark_enable_random_interleaving=true",
                                       "--benchmark_repetitions=9",
                                       "--benchmark_report_aggregates_only=true"};
  std::vector<char*> arguments(argv, argv + argc);
  for (size_t i = 0; i < defaults.size(); ++i) {
    arguments.insert(arguments.begin() + 1 + i, &defaults[i][0]);
  }
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  Host running;
  host = &running;
  benchmark::RegisterBenchmark("quick calls, nothing held", QuickCalls, false, "");
  benchmark::RegisterBenchmark("quick calls, fetch and sign-in held", QuickCalls, true,
                               "row:slowest platform-thread call, fetch and sign-in held|"
                               "anchor:quick calls, nothing held_median|value:slowest_ms");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
