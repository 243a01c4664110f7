#include "firebase/remote_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "firebase/locale.h"
#include "firebase/rest/transport.h"
#include "firebase/semaphore.h"
#include "firebase/variant_util.h"
#include "internal/clock.h"
#include "internal/config_store.h"
#include "internal/fetcher.h"
#include "internal/remote_config_internal.h"
#include "log_capture.h"
#include "quillamore_desktop.h"
#include "remote_config_service.h"
#include "temp_folder.h"
#include "user_secure_test_util.h"

namespace {

using firebase::App;
using firebase::AppOptions;
using firebase::FutureBase;
using firebase::Variant;
using firebase::remote_config::ConfigInfo;
using firebase::remote_config::ConfigKeyValue;
using firebase::remote_config::ConfigKeyValueVariant;
using firebase::remote_config::ConfigSettings;
using firebase::remote_config::RemoteConfig;
using firebase::remote_config::ValueInfo;
using firebase::remote_config::internal::ConfigFile;
using firebase::remote_config::internal::LayeredConfigs;
using firebase_test::Await;
using firebase_test::kWaitMs;
using firebase_test::LogCapture;
using firebase_test::TempFolder;
using quillamore_tools::LocalRemoteConfigService;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using Behaviour = LocalRemoteConfigService::Behaviour;

// Two fetches in one millisecond share a timestamp, and activation needs a newer one.
void NextMillisecond() {
  auto now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // Spins until the clock shows another value, which takes a millisecond at most in normal
  // running, so no sleep with its coarser granularity is needed.
  for (auto start = now(); now() == start;) {
  }
}

// The argument is the JSON text of the whole entries object, such as {"a": "1"}. The HTTP status
// keeps the default of Behaviour.
Behaviour Update(const std::string& entries) {
  Behaviour behaviour;
  behaviour.state = "UPDATE";
  behaviour.entries_json = entries;
  return behaviour;
}

Behaviour Status(int status) {
  Behaviour behaviour;
  behaviour.status = status;
  return behaviour;
}

// The state is passed on unchecked, so a test can also send one that the client does not know,
// such as SOMETHING_NEW.
Behaviour State(const std::string& state) {
  Behaviour behaviour;
  behaviour.state = state;
  behaviour.entries_json = "";
  return behaviour;
}

class RemoteConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The C runtime's one-time time-zone set-up happens here, before an app's heartbeat thread
    // formats dates: glibc guards both with a lock of its own that ThreadSanitizer cannot see.
    firebase::GetTimezone();
    // This has to come before the app and the client are created, because the client loads its
    // store on creation. Set later, it would leave the client with values from some other folder.
    DesktopSetEnvironment("QUILLAMORE_LOCALAPPDATA", data_.path().c_str());
    service_ = std::make_unique<LocalRemoteConfigService>();
    DesktopSetEnvironment("QUILLAMORE_REMOTE_CONFIG_BASE", service_->base_url().c_str());
    AppOptions options;
    options.api_key = "key-1";
    options.app_id = "1:2:windows:3";
    options.project_id = "quill-project";
    options.package_name = "com.velthorne.quillamore";
    // The counter is static so that each test in the process gets an app name of its own: rc-0,
    // rc-1 and so on. The name is also part of what selects the store's path.
    static std::atomic<int> counter{0};
    app_ = App::Create(options, ("rc-" + std::to_string(counter++)).c_str());
    ASSERT_NE(app_, nullptr);
    rc_ = RemoteConfig::GetInstance(app_);
    ASSERT_NE(rc_, nullptr);
  }
  void TearDown() override {
    // The client goes before the service it talks to. Both steps also work for a test that has
    // already deleted the app and nulled the pointer, or already reset the service.
    delete app_;  // deletes the client with it
    service_.reset();
    // Null removes the variable, after which the service URL is the public one again.
    DesktopSetEnvironment("QUILLAMORE_REMOTE_CONFIG_BASE", nullptr);
  }

  // Deletes the client after its saves and creates it again from the store.
  void Restart() {
    ASSERT_TRUE(RemoteConfig::WaitForEveryPendingSave(kWaitMs)) << "the saves did not finish";
    delete rc_;
    rc_ = RemoteConfig::GetInstance(app_);
    ASSERT_NE(rc_, nullptr);
  }

  // Fetch(0) with the service answering `behaviour`; the future's error (-1 when it did not
  // complete).
  int FetchWith(const Behaviour& behaviour) {
    service_->Set(behaviour);
    auto future = rc_->Fetch(0);
    ::testing::AssertionResult completed = Await(future);
    EXPECT_TRUE(completed);
    return completed ? future.error() : -1;
  }
  bool ActivateNow() {
    auto future = rc_->Activate();
    EXPECT_EQ(future.status(), firebase::kFutureStatusComplete);
    return *future.result();
  }
  void SetDefaults(std::vector<ConfigKeyValue> pairs) {
    static const ConfigKeyValue kNone = {nullptr, nullptr};  // an array, even when empty
    ASSERT_TRUE(Await(rc_->SetDefaults(pairs.empty() ? &kNone : pairs.data(), pairs.size())));
  }
  // The fetched namespace as the next save writes it (a save is asked for by setting no
  // defaults).
  std::map<std::string, std::string> FetchedNamespace() {
    SetDefaults({});
    LayeredConfigs stored = Stored();
    EXPECT_EQ(stored.fetched.config.count("firebase"), 1u);
    return stored.fetched.config["firebase"];
  }
  LayeredConfigs Stored() {
    EXPECT_TRUE(RemoteConfig::WaitForEveryPendingSave(kWaitMs)) << "the saves did not finish";
    return ConfigFile(ConfigFile::PathForApp(app_->options().package_name, app_->name())).Load();
  }

  TempFolder data_;
  std::unique_ptr<LocalRemoteConfigService> service_;
  App* app_ = nullptr;
  // Not owned separately: deleting the app deletes the client. Restart replaces this pointer, so a
  // test must not keep a copy of it across a restart.
  RemoteConfig* rc_ = nullptr;
};

TEST_F(RemoteConfigTest, GetInstanceIsOnePerAppAndNullForNoApp) {
  EXPECT_EQ(RemoteConfig::GetInstance(app_), rc_);
  EXPECT_EQ(RemoteConfig::GetInstance(nullptr), nullptr);
}

TEST_F(RemoteConfigTest, DeletingTheAppDeletesTheClientWithAWarning) {
  LogCapture log;
  delete app_;
  // Keeps TearDown from deleting the app a second time.
  app_ = nullptr;
  bool warned = false;
  for (const auto& line : log.lines()) {
    // The match stops at each 0x because the addresses differ from run to run. Comparing the first
    // position with 0 requires the line to begin with this text.
    warned |= line.find("WARNING: Remote Config object 0x") == 0 &&
              line.find("should be deleted before the App 0x") != std::string::npos;
  }
  EXPECT_TRUE(warned);
}

TEST_F(RemoteConfigTest, UpdateReplacesTheNamespaceWithExactlyItsEntries) {
  ASSERT_EQ(FetchWith(Update(R"({"old": "1", "a": "0"})")), 0);
  // Nothing is activated between the two fetches, so the second replaces the first within the
  // fetched layer. If they were merged, "old" would still be among the keys below.
  ASSERT_EQ(FetchWith(Update(R"({"a": "1", "b": "x"})")), 0);
  EXPECT_TRUE(ActivateNow());
  EXPECT_THAT(rc_->GetKeys(), ElementsAre("a", "b"));
  ValueInfo info;
  EXPECT_EQ(rc_->GetString("b", &info), "x");
  EXPECT_EQ(info.source, firebase::remote_config::kValueSourceRemoteValue);
  ConfigInfo fetch = rc_->GetInfo();
  EXPECT_EQ(fetch.last_fetch_status, 0);
  EXPECT_GT(fetch.fetch_time, 0);
}

TEST_F(RemoteConfigTest, NoTemplateRemovesTheNamespaceAndGettersFallBackToDefaults) {
  SetDefaults({{"a", "default"}});
  ASSERT_EQ(FetchWith(Update(R"({"a": "remote"})")), 0);
  ASSERT_TRUE(ActivateNow());
  ASSERT_EQ(rc_->GetString("a"), "remote");
  // The first fetch is already active here, so the second must have a later timestamp or the
  // activation below would give false.
  NextMillisecond();
  ASSERT_EQ(FetchWith(State("NO_TEMPLATE")), 0);
  EXPECT_TRUE(ActivateNow());
  ValueInfo info;
  EXPECT_EQ(rc_->GetString("a", &info), "default");
  EXPECT_EQ(info.source, firebase::remote_config::kValueSourceDefaultValue);
  // The namespace itself is gone, not merely empty as it is after EMPTY_CONFIG.
  EXPECT_EQ(Stored().active.config.count("firebase"), 0u);
}

TEST_F(RemoteConfigTest, StatesOtherThanUpdateKeepOrEmptyTheNamespace) {
  struct Case {
    const char* state;
    std::map<std::string, std::string> values;
  } cases[] = {
      {"NO_CHANGE", {{"a", "1"}}},
      {"EMPTY_CONFIG", {}},  // the namespace stays, empty
      {"SOMETHING_NEW", {{"a", "1"}}},
      {"", {{"a", "1"}}},
  };
  for (const Case& c : cases) {
    // Each case starts again from a known value, as the one before may have emptied the namespace.
    ASSERT_EQ(FetchWith(Update(R"({"a": "1"})")), 0);
    ASSERT_EQ(FetchWith(State(c.state)), 0) << c.state;
    EXPECT_EQ(FetchedNamespace(), c.values) << c.state;
  }
}

TEST_F(RemoteConfigTest, FailedFetchRecordsErrorAndKeepsValues) {
  ASSERT_EQ(FetchWith(Update(R"({"a": "kept"})")), 0);
  for (int status : {304, 500, 404}) {
    LogCapture log;
    service_->Set(Status(status));
    auto future = rc_->Fetch(0);
    ASSERT_TRUE(Await(future));
    EXPECT_EQ(future.error(), 1) << status;
    EXPECT_EQ(future.error_message(), "No Error Message");
    ConfigInfo info = rc_->GetInfo();
    EXPECT_EQ(info.last_fetch_status, 1);
    EXPECT_EQ(info.last_fetch_failure_reason, 2);
    EXPECT_EQ(info.throttled_end_time, info.fetch_time);
    EXPECT_TRUE(log.Contains("ERROR: fetching failure: http code " + std::to_string(status)));
  }
  EXPECT_TRUE(ActivateNow());
  EXPECT_EQ(rc_->GetString("a"), "kept");

  // A success after a failure changes the status and the time; the failure's reason and its
  // throttled end stay as they were.
  ConfigInfo failed = rc_->GetInfo();
  NextMillisecond();
  ASSERT_EQ(FetchWith(Update(R"({"a": "new"})")), 0);
  ConfigInfo succeeded = rc_->GetInfo();
  EXPECT_EQ(succeeded.last_fetch_status, 0);
  EXPECT_GT(succeeded.fetch_time, failed.fetch_time);
  EXPECT_EQ(succeeded.last_fetch_failure_reason, 2);
  EXPECT_EQ(succeeded.throttled_end_time, failed.throttled_end_time);
}

TEST_F(RemoteConfigTest, TimeOutIsLoggedAs408) {
  ConfigSettings settings;
  // The service never answers, so the fetch ends only through this limit. The 408 in the log is
  // therefore the client's own, not a status that was received.
  settings.fetch_timeout_in_milliseconds = 200;
  rc_->SetConfigSettings(settings);
  Behaviour hang;
  hang.hang = true;
  LogCapture log;
  EXPECT_EQ(FetchWith(hang), 1);
  EXPECT_TRUE(log.Contains("ERROR: fetching failure: http code 408"));
}

TEST_F(RemoteConfigTest, RequestDescribesTheClientAndLeavesOutUnsentFields) {
  // Locale and expectation are paired by index with the recorded requests further down, so each
  // case must send exactly one request. An empty locale name leaves languageCode out of the body
  // altogether.
  struct Case {
    const wchar_t* locale;
    bool language_sent;
  } cases[] = {{L"de-CH", true}, {L"", false}};
  for (const Case& c : cases) {
    DesktopSetLocaleName(c.locale);
    ASSERT_EQ(FetchWith(Update("{}")), 0);
  }
  // The fixture does not reset the locale, so this replaces the empty one left by the last case.
  DesktopSetLocaleName(L"en-US");
  auto requests = service_->requests();
  ASSERT_EQ(requests.size(), 2u);
  for (size_t i = 0; i < requests.size(); ++i) {
    const auto& request = requests[i];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/projects/quill-project/namespaces/firebase:fetch?key=key-1");
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
    EXPECT_EQ(request.Header("Accept"), "application/json");
    EXPECT_EQ(request.Header("x-firebase-client"), App::GetUserAgent());
    Variant body = firebase::JsonToVariant(request.body.c_str());
    // The checks that follow use the body as a map, so the test stops here if it is anything else.
    ASSERT_TRUE(body.is_map()) << request.body;
    for (const char* absent : {"countryCode", "appVersion", "analyticsUserProperties"}) {
      EXPECT_EQ(body.map().count(Variant(absent)), 0u) << absent;
    }
    EXPECT_EQ(body.map().count(Variant("languageCode")), cases[i].language_sent ? 1u : 0u);
    EXPECT_EQ(body.map().at(Variant("appId")), Variant("1:2:windows:3"));
    EXPECT_EQ(body.map().at(Variant("platformVersion")), Variant("2"));
    EXPECT_EQ(body.map().at(Variant("sdkVersion")), Variant("10300"));
    EXPECT_EQ(body.map().at(Variant("packageName")), Variant("com.velthorne.quillamore"));
    EXPECT_EQ(body.map().count(Variant("timeZone")), 1u);
    std::string id = body.map().at(Variant("appInstanceId")).AsString();
    std::string token = body.map().at(Variant("appInstanceIdToken")).AsString();
    EXPECT_EQ(id.size(), 11u);
    EXPECT_EQ(token.size(), 11u);
    EXPECT_NE(id, token);
  }
  EXPECT_THAT(requests[0].body, HasSubstr(R"("languageCode": "de_CH")"));
  // Field order is that of the request schema.
  EXPECT_LT(requests[0].body.find("appInstanceId\""), requests[0].body.find("appId\""));
  // The closing quote in each search text makes it match the end of a field name, so that
  // "appInstanceId" is not found in "appInstanceIdToken".
  EXPECT_LT(requests[0].body.find("appId\""), requests[0].body.find("languageCode\""));
  EXPECT_LT(requests[0].body.find("timeZone\""), requests[0].body.find("sdkVersion\""));
}

// Fetched values are fresh while fetched + expiration × 1000 ≥ now, the boundary included.
TEST(FetchFreshnessTest, FreshUpToAndIncludingTheExpiration) {
  using firebase::remote_config::internal::FetchedValuesAreFresh;
  const uint64_t fetched = 1800000000000;  // milliseconds since 1970
  struct Case {
    const char* what;
    uint64_t fetched_ms;
    uint64_t expiration_s;
    int64_t now_ms;
    bool fresh;
  } cases[] = {
      {"at the expiration", fetched, 60, fetched + 60000, true},
      {"a millisecond past it", fetched, 60, fetched + 60001, false},
      {"a millisecond before it", fetched, 60, fetched + 59999, true},
      {"at the fetch", fetched, 1, fetched, true},
      {"clock before the fetch", fetched, 1, fetched - 5000, true},
      {"clock before 1970", fetched, 1, -1, true},
      {"never fetched", 0, 43200, static_cast<int64_t>(fetched), false},
      {"longest expiration", fetched, UINT64_MAX, INT64_MAX, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FetchedValuesAreFresh(c.fetched_ms, c.expiration_s, c.now_ms), c.fresh) << c.what;
  }
}

TEST(InstanceIdTest, FoldsTheGuidIntoElevenUrlSafeCharacters) {
  const uint8_t guid[16] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                            0xf0, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  // byte 0: ((0xf0 ^ 0x01) & 0x0f) | 0x70 = 0x71; then 0x22 0x33 0x44 0x55 0x66 0x77 0x88.
  EXPECT_EQ(firebase::remote_config::internal::InstanceIdFromGuid(guid), "cSIzRFVmd4g");
  std::string a = firebase::remote_config::internal::NewInstanceId();
  std::string b = firebase::remote_config::internal::NewInstanceId();
  EXPECT_EQ(a.size(), 11u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
}

TEST_F(RemoteConfigTest, ActivateTwiceGivesTrueThenFalse) {
  EXPECT_FALSE(ActivateNow());  // nothing fetched: both timestamps 0
  ASSERT_EQ(FetchWith(Update(R"({"a": "1"})")), 0);
  EXPECT_TRUE(ActivateNow());
  EXPECT_FALSE(ActivateNow());
  // Reports the most recent activation, which was the one that found nothing new.
  EXPECT_EQ(*rc_->ActivateLastResult().result(), false);
}

TEST_F(RemoteConfigTest, SecondFetchAndActivateWithinTheIntervalSendsNothing) {
  service_->Set(Update(R"({"a": "1"})"));
  auto first = rc_->FetchAndActivate();
  ASSERT_TRUE(Await(first));
  EXPECT_EQ(first.error(), 0);
  ASSERT_NE(first.result(), nullptr);
  EXPECT_TRUE(*first.result());
  auto second = rc_->FetchAndActivate();
  ASSERT_EQ(second.status(), firebase::kFutureStatusComplete);
  EXPECT_EQ(second.error(), 0);
  EXPECT_EQ(second.error_message(), "No Error Message");
  EXPECT_FALSE(*second.result());
  auto fetch = rc_->Fetch();  // also within the 12 hours
  EXPECT_EQ(fetch.status(), firebase::kFutureStatusComplete);
  EXPECT_EQ(service_->requests().size(), 1u);

  ASSERT_EQ(FetchWith(Update(R"({"a": "2"})")), 0);  // Fetch(0) always goes out
  EXPECT_EQ(service_->requests().size(), 2u);
  ConfigSettings settings;
  settings.minimum_fetch_interval_in_milliseconds = 0;
  rc_->SetConfigSettings(settings);
  ASSERT_TRUE(Await(rc_->FetchAndActivate()));
  EXPECT_EQ(service_->requests().size(), 3u);
}

// The clock of the throttling test, moved by hand.
std::atomic<int64_t> test_now{0};
int64_t TestNow() { return test_now.load(); }

// Puts the test clock in place for its lifetime.
struct TestClock {
  explicit TestClock(int64_t start) {
    test_now = start;
    firebase::remote_config::internal::SetClockForTesting(&TestNow);
  }
  ~TestClock() { firebase::remote_config::internal::SetClockForTesting(nullptr); }
};

// After a successful fetch, a fetch within the expiration (the boundary itself included)
// completes at once without a request; a millisecond later it goes out. Fetch-and-activate takes
// the minimum interval as its expiration.
TEST_F(RemoteConfigTest, FetchesWithinTheExpirationOfTheLastAreNotSent) {
  constexpr int64_t kFetchedAt = 1800000000000;  // milliseconds since 1970
  constexpr int64_t kExpirationS = 3600;
  TestClock clock(kFetchedAt);
  ConfigSettings settings;
  settings.minimum_fetch_interval_in_milliseconds = kExpirationS * 1000;
  rc_->SetConfigSettings(settings);
  struct Case {
    const char* what;
    int64_t now;
    bool sent;
  } cases[] = {
      {"at the fetch", kFetchedAt, false},
      {"at the expiration", kFetchedAt + kExpirationS * 1000, false},
      {"a millisecond past it", kFetchedAt + kExpirationS * 1000 + 1, true},
  };
  for (bool and_activate : {false, true}) {
    test_now = kFetchedAt;
    ASSERT_EQ(FetchWith(Update(R"({"a": "1"})")), 0);  // Fetch(0) always goes out
    for (const Case& c : cases) {
      test_now = c.now;
      size_t before = service_->requests().size();
      FutureBase fetch =
          and_activate ? FutureBase(rc_->FetchAndActivate()) : FutureBase(rc_->Fetch(kExpirationS));
      ASSERT_TRUE(Await(fetch));
      EXPECT_EQ(service_->requests().size() - before, c.sent ? 1u : 0u)
          << c.what << (and_activate ? ", fetch and activate" : ", fetch");
    }
  }
}

// While a fetch waits on the service, every other call answers at once from the layers as they
// stand: getters, the fetch information, ensureInitialized, getAll, activation, defaults and
// their save; further fetches complete at once. The held fetch then brings the new values.
TEST_F(RemoteConfigTest, CallsDuringAHeldFetchAnswerFromTheLayersAsTheyStand) {
  SetDefaults({{"d", "default"}});
  ASSERT_EQ(FetchWith(Update(R"({"a": "before"})")), 0);
  ASSERT_TRUE(ActivateNow());
  ConfigInfo before = rc_->GetInfo();
  service_->Set(Update(R"({"a": "after"})"));
  service_->Hold();
  auto held = rc_->Fetch(0);
  ASSERT_TRUE(service_->WaitUntilHeld(1, std::chrono::milliseconds(kWaitMs)));

  EXPECT_EQ(rc_->GetString("a"), "before");
  EXPECT_EQ(rc_->GetInfo(), before);
  EXPECT_EQ(*rc_->EnsureInitialized().result(), before);
  EXPECT_EQ(rc_->GetAll().at("a"), Variant("before"));
  EXPECT_FALSE(ActivateNow());  // nothing newer has come yet
  SetDefaults({{"d", "new default"}});
  EXPECT_EQ(Stored().defaults.config["firebase"]["d"], "new default");  // the save thread too
  auto second = rc_->Fetch(0);
  EXPECT_EQ(second.status(), firebase::kFutureStatusComplete);
  EXPECT_EQ(second.error(), 0);
  auto both = rc_->FetchAndActivate();
  ASSERT_EQ(both.status(), firebase::kFutureStatusComplete);
  EXPECT_FALSE(*both.result());
  EXPECT_EQ(held.status(), firebase::kFutureStatusPending);

  service_->Release();
  ASSERT_TRUE(Await(held));
  EXPECT_EQ(held.error(), 0);
  EXPECT_TRUE(ActivateNow());
  EXPECT_EQ(rc_->GetString("a"), "after");
  EXPECT_EQ(service_->requests().size(), 2u);
}

// Fetch-and-activate activates after the exchange whatever its outcome, and its future carries
// the activation's result beside the exchange's error: after a failed exchange, values fetched
// earlier and not yet activated are activated and the result is true.
TEST_F(RemoteConfigTest, FetchAndActivateAfterAFailedExchangeGivesTheActivationsResult) {
  ConfigSettings settings;
  settings.minimum_fetch_interval_in_milliseconds = 0;  // every fetch-and-activate goes out
  rc_->SetConfigSettings(settings);
  struct Case {
    const char* what;
    bool waiting;  // values fetched and not yet activated
    bool activated;
  } cases[] = {
      {"earlier values waiting", true, true},
      {"nothing waiting", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NextMillisecond();
    ASSERT_EQ(FetchWith(Update(R"({"a": "fetched"})")), 0);
    if (!c.waiting) {
      ASSERT_TRUE(ActivateNow());
    }
    service_->Set(Status(500));
    auto both = rc_->FetchAndActivate();
    ASSERT_TRUE(Await(both));
    EXPECT_EQ(both.error(), 1);
    EXPECT_EQ(both.error_message(), "No Error Message");
    ASSERT_NE(both.result(), nullptr);
    EXPECT_EQ(*both.result(), c.activated);
    EXPECT_EQ(rc_->GetString("a"), "fetched");
    EXPECT_FALSE(ActivateNow());
  }
}

// Fetches asked for on one thread without pause while the fetch thread completes the ones before:
// each completion is followed at once by the next admission, both of which use the pending list
// and the fetched layer (ThreadSanitizer watches them). Every fetch is answered, each one that
// went out by the service, and the last completion leaves no fetch in progress. The calls stop
// once enough fetches have gone out, or at the deadline.
TEST_F(RemoteConfigTest, FetchesAdmittedWhileOthersCompleteAreEachAnswered) {
  constexpr size_t kSent = 40;
  service_->Set(Update(R"({"a": "1"})"));
  std::vector<FutureBase> sent;  // the fetches still pending when their call returned
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  for (int64_t call = 0; sent.size() < kSent && std::chrono::steady_clock::now() < deadline;
       ++call) {
    // Fetch-and-activate finds the values fresh and is answered at once, under the admission's
    // look at the fetched layer; Fetch(0) goes out whenever no fetch is in progress.
    FutureBase fetch =
        call % 2 == 0 ? FutureBase(rc_->Fetch(0)) : FutureBase(rc_->FetchAndActivate());
    if (fetch.status() == firebase::kFutureStatusPending) {
      sent.push_back(fetch);
      continue;
    }
    ASSERT_EQ(fetch.error(), 0) << "call " << call;
  }
  EXPECT_EQ(sent.size(), kSent) << "fetches that went out within " << kWaitMs << " ms";
  for (const FutureBase& fetch : sent) {
    ASSERT_TRUE(Await(fetch));
    EXPECT_EQ(fetch.error(), 0);
  }
  size_t requests = service_->requests().size();
  EXPECT_GE(requests, sent.size());
  ASSERT_EQ(FetchWith(Update(R"({"a": "2"})")), 0);  // none in progress: this one goes out
  EXPECT_EQ(service_->requests().size(), requests + 1);
}

TEST_F(RemoteConfigTest, FailedFetchDoesNotHoldBackTheNext) {
  service_->Set(Status(500));
  ASSERT_TRUE(Await(rc_->Fetch()));
  ASSERT_TRUE(Await(rc_->Fetch()));
  EXPECT_EQ(service_->requests().size(), 2u);
}

TEST_F(RemoteConfigTest, FetchDuringAFetchCompletesAtOnce) {
  Behaviour hang;
  hang.hang = true;
  service_->Set(hang);
  auto running = rc_->Fetch(0);
  auto second = rc_->Fetch(0);
  auto third = rc_->FetchAndActivate();
  EXPECT_EQ(second.status(), firebase::kFutureStatusComplete);
  EXPECT_EQ(second.error(), 0);
  ASSERT_EQ(third.status(), firebase::kFutureStatusComplete);
  EXPECT_FALSE(*third.result());
  EXPECT_EQ(running.status(), firebase::kFutureStatusPending);
  service_.reset();  // the hanging exchange ends without an answer
  ASSERT_TRUE(Await(running));
  EXPECT_EQ(running.error(), 1);
}

// A fetch still queued when its client goes never runs: its future completes with error 2 and
// "Remote Config was deleted" instead of never answering. The client here is deleted on its own
// fetch thread, by a job queued before the fetch, so that the fetch is certain not to have begun.
TEST_F(RemoteConfigTest, FetchesThatNeverRanCompleteWhenTheClientGoes) {
  using firebase::remote_config::internal::RemoteConfigInternal;
  for (bool and_activate : {false, true}) {
    SCOPED_TRACE(and_activate ? "fetch and activate" : "fetch");
    auto* client = new RemoteConfigInternal(app_);
    firebase::Semaphore queued, answered, deleted;
    client->ScheduleOnFetchThread([&] {
      EXPECT_TRUE(queued.TimedWait(kWaitMs)) << "the fetch was not queued";
      delete client;
      deleted.Post();
    });
    FutureBase fetch =
        and_activate ? FutureBase(client->FetchAndActivate()) : FutureBase(client->Fetch(0));
    int error = -1;
    std::string message;
    fetch.AddOnCompletion([&](const FutureBase& done) {
      error = done.error();
      message = done.error_message();
      answered.Post();
    });
    queued.Post();
    ASSERT_TRUE(answered.TimedWait(kWaitMs)) << "the fetch was never answered";
    // The fetch is answered from inside the deletion: the future is let go only once the client
    // is gone, never while its deletion runs on the other thread.
    ASSERT_TRUE(deleted.TimedWait(kWaitMs)) << "the client was not deleted";
    EXPECT_EQ(error, 2);
    EXPECT_EQ(message, "Remote Config was deleted");
  }
  EXPECT_EQ(service_->requests().size(), 0u);
}

TEST_F(RemoteConfigTest, RestartRestoresActiveValuesTimestampAndDefaults) {
  SetDefaults({{"d", "default"}});
  ASSERT_EQ(FetchWith(Update(R"({"a": "active"})")), 0);
  ASSERT_TRUE(ActivateNow());
  LayeredConfigs before = Stored();
  ASSERT_GT(before.active.timestamp, 0u);
  Restart();
  EXPECT_EQ(rc_->GetString("a"), "active");
  EXPECT_EQ(rc_->GetString("d"), "default");
  EXPECT_FALSE(ActivateNow());  // the restored active timestamp is not older than the fetched one
  SetDefaults({{"d", "default"}});  // writes the restored layers back
  EXPECT_EQ(Stored().active, before.active);
  EXPECT_EQ(rc_->GetInfo(), before.metadata.info);
  // The fetch information of this process: none yet, whatever the store holds.
  ASSERT_GT(before.metadata.info.fetch_time, 0);
  EXPECT_EQ(*rc_->EnsureInitialized().result(), ConfigInfo());
  // Settings are not stored.
  EXPECT_EQ(rc_->GetConfigSettings().minimum_fetch_interval_in_milliseconds, 43200000);
}

TEST_F(RemoteConfigTest, ThrottlingHoldsAcrossARestart) {
  service_->Set(Update(R"({"a": "1"})"));
  ASSERT_TRUE(Await(rc_->FetchAndActivate()));
  ASSERT_EQ(service_->requests().size(), 1u);
  Restart();
  auto again = rc_->FetchAndActivate();
  ASSERT_EQ(again.status(), firebase::kFutureStatusComplete);
  EXPECT_FALSE(*again.result());
  EXPECT_EQ(rc_->Fetch().status(), firebase::kFutureStatusComplete);
  EXPECT_EQ(service_->requests().size(), 1u);
}

TEST_F(RemoteConfigTest, FetchedValuesSurviveARestartOnlyWhenSavedAfterTheFetch) {
  ASSERT_EQ(FetchWith(Update(R"({"a": "fetched"})")), 0);
  Restart();  // a fetch alone does not save
  EXPECT_FALSE(ActivateNow());
  ASSERT_EQ(FetchWith(Update(R"({"a": "fetched"})")), 0);
  SetDefaults({});  // saves everything, the fetched layer too
  Restart();
  EXPECT_TRUE(ActivateNow());
  EXPECT_EQ(rc_->GetString("a"), "fetched");
}

TEST_F(RemoteConfigTest, FirstFetchAfterRestartReplacesTheLoadedFetchedLayer) {
  ASSERT_EQ(FetchWith(Update(R"({"loaded": "1"})")), 0);
  // Saves the fetched layer, so that the next client starts with "loaded" from the store rather
  // than from a fetch of its own.
  SetDefaults({});
  Restart();
  ASSERT_EQ(Stored().fetched.config["firebase"].count("loaded"), 1u);

  // A failed fetch keeps what this client fetched earlier, but not a fetched layer that came from
  // the store. The first fetch after loading drops that layer even when it fails, leaving it empty
  // with timestamp 0.
  ASSERT_EQ(FetchWith(Status(500)), 1);
  SetDefaults({});
  LayeredConfigs after_failure = Stored();
  EXPECT_TRUE(after_failure.fetched.config.empty());
  EXPECT_EQ(after_failure.fetched.timestamp, 0u);

  Restart();
  ASSERT_EQ(FetchWith(Update(R"({"new": "2"})")), 0);
  ASSERT_TRUE(ActivateNow());
  EXPECT_THAT(rc_->GetKeys(), ElementsAre("new"));
}

TEST_F(RemoteConfigTest, GettersConvertTheStoredText) {
  struct Case {
    const char* text;
    bool boolean;
    bool boolean_converted;
    int64_t integer;
    bool integer_converted;
    double number;
    bool number_converted;
  } cases[] = {
      {"1", true, true, 1, true, 1.0, true},
      {"true", true, true, 0, false, 0.0, false},
      {"t", true, true, 0, false, 0.0, false},
      {"yes", true, true, 0, false, 0.0, false},
      {"y", true, true, 0, false, 0.0, false},
      {"on", true, true, 0, false, 0.0, false},
      {"0", false, true, 0, true, 0.0, true},
      {"false", false, true, 0, false, 0.0, false},
      {"f", false, true, 0, false, 0.0, false},
      {"no", false, true, 0, false, 0.0, false},
      {"n", false, true, 0, false, 0.0, false},
      {"off", false, true, 0, false, 0.0, false},
      // comparisons are exact: any other spelling is no boolean word
      {"TRUE", true, false, 0, false, 0.0, false},
      {"T", true, false, 0, false, 0.0, false},
      {"Yes", true, false, 0, false, 0.0, false},
      {"Y", true, false, 0, false, 0.0, false},
      {"ON", true, false, 0, false, 0.0, false},
      {"False", true, false, 0, false, 0.0, false},
      {"F", true, false, 0, false, 0.0, false},
      {"NO", true, false, 0, false, 0.0, false},
      {"N", true, false, 0, false, 0.0, false},
      {"Off", true, false, 0, false, 0.0, false},
      {"yes ", true, false, 0, false, 0.0, false},
      {" 42", true, false, 0, false, 0.0, false},    // leading space
      {"42abc", true, false, 0, false, 0.0, false},  // trailing letters
      {"-17", true, false, -17, true, -17.0, true},
      {"2.5", true, false, 0, false, 2.5, true},
      {"1e3", true, false, 0, false, 1000.0, true},
      {"99999999999999999999", true, false, 0, false, 1e20, true},  // beyond 64 bits
      {"", true, false, 0, false, 0.0, false},
  };
  std::vector<ConfigKeyValue> pairs;
  std::vector<std::string> keys;
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    keys.push_back("k" + std::to_string(i));
  for (size_t i = 0; i < keys.size(); ++i) pairs.push_back({keys[i].c_str(), cases[i].text});
  SetDefaults(pairs);
  for (size_t i = 0; i < keys.size(); ++i) {
    const Case& c = cases[i];
    ValueInfo info;
    EXPECT_EQ(rc_->GetBoolean(keys[i].c_str(), &info), c.boolean) << '"' << c.text << '"';
    EXPECT_EQ(info.conversion_successful, c.boolean_converted) << '"' << c.text << '"';
    EXPECT_EQ(info.source, firebase::remote_config::kValueSourceDefaultValue);
    EXPECT_EQ(rc_->GetLong(keys[i].c_str(), &info), c.integer) << '"' << c.text << '"';
    EXPECT_EQ(info.conversion_successful, c.integer_converted) << '"' << c.text << '"';
    EXPECT_DOUBLE_EQ(rc_->GetDouble(keys[i].c_str(), &info), c.number) << '"' << c.text << '"';
    EXPECT_EQ(info.conversion_successful, c.number_converted) << '"' << c.text << '"';
  }
}

TEST_F(RemoteConfigTest, MissingKeysGiveEmptyValuesFromTheStaticSource) {
  ValueInfo info;
  // Starts as false so that the check below proves the getter set it.
  info.conversion_successful = false;
  EXPECT_FALSE(rc_->GetBoolean("missing", &info));
  EXPECT_EQ(info.source, firebase::remote_config::kValueSourceStaticValue);
  EXPECT_TRUE(info.conversion_successful);
  // A null key is treated like a missing one.
  EXPECT_EQ(rc_->GetLong(nullptr, &info), 0);
  EXPECT_EQ(rc_->GetString("missing"), "");
  EXPECT_TRUE(rc_->GetData("missing").empty());
}

TEST_F(RemoteConfigTest, ActiveValueWinsOverTheDefault) {
  SetDefaults({{"both", "default"}, {"only_default", "d"}});
  ASSERT_EQ(FetchWith(Update(R"({"both": "remote", "only_remote": "r"})")), 0);
  ASSERT_TRUE(ActivateNow());
  ValueInfo info;
  EXPECT_EQ(rc_->GetString("both", &info), "remote");
  EXPECT_EQ(info.source, firebase::remote_config::kValueSourceRemoteValue);
  EXPECT_THAT(rc_->GetKeys(), ElementsAre("both", "only_default", "only_remote"));
  EXPECT_THAT(rc_->GetKeysByPrefix("only_"), ElementsAre("only_default", "only_remote"));
  EXPECT_THAT(rc_->GetKeysByPrefix("x"), ElementsAre());
  // The whole set, as getAll reads it, agrees with the getters.
  std::map<std::string, firebase::remote_config::RawValue> all = rc_->GetAllRaw();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all["both"].data, "remote");
  EXPECT_EQ(all["both"].source, firebase::remote_config::kValueSourceRemoteValue);
  EXPECT_EQ(all["only_default"].data, "d");
  EXPECT_EQ(all["only_default"].source, firebase::remote_config::kValueSourceDefaultValue);
  EXPECT_EQ(all["only_remote"].source, firebase::remote_config::kValueSourceRemoteValue);
  EXPECT_EQ(rc_->GetAll().at("both"), Variant("remote"));
}

TEST_F(RemoteConfigTest, GetAllGivesEachValueItsMostSpecificKind) {
  SetDefaults({{"int", "1"},
               {"double", "2.5"},
               {"bool", "yes"},
               {"off", "off"},
               {"text", "maybe"},
               {"long_text", "a text of more than fifteen characters"}});
  std::map<std::string, Variant> all = rc_->GetAll();
  EXPECT_EQ(all.at("int"), Variant(int64_t{1}));
  EXPECT_TRUE(all.at("int").is_int64());
  EXPECT_TRUE(all.at("double").is_double());
  EXPECT_EQ(all.at("double").double_value(), 2.5);
  EXPECT_EQ(all.at("bool"), Variant(true));
  EXPECT_EQ(all.at("off"), Variant(false));
  EXPECT_EQ(all.at("text").type(), Variant::kTypeSmallString);
  EXPECT_EQ(all.at("long_text").type(), Variant::kTypeMutableString);
  EXPECT_EQ(all.size(), 6u);
}

TEST_F(RemoteConfigTest, DefaultsAreReplacedWhole) {
  SetDefaults({{"a", "1"}, {"b", "2"}});
  SetDefaults({{"c", "3"}, {nullptr, "skipped"}, {"d", nullptr}, {"c", "later wins"}});
  EXPECT_THAT(rc_->GetKeys(), ElementsAre("c"));
  EXPECT_EQ(rc_->GetString("c"), "later wins");
  ASSERT_TRUE(Await(rc_->SetDefaults(static_cast<const ConfigKeyValue*>(nullptr), 3)));
  EXPECT_THAT(rc_->GetKeys(), ElementsAre("c"));  // a null array changes nothing
  EXPECT_EQ(Stored().defaults.config["firebase"].size(), 1u);
}

TEST_F(RemoteConfigTest, VariantDefaultsBecomeTheirTextForms) {
  const uint8_t bytes[] = {'h', 'i', 0, '!'};
  std::vector<ConfigKeyValueVariant> pairs = {
      {"int", Variant(int64_t{42})},
      {"double", Variant(2.5)},
      {"bool", Variant(true)},
      {"text", Variant("words")},
      {"blob", Variant::FromMutableBlob(bytes, sizeof(bytes))},
      {"null", Variant::Null()},
      {"list", Variant::EmptyVector()},
      {"map", Variant::EmptyMap()},
  };
  ASSERT_TRUE(Await(rc_->SetDefaults(pairs.data(), pairs.size())));
  EXPECT_THAT(rc_->GetKeys(), ElementsAre("blob", "bool", "double", "int", "text"));
  EXPECT_EQ(rc_->GetString("int"), "42");
  EXPECT_EQ(rc_->GetString("double"), "2.5000000000000000");
  EXPECT_EQ(rc_->GetString("bool"), "true");
  EXPECT_EQ(rc_->GetString("blob"), std::string("hi\0!", 4));
}

TEST_F(RemoteConfigTest, SettingsAndEnsureInitialized) {
  auto initial = rc_->EnsureInitialized();
  ASSERT_EQ(initial.status(), firebase::kFutureStatusComplete);
  EXPECT_EQ(initial.error_message(), "No Error Message");
  // Before any fetch the information equals a default-constructed ConfigInfo.
  EXPECT_EQ(*initial.result(), ConfigInfo());
  ConfigSettings settings;
  settings.fetch_timeout_in_milliseconds = 60000;
  settings.minimum_fetch_interval_in_milliseconds = 3600000;
  EXPECT_EQ(rc_->SetConfigSettings(settings).error(), 0);
  EXPECT_EQ(rc_->GetConfigSettings().fetch_timeout_in_milliseconds, 60000);
  EXPECT_EQ(rc_->GetConfigSettings().minimum_fetch_interval_in_milliseconds, 3600000);
  ASSERT_EQ(FetchWith(Update("{}")), 0);
  auto after = rc_->EnsureInitialized();
  EXPECT_EQ(*after.result(), rc_->GetInfo());
  EXPECT_GT(after.result()->fetch_time, 0);
}

TEST_F(RemoteConfigTest, UpdateListenerIsNeverCalled) {
  bool called = false;
  auto registration = rc_->AddOnConfigUpdateListener(
      [&](firebase::remote_config::ConfigUpdate&&, int) { called = true; });
  // The registration is empty from the start, and calling Remove on it below must do no harm.
  EXPECT_TRUE(registration.is_empty());
  ASSERT_EQ(FetchWith(Update(R"({"a": "1"})")), 0);
  ActivateNow();
  registration.Remove();
  EXPECT_FALSE(called);
}

// Bodies that are odd but arrive with status 200.
TEST_F(RemoteConfigTest, OddResponseBodies) {
  struct Case {
    const char* what;
    std::string body;
    int error;                                   // of the fetch future
    std::map<std::string, std::string> fetched;  // the fetched namespace afterwards
  } cases[] = {
      {"not JSON fails", "this is not JSON", 1, {{"a", "1"}}},
      {"a cut-off body fails", R"({"state": "UPDATE", "entries": {"a": "2")", 1, {{"a", "1"}}},
      {"an unknown state: no change", R"({"state": "LATER"})", 0, {{"a", "1"}}},
      {"JSON of another shape fails", R"({"state": 5})", 1, {{"a", "1"}}},
      {"numbers and booleans become text",
       R"({"state": "UPDATE", "entries": {"n": 7, "d": 2.5, "b": false, "s": "x"}})",
       0,
       {{"n", "7"}, {"d", "2.5000000000000000"}, {"b", "false"}, {"s", "x"}}},
      {"UPDATE without entries empties", R"({"state": "UPDATE"})", 0, {}},
      {"entries that are a list fail", R"({"state": "UPDATE", "entries": ["a"]})", 1, {{"a", "1"}}},
      {"entries that are text fail", R"({"state": "UPDATE", "entries": "a"})", 1, {{"a", "1"}}},
      {"a value that is a map fails",
       R"({"state": "UPDATE", "entries": {"k": {"x": "1"}}})",
       1,
       {{"a", "1"}}},
      {"a null value fails", R"({"state": "UPDATE", "entries": {"k": null}})", 1, {{"a", "1"}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(FetchWith(Update(R"({"a": "1"})")), 0);
    Behaviour odd;
    odd.body = c.body;
    LogCapture log;
    EXPECT_EQ(FetchWith(odd), c.error) << c.what;
    if (c.error != 0) {
      EXPECT_EQ(rc_->GetInfo().last_fetch_failure_reason, 2) << c.what;
      EXPECT_FALSE(log.lines().empty()) << c.what;
    }
    EXPECT_EQ(FetchedNamespace(), c.fetched) << c.what;
  }
}

// A transport that records the request and answers 200 with an empty update.
class RecordingTransport : public firebase::rest::Transport {
 public:
  // The vector stays the caller's and must outlive the transport.
  explicit RecordingTransport(std::vector<int64_t>* timeouts) : timeouts_(timeouts) {}
  void Perform(firebase::rest::Request& request, firebase::rest::Response& response,
               std::unique_ptr<firebase::rest::Controller>*) override {
    timeouts_->push_back(request.timeout_ms());
    // The complete answer is delivered before Perform returns, header before body, with no thread
    // or network involved.
    std::string status = "HTTP/1.1 200 OK\r\n";
    response.ProcessHeader(status.c_str(), status.size());
    std::string body = R"({"state": "NO_CHANGE"})";
    response.ProcessBody(body.c_str(), body.size());
    request.MarkCompleted();
    response.MarkCompleted();
  }

 private:
  std::vector<int64_t>* timeouts_;
};

TEST_F(RemoteConfigTest, FetchTimeOutsAreBounded) {
  std::vector<int64_t> timeouts;
  firebase::rest::SetTransportFactory(
      [&] { return std::make_unique<RecordingTransport>(&timeouts); });
  struct Case {
    int64_t configured;
    int64_t used;
  } cases[] = {
      {0, 30000},  // zero never means "no limit"
      {-5, 30000},
      {1, 1},
      {45000, 45000},
      {2147483647, 2147483647},
      {2147483648, 2147483647},  // beyond a 32-bit long
      {INT64_MAX, 2147483647},
  };
  for (const Case& c : cases) {
    ConfigSettings settings;
    settings.fetch_timeout_in_milliseconds = c.configured;
    rc_->SetConfigSettings(settings);
    EXPECT_TRUE(Await(rc_->Fetch(0)));  // no return before the factory is reset
  }
  firebase::rest::SetTransportFactory(nullptr);
  ASSERT_EQ(timeouts.size(), sizeof(cases) / sizeof(cases[0]));
  for (size_t i = 0; i < timeouts.size(); ++i) {
    EXPECT_EQ(timeouts[i], cases[i].used) << cases[i].configured;
  }
}

// Without an app: the environment changes only while no client thread may read it.
TEST(RemoteConfigServiceBaseTest, ComesFromTheEnvironmentEachTime) {
  DesktopSetEnvironment("QUILLAMORE_REMOTE_CONFIG_BASE", "http://127.0.0.1:1");
  EXPECT_EQ(firebase::remote_config::internal::RemoteConfigProjectsUrl(),
            "http://127.0.0.1:1/v1/projects");
  DesktopSetEnvironment("QUILLAMORE_REMOTE_CONFIG_BASE", nullptr);
  EXPECT_EQ(firebase::remote_config::internal::RemoteConfigProjectsUrl(),
            "https://firebaseremoteconfig.googleapis.com/v1/projects");
}

}  // namespace
