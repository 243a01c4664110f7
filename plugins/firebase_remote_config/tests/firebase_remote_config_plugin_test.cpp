/*
 * Tests the plug-in mostly by calling its methods directly, with real apps and clients whose
 * stores belong to the test case. Some cases write a store file before the app exists, or read it
 * afterwards, to check what is loaded and saved. Others go through a test engine, where messages
 * are encoded and delivered as the Dart side would send them. Most callbacks capture locals by
 * reference and are checked right after the call, which relies on these operations answering
 * before they return. Two cases use a second thread to check consistent reads and event delivery.
 */
#include "firebase_remote_config/firebase_remote_config_plugin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "firebase/app.h"
#include "firebase/remote_config.h"
#include "firebase/semaphore.h"
#include "firebase_remote_config/config_update_stream.h"
#include "flutter/event_channel.h"
#include "flutter/method_call.h"
#include "flutter/standard_method_codec.h"
#include "internal/config_store.h"
#include "messaging/thread_safe_messenger.h"
#include "quillamore_desktop.h"
#include "temp_folder.h"
#include "test_engine.h"

namespace {

using firebase::remote_config::RemoteConfig;
using firebase_remote_config_windows::ConfigUpdateStreamHandler;
using firebase_remote_config_windows::FirebaseRemoteConfigPlugin;
using firebase_remote_config_windows::RemoteConfigPigeonSettings;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using ::testing::ElementsAre;

// Records what the stream sends.
class RecordingSink : public flutter::EventSink<> {
 public:
  // The log is not owned. It must outlive the sink, which the stream handler keeps until it is
  // replaced or destroyed.
  explicit RecordingSink(std::vector<std::string>* log) : log_(log) {}

 protected:
  // Writes the keys in the order they arrive, with a comma after each one: b and a give
  // "success:b,a,". An event that is not a list of strings throws.
  void SuccessInternal(const EncodableValue* event) override {
    std::string text = "success:";
    for (const auto& key : std::get<EncodableList>(*event)) {
      text += std::get<std::string>(key) + ",";
    }
    log_->push_back(text);
  }
  void ErrorInternal(const std::string& code, const std::string& message,
                     const EncodableValue*) override {
    log_->push_back("error:" + code + ":" + message);
  }
  void EndOfStreamInternal() override { log_->push_back("end"); }

 private:
  std::vector<std::string>* log_;
};

// Gives each case its own app name, data folder and plug-in. Members are destroyed in reverse
// order, so `plugin_` goes first and its wait for pending saves ends before the folder of `data_`
// is removed.
class RemoteConfigPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before a store path is asked for or an app is created, so that both can take the folder
    // into account.
    DesktopSetEnvironment("QUILLAMORE_LOCALAPPDATA", data_.path().c_str());
    // Shared by the cases of one program run, so they get "plugin-0", "plugin-1" and so on, and
    // never meet another case's app.
    static std::atomic<int> counter{0};
    name_ = "plugin-" + std::to_string(counter++);
    RemoveStore();
  }
  void TearDown() override {
    // The apps go first, so that their clients are finished before the folder under them is
    // removed.
    firebase::App::DeleteAll();
    RemoveStore();
  }

  // The Windows build keeps the store in the user's own local application data folder, which
  // every test program shares and whose first app of each program has the same name: a case
  // starts without the store an earlier one left and leaves none behind.
  void RemoveStore() const {
    using firebase::remote_config::internal::ConfigFile;
    std::error_code ignored;
    // Removes the whole folder that holds the config file. Errors are ignored, because at the
    // start of a case there is usually nothing to remove.
    std::filesystem::remove_all(
        std::filesystem::u8path(ConfigFile::PathForApp("", name_)).parent_path(), ignored);
  }

  firebase::App* CreateApp(const std::string& name) {
    firebase::AppOptions options;
    options.api_key = "key";
    options.app_id = "1:2:windows:3";
    options.project_id = "project";
    return firebase::App::Create(options, name.c_str());
  }
  // Works because getProperties answers before it returns. The ASSERT leaves only the callback, so
  // after a failure the map stays empty and At throws for a missing key.
  EncodableMap Properties() {
    EncodableMap properties;
    plugin_.getProperties(name_, [&](pigeon::ErrorOr<EncodableMap> reply) {
      ASSERT_FALSE(reply.has_error());
      properties = reply.value();
    });
    return properties;
  }
  static const EncodableValue& At(const EncodableMap& map, const char* key) {
    // Uses at() and not operator[]: a missing key throws instead of passing for a null value.
    return map.at(EncodableValue(key));
  }

  firebase_test::TempFolder data_;
  std::string name_;
  FirebaseRemoteConfigPlugin plugin_;
};

TEST_F(RemoteConfigPluginTest, FailuresMapToThrottleOrUnknown) {
  // The rows vary code and message separately: an empty message is replaced for both codes, and a
  // text that merely sounds like a placeholder is passed on unchanged.
  struct Case {
    int error;
    const char* message;
    const char* code;
    const char* reply_message;
  } cases[] = {
      {1, "No Error Message", "throttle", "No Error Message"},
      {2, "Remote Config was deleted", "unknown", "Remote Config was deleted"},
      {1, "", "throttle", "An unknown error occurred"},
      {-1, "", "unknown", "An unknown error occurred"},
  };
  for (const Case& c : cases) {
    pigeon::FlutterError error = FirebaseRemoteConfigPlugin::ErrorFor(c.error, c.message);
    EXPECT_EQ(error.code(), c.code) << c.error;
    EXPECT_EQ(error.message(), c.reply_message) << c.error;
    EXPECT_TRUE(error.details().IsNull());
  }
}

TEST_F(RemoteConfigPluginTest, StoredPendingStatusIsReportedAsNoFetchYet) {
  using firebase::remote_config::internal::ConfigFile;
  // The file is written before the app is created, so that the client finds this state when it
  // loads its store.
  firebase::remote_config::internal::LayeredConfigs stored;
  stored.metadata.info.last_fetch_status = firebase::remote_config::kLastFetchStatusPending;
  stored.metadata.info.fetch_time = 1234567;
  ASSERT_TRUE(ConfigFile(ConfigFile::PathForApp("", name_)).Save(stored));
  ASSERT_NE(CreateApp(name_), nullptr);
  EncodableMap properties = Properties();
  EXPECT_EQ(At(properties, "lastFetchStatus"), EncodableValue("noFetchYet"));
  EXPECT_EQ(At(properties, "lastFetchTime"), EncodableValue(int64_t{1234567}));
  // Nothing in this case sets these two, so they are the client's own values: 30 seconds, and
  // 43200 seconds, which is 12 hours.
  EXPECT_EQ(At(properties, "fetchTimeout"), EncodableValue(int64_t{30}));
  EXPECT_EQ(At(properties, "minimumFetchInterval"), EncodableValue(int64_t{43200}));
}

TEST_F(RemoteConfigPluginTest, SettingsInSecondsSaturateInsteadOfOverflowing) {
  ASSERT_NE(CreateApp(name_), nullptr);
  struct Case {
    int64_t seconds;
    int64_t milliseconds;
  } cases[] = {
      {60, 60000}, {0, 0}, {-2, -2000}, {INT64_MAX, INT64_MAX}, {INT64_MIN, INT64_MIN},
  };
  for (const Case& c : cases) {
    // Checked straight after the call, so the case also fails if the reply comes late or not at
    // all.
    bool answered = false;
    plugin_.setConfigSettings(name_, RemoteConfigPigeonSettings(c.seconds, c.seconds),
                              [&](std::optional<pigeon::FlutterError> error) {
                                EXPECT_FALSE(error.has_value());
                                answered = true;
                              });
    EXPECT_TRUE(answered);
    // Read from the client in milliseconds. getProperties divides by 1000 and would show INT64_MAX
    // as 9223372036854775, which hides the saturated value.
    auto settings =
        RemoteConfig::GetInstance(firebase::App::GetInstance(name_.c_str()))->GetConfigSettings();
    EXPECT_EQ(settings.fetch_timeout_in_milliseconds, c.milliseconds) << c.seconds;
    EXPECT_EQ(settings.minimum_fetch_interval_in_milliseconds, c.milliseconds) << c.seconds;
  }
}

TEST_F(RemoteConfigPluginTest, DefaultValuesKeepTheirKindOrBecomeEmpty) {
  ASSERT_NE(CreateApp(name_), nullptr);
  EncodableMap defaults = {
      {EncodableValue("i32"), EncodableValue(int32_t{-7})},
      {EncodableValue("i64"), EncodableValue(int64_t{1} << 40)},
      {EncodableValue("double"), EncodableValue(2.5)},
      {EncodableValue("bool"), EncodableValue(true)},
      {EncodableValue("text"), EncodableValue("words")},
      {EncodableValue("null"), EncodableValue()},
      {EncodableValue("list"), EncodableValue(EncodableList{EncodableValue(1)})},
      {EncodableValue("map"), EncodableValue(EncodableMap{})},
  };
  // The reply must have come before the values are read back, or the checks below would look at
  // the old defaults.
  bool answered = false;
  plugin_.setDefaults(name_, defaults, [&](std::optional<pigeon::FlutterError> error) {
    EXPECT_FALSE(error.has_value());
    answered = true;
  });
  ASSERT_TRUE(answered);
  RemoteConfig* rc = RemoteConfig::GetInstance(firebase::App::GetInstance(name_.c_str()));
  // Each kind is read back through the client's own text form: the 32-bit -7 as "-7", 1 << 40 as
  // 1099511627776, and the double with sixteen decimals.
  EXPECT_EQ(rc->GetString("i32"), "-7");
  EXPECT_EQ(rc->GetString("i64"), "1099511627776");
  EXPECT_EQ(rc->GetString("double"), "2.5000000000000000");
  EXPECT_EQ(rc->GetString("bool"), "true");
  EXPECT_EQ(rc->GetString("text"), "words");
  // The text alone proves little, as a key that does not exist also reads as empty. The source
  // "default" shows that the key was really stored.
  for (const char* empty : {"null", "list", "map"}) {
    firebase::remote_config::ValueInfo info;
    EXPECT_EQ(rc->GetString(empty, &info), "") << empty;
    EXPECT_EQ(info.source, firebase::remote_config::kValueSourceDefaultValue) << empty;
  }
  EncodableMap all;
  plugin_.getAll(name_, [&](pigeon::ErrorOr<EncodableMap> reply) { all = reply.value(); });
  // getAll sends the text form as bytes, so the integer arrives as two characters and not as a
  // number.
  EXPECT_EQ(At(std::get<EncodableMap>(At(all, "i32")), "value"),
            EncodableValue(std::vector<uint8_t>{'-', '7'}));
  EXPECT_EQ(At(std::get<EncodableMap>(At(all, "i32")), "source"), EncodableValue("default"));
}

// A key that both the active values and the defaults hold comes with the active value and the
// source "remote"; the others with their own layer's.
TEST_F(RemoteConfigPluginTest, GetAllGivesTheActiveValueOverTheDefault) {
  using firebase::remote_config::internal::ConfigFile;
  firebase::remote_config::internal::LayeredConfigs stored;
  // Fills the active layer directly, which needs no fetch. "both" is in this layer and in the
  // defaults set below, and each other key is in one layer only.
  stored.active.config["firebase"] = {{"both", "remote"}, {"only_remote", "r"}};
  stored.active.timestamp = 1700000000000;
  ASSERT_TRUE(ConfigFile(ConfigFile::PathForApp("", name_)).Save(stored));
  ASSERT_NE(CreateApp(name_), nullptr);
  EncodableMap defaults = {{EncodableValue("both"), EncodableValue("default")},
                           {EncodableValue("only_default"), EncodableValue("d")}};
  plugin_.setDefaults(name_, defaults, [](std::optional<pigeon::FlutterError> error) {
    EXPECT_FALSE(error.has_value());
  });
  EncodableMap all;
  plugin_.getAll(name_, [&](pigeon::ErrorOr<EncodableMap> reply) { all = reply.value(); });
  // The reply is an ordered map, so the string is predictable: "both" comes first, and
  // "only_default" sorts before "only_remote".
  std::string entries;  // key=value/source, in the reply's order
  for (const auto& [key, entry] : all) {
    const auto& bytes = std::get<std::vector<uint8_t>>(At(std::get<EncodableMap>(entry), "value"));
    entries += std::get<std::string>(key) + "=" + std::string(bytes.begin(), bytes.end()) + "/" +
               std::get<std::string>(At(std::get<EncodableMap>(entry), "source")) + " ";
  }
  EXPECT_EQ(entries, "both=remote/remote only_default=d/default only_remote=r/remote ");
}

// setDefaults through its channel, as the Dart side sends it: the one reply, decoded.
EncodableValue SetDefaultsOverTheChannel(FirebaseRemoteConfigPlugin* plugin, const std::string& app,
                                         const EncodableMap& defaults) {
  // Each call uses a fresh engine, so the replies found on it belong to this one message.
  engine_testing::TestEngine engine;
  firebase_remote_config_windows::FirebaseRemoteConfigHostApi::SetUp(engine.binary_messenger(),
                                                                     plugin);
  const auto& codec = firebase_remote_config_windows::RemoteConfigMessageCodec();
  engine.Deliver(
      "dev.flutter.pigeon.firebase_remote_config_platform_interface.FirebaseRemoteConfigHostApi."
      "setDefaults",
      *codec.EncodeMessage(
          EncodableValue(EncodableList{EncodableValue(app), EncodableValue(defaults)})));
  std::vector<std::vector<uint8_t>> replies = engine.replies();
  // Disconnects the handlers, which hold the raw plug-in pointer, before the engine goes out of
  // scope.
  firebase_remote_config_windows::FirebaseRemoteConfigHostApi::SetUp(engine.binary_messenger(),
                                                                     nullptr);
  // EXPECT does not stop the function, so the next line still has to guard against an empty list.
  // A missing reply then comes back as null and the caller's comparison fails as well.
  EXPECT_EQ(replies.size(), 1u);
  return replies.empty() ? EncodableValue() : *codec.DecodeMessage(replies[0]);
}

// The map given replaces the defaults whole, an empty one too; a map with a key that holds
// U+0000 (which the client and the store would cut short, so that "a\0b" replaced "a") is
// refused before anything changes.
TEST_F(RemoteConfigPluginTest, DefaultsAreReplacedByTheMapGivenUnlessAKeyHoldsANul) {
  ASSERT_NE(CreateApp(name_), nullptr);
  RemoteConfig* rc = RemoteConfig::GetInstance(firebase::App::GetInstance(name_.c_str()));
  // A call without a value succeeds with a list that holds a single null.
  const EncodableValue success(EncodableList{EncodableValue()});
  EncodableMap first = {{EncodableValue("a"), EncodableValue("1")},
                        {EncodableValue("b"), EncodableValue("2")}};
  ASSERT_EQ(SetDefaultsOverTheChannel(&plugin_, name_, first), success);
  EXPECT_THAT(rc->GetKeys(), ElementsAre("a", "b"));

  // The length 3 is needed: built from the literal alone, the string would end at the NUL and be
  // just "a", a valid key.
  EncodableMap with_nul = {{EncodableValue(std::string("a\0b", 3)), EncodableValue("3")}};
  // The exception thrown in setDefaults becomes an ordinary error reply: its text, the code
  // "Error" and no details.
  EXPECT_EQ(SetDefaultsOverTheChannel(&plugin_, name_, with_nul),
            EncodableValue(
                EncodableList{EncodableValue("a default parameter key holds the character U+0000"),
                              EncodableValue("Error"), EncodableValue()}));
  // Neither the keys nor the value of "a" may have changed, which shows that the refusal came
  // before the client was called.
  EXPECT_THAT(rc->GetKeys(), ElementsAre("a", "b"));
  EXPECT_EQ(rc->GetString("a"), "1");

  // An empty map is a request to clear the defaults, not to leave them alone, so both keys must be
  // gone.
  ASSERT_EQ(SetDefaultsOverTheChannel(&plugin_, name_, EncodableMap{}), success);
  EXPECT_THAT(rc->GetKeys(), ElementsAre());
  // Saving goes on apart from the call, so the file is read only after the wait reports that it is
  // written.
  ASSERT_TRUE(RemoteConfig::WaitForEveryPendingSave(30000));
  using firebase::remote_config::internal::ConfigFile;
  EXPECT_TRUE(
      ConfigFile(ConfigFile::PathForApp("", name_)).Load().defaults.config["firebase"].empty());
}

// getAll while another thread replaces the layers: each reply is one whole picture of them, never
// a key of one picture with the value or source of another (a key that is in neither layer
// would come back with source "static" and no bytes). Each round the other thread replaces the
// defaults once, while this one reads them until the round is over, a bounded number of times.
TEST_F(RemoteConfigPluginTest, GetAllIsOnePictureOfTheLayers) {
  ASSERT_NE(CreateApp(name_), nullptr);
  RemoteConfig* rc = RemoteConfig::GetInstance(firebase::App::GetInstance(name_.c_str()));
  // The two sets share no key and no value, so a reply that mixes them is recognised from its
  // text.
  const firebase::remote_config::ConfigKeyValue pictures[2][2] = {{{"a", "1"}, {"b", "1"}},
                                                                  {{"c", "2"}, {"d", "2"}}};
  constexpr int kRounds = 1000;
  constexpr int kMaxReadsPerRound = 50;
  // `flip` starts a round on the other thread and `flipped` reports its end. This keeps both
  // threads in the same round while the reads overlap the change.
  firebase::Semaphore flip, flipped;
  std::thread flipper([&] {
    for (int round = 0; round < kRounds; ++round) {
      // The limit lets the thread end by itself if the main loop stops early; otherwise join()
      // would wait for ever.
      if (!flip.TimedWait(30000)) return;
      // Even rounds set a and b, odd rounds c and d, so each round really changes the defaults.
      rc->SetDefaults(pictures[round % 2], 2);
      flipped.Post();
    }
  });
  std::string torn;  // the first reply that is not one whole picture
  int round = 0;
  auto read = [&] {
    EncodableMap all;
    plugin_.getAll(name_, [&](pigeon::ErrorOr<EncodableMap> reply) { all = reply.value(); });
    std::string keys, values;
    for (const auto& [key, entry] : all) {
      keys += std::get<std::string>(key);
      const auto& bytes =
          std::get<std::vector<uint8_t>>(At(std::get<EncodableMap>(entry), "value"));
      values += std::string(bytes.begin(), bytes.end()) + "/" +
                std::get<std::string>(At(std::get<EncodableMap>(entry), "source")) + " ";
    }
    // The keys are joined in map order, so one picture gives "ab" or "cd". Values and sources are
    // compared too, as a torn read could hold the right keys with a wrong source.
    bool whole = (keys == "ab" && values == "1/default 1/default ") ||
                 (keys == "cd" && values == "2/default 2/default ") ||
                 (keys.empty() && round == 0);  // no defaults before the first change
    // Keeps the first bad reply and goes on, so the threads still finish in step and the failure
    // shows what was read.
    if (!whole && torn.empty()) torn = keys + ": " + values;
  };
  for (; round < kRounds; ++round) {
    flip.Post();
    bool over = false;
    // Each TryWait that succeeds uses up the signal, so `over` records that the round has ended.
    // After 50 reads without it the loop stops with `over` false, and the next line waits for the
    // signal instead.
    for (int i = 0; i < kMaxReadsPerRound && !(over = flipped.TryWait()); ++i) read();
    if (!over && !flipped.TimedWait(30000)) {
      ADD_FAILURE() << "the other thread did not finish round " << round;
      break;
    }
  }
  // Comes before the check and the end of the scope, since the thread uses the semaphores and the
  // pictures by reference.
  flipper.join();
  EXPECT_EQ(torn, "");
}

// The engine goes when the window closes, and the program ends right after: the plug-in's end
// waits until what was set has been written (a set this large takes the save thread a few
// milliseconds, far more than the test takes to look). The plug-in here waits as long as a test
// waits for anything, so that a slow machine cannot pass the limit.
TEST_F(RemoteConfigPluginTest, ClosingWaitsUntilTheDefaultsAreWritten) {
  ASSERT_NE(CreateApp(name_), nullptr);
  EncodableMap defaults;
  for (int i = 0; i < 5000; ++i) {
    defaults[EncodableValue("key-" + std::to_string(i))] = EncodableValue(std::to_string(i));
  }
  // A plug-in separate from the fixture's, so that its end can be triggered in the middle of the
  // case.
  auto plugin = std::make_unique<FirebaseRemoteConfigPlugin>(30000);
  plugin->setDefaults(name_, defaults, [](std::optional<pigeon::FlutterError> error) {
    EXPECT_FALSE(error.has_value());
  });
  // Runs the destructor, which is what this case tests. The file is loaded right after it with no
  // other wait, so 5000 keys are there only if the destructor waited for the save.
  plugin.reset();
  using firebase::remote_config::internal::ConfigFile;
  auto stored = ConfigFile(ConfigFile::PathForApp("", name_)).Load();
  EXPECT_EQ(stored.defaults.config["firebase"].size(), 5000u);
}

TEST_F(RemoteConfigPluginTest, CallsForAnUnknownAppAreAnsweredOnce) {
  // Counts the replies in a variable on the stack, which is valid because an unknown app is
  // answered before the call returns. The total 2 means one reply for each call.
  int answers = 0;
  plugin_.fetch("nobody", [&](std::optional<pigeon::FlutterError> error) {
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), "unknown");
    ++answers;
  });
  plugin_.activate("nobody", [&](pigeon::ErrorOr<bool> reply) {
    EXPECT_TRUE(reply.has_error());
    ++answers;
  });
  EXPECT_EQ(answers, 2);
}

TEST_F(RemoteConfigPluginTest, StreamForwardsUpdatesAndFailuresToTheLatestSink) {
  ASSERT_NE(CreateApp("[DEFAULT]"), nullptr);
  ASSERT_NE(CreateApp("second"), nullptr);
  std::vector<std::string> first_log, second_log;
  ConfigUpdateStreamHandler handler;
  // Null arguments stand for the app "[DEFAULT]", which is why that app was created above.
  EXPECT_EQ(handler.OnListen(nullptr, std::make_unique<RecordingSink>(&first_log)), nullptr);
  EXPECT_THAT(handler.ListeningApps(), ElementsAre("[DEFAULT]"));
  EncodableValue second(EncodableMap{{EncodableValue("appName"), EncodableValue("second")}});
  EXPECT_EQ(handler.OnListen(&second, std::make_unique<RecordingSink>(&second_log)), nullptr);
  // Listening again for the same app replaces its registration: the list below names "second"
  // once, and no error is returned.
  EXPECT_EQ(handler.OnListen(&second, std::make_unique<RecordingSink>(&second_log)), nullptr);
  EXPECT_THAT(handler.ListeningApps(), ElementsAre("[DEFAULT]", "second"));

  // Called directly in place of the client, so the case needs no server. The keys must keep the
  // order b, a.
  handler.OnUpdate(firebase::remote_config::ConfigUpdate{{"b", "a"}}, 0);
  // Any text in the update plays no part here: the error number alone turns it into an error
  // event. The update after it shows that the stream stays open.
  handler.OnUpdate(firebase::remote_config::ConfigUpdate{}, 3);
  handler.OnUpdate(firebase::remote_config::ConfigUpdate{{"c"}}, 0);
  // The first sink was replaced by the later OnListen calls before any update came, although
  // "[DEFAULT]" still has its registration.
  EXPECT_THAT(first_log, ElementsAre());
  EXPECT_THAT(second_log,
              ElementsAre("success:b,a,",
                          "error:firebase_remote_config:Error listening for config updates.",
                          "success:c,"));

  // Cancelling an app that never listened is no error and leaves the other registrations alone.
  EncodableValue never(EncodableMap{{EncodableValue("appName"), EncodableValue("never")}});
  EXPECT_EQ(handler.OnCancel(&never), nullptr);
  EXPECT_EQ(handler.OnCancel(&second), nullptr);
  EXPECT_THAT(handler.ListeningApps(), ElementsAre("[DEFAULT]"));
  // A plain string is not read as an app name. It falls back to "[DEFAULT]", so this cancel
  // removes the last registration.
  EncodableValue not_a_map("second");
  EXPECT_EQ(handler.OnCancel(&not_a_map), nullptr);  // names "[DEFAULT]"
  EXPECT_THAT(handler.ListeningApps(), ElementsAre());
}

// An update reported on a client's thread reaches the Dart side through the update channel, which
// sends from there under the messenger's lock.
TEST_F(RemoteConfigPluginTest, AnUpdateFromAClientThreadReachesTheDartSide) {
  ASSERT_NE(CreateApp("[DEFAULT]"), nullptr);
  const auto& codec = flutter::StandardMethodCodec::GetInstance();
  engine_testing::TestEngine engine;
  // Declared before the channel, which keeps a pointer to it, and therefore destroyed after it.
  messaging::ThreadSafeMessenger messenger(engine.messenger());
  flutter::EventChannel<> channel(
      &messenger, firebase_remote_config_windows::ConfigUpdateChannelName(), &codec);
  auto handler = std::make_unique<ConfigUpdateStreamHandler>();
  // Taken before the move: the channel owns the handler afterwards, and the pointer is valid as
  // long as the channel keeps it.
  ConfigUpdateStreamHandler* stream = handler.get();
  channel.SetStreamHandler(std::move(handler));
  // The handler gets its sink only through a "listen" call. The null argument selects "[DEFAULT]",
  // the app created above.
  engine.Deliver(firebase_remote_config_windows::ConfigUpdateChannelName(),
                 *codec.EncodeMethodCall(flutter::MethodCall<>("listen", nullptr)));
  std::thread client([&] { stream->OnUpdate(firebase::remote_config::ConfigUpdate{{"a"}}, 0); });
  // Joining first makes sure the update has been sent, and that the engine's list is no longer
  // being written when it is read.
  client.join();
  EncodableValue keys(EncodableList{EncodableValue("a")});
  // Exactly one message is expected, on the update channel, holding the key list in the success
  // envelope that the Dart side decodes.
  EXPECT_THAT(engine.sent(),
              ElementsAre(std::make_pair(firebase_remote_config_windows::ConfigUpdateChannelName(),
                                         *codec.EncodeSuccessEnvelope(&keys))));
}

// A second registration on the same running engine (another registrar) keeps the update channel:
// the earlier registration's messenger goes before the new one takes the channel.
TEST_F(RemoteConfigPluginTest, ASecondRegistrationKeepsTheUpdateChannel) {
  engine_testing::TestEngine engine;
  // Goes through the exported C entry, so the lookup of the registrar and the wrapping of the
  // messenger are covered too.
  FirebaseRemoteConfigPluginCApiRegisterWithRegistrar(engine.Registrar("RemoteConfigOne"));
  FirebaseRemoteConfigPluginCApiRegisterWithRegistrar(engine.Registrar("RemoteConfigTwo"));
  // If the first registration were taken down after the second had opened the channel, the handler
  // would be gone here.
  EXPECT_TRUE(engine.Handles(firebase_remote_config_windows::ConfigUpdateChannelName()));
}

}  // namespace
