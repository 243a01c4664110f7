/*
 * Checks app creation, configuration loading, library registration, teardown and the data folder
 * helper by comparing return values, captured log lines and files on disk. Most tests use a
 * fixture that points the process-wide default configuration path at a temporary folder, then
 * write a configuration there or leave the folder empty before they create apps or load options.
 * Apps and library versions live in registries that outlast a test, so the fixture deletes the
 * apps and resets the path after each one. The heartbeat test also waits for a background thread,
 * and must join it before it reads the log.
 */
#include "firebase/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "firebase/app_data_dir.h"
#include "firebase/cleanup_notifier.h"
#include "firebase/heartbeat_controller.h"
#include "internal/app_registry.h"
#include "local_app_data.h"
#include "log_capture.h"
#include "quillamore_desktop.h"
#include "temp_folder.h"

namespace {

using firebase::App;
using firebase::AppOptions;
using firebase_test::LogCapture;
using firebase_test::TempFolder;
using ::testing::Contains;

// The first client has no package name and the second has one; the tests expect the second one's
// app ID, "1:1234:android:abc". Its key list starts with an empty object, so the first usable key
// is "file-key", and "unknown_field" must not make parsing fail.
constexpr char kConfig[] = R"({
  "project_info": {"project_number": "1234", "firebase_url": "https://q.firebaseio.com",
                   "project_id": "quill-file", "storage_bucket": "quill.appspot.com"},
  "client": [
    {"client_info": {"mobilesdk_app_id": "1:1234:android:none"}},
    {"client_info": {"mobilesdk_app_id": "1:1234:android:abc",
                     "android_client_info": {"package_name": "com.velthorne.quillamore"}},
     "api_key": [{}, {"current_key": "file-key"}, {"current_key": "later-key"}],
     "services": {"analytics_service": {"analytics_property": {"tracking_id": "UA-1"}}},
     "unknown_field": [1, 2, 3]}
  ],
  "configuration_version": "1"
})";

// Fills exactly the three required fields, so App::Create succeeds even when the configuration
// folder is empty.
AppOptions Complete() {
  AppOptions options;
  options.api_key = "key";
  options.app_id = "app";
  options.project_id = "project";
  return options;
}

// TearDown runs before the members are destroyed, so the apps are deleted while both folders still
// exist.
class AppTest : public ::testing::Test {
 protected:
  // The "/" is added here because a path without a trailing separator gets a "\", which finds no
  // file on Linux.
  void SetUp() override { App::SetDefaultConfigPath((config_.path() + "/").c_str()); }
  void TearDown() override {
    // A leftover "alpha" would be handed to the next test that creates "alpha", together with its
    // old options.
    App::DeleteAll();
    App::SetDefaultConfigPath("");
  }
  firebase_test::LocalAppData data_;
  TempFolder config_;
};

// The name alone identifies an app: the second call returns the same pointer, logs an error and
// drops the new key.
TEST_F(AppTest, CreatingTwiceKeepsTheFirstOptions) {
  LogCapture capture;
  App* first = App::Create(Complete(), "alpha");
  ASSERT_NE(first, nullptr);
  AppOptions other = Complete();
  other.api_key = "other";
  EXPECT_EQ(App::Create(other, "alpha"), first);
  EXPECT_EQ(first->options().api_key, "key");
  EXPECT_TRUE(capture.Contains("ERROR: App alpha already created, options will not be applied."));
  EXPECT_EQ(App::GetInstance("alpha"), first);
  EXPECT_EQ(App::GetInstance("beta"), nullptr);
}

// With two required fields empty, creation turns to the configuration file. The folder is empty,
// so the load fails, the required-field check fails after it, and no half-made app may stay
// registered.
TEST_F(AppTest, MissingRequiredOptionsWithoutAConfigurationFileFail) {
  LogCapture capture;
  AppOptions options;
  options.api_key = "key";
  EXPECT_EQ(App::Create(options, "alpha"), nullptr);
  EXPECT_EQ(App::GetApps().size(), 0u);
  EXPECT_TRUE(capture.Contains(
      "ERROR: Failed to load default options when attempting to populate missing fields"));
  EXPECT_TRUE(
      capture.Contains("ERROR: App ID, API key, and Project ID must be specified in App options."));
  // The message lists the paths that were tried, the desktop file first. The expected prefix ends
  // in ", " because another path follows it.
  auto lines = capture.lines();
  EXPECT_THAT(lines,
              Contains(::testing::StartsWith("ERROR: Unable to load Firebase app options ([" +
                                             config_.path() + "/google-services-desktop.json, ")));
}

// Each round sets one required field and leaves two to the file. With own = 1 the app has app_id
// "own-value", api_key "file-key" and project_id "quill-file".
TEST_F(AppTest, OnlyEmptyRequiredFieldsComeFromTheFile) {
  config_.Write("google-services.json", kConfig);
  using Field = std::string AppOptions::*;
  // Entry i of this array and entry i of from_file describe the same field, so both must keep one
  // order.
  const Field fields[] = {&AppOptions::api_key, &AppOptions::app_id, &AppOptions::project_id};
  const std::string from_file[] = {"file-key", "1:1234:android:abc", "quill-file"};
  for (int own = 0; own < 3; ++own) {
    AppOptions options;
    options.*fields[own] = "own-value";
    // A new name for each round, since a repeated one would return the earlier app with its
    // earlier options.
    std::string name = "app" + std::to_string(own);
    App* app = App::Create(options, name.c_str());
    ASSERT_NE(app, nullptr) << own;
    for (int field = 0; field < 3; ++field) {
      EXPECT_EQ(app->options().*fields[field], field == own ? "own-value" : from_file[field])
          << own << " " << field;
    }
    EXPECT_EQ(app->options().database_url, "") << own;  // not among the three
  }
}

// Both file names are present and the desktop one must win: had the other been read, package_name
// would be "p" and project_id "fallback".
TEST_F(AppTest, ConfigurationFileFieldsAndThePreferredFileName) {
  config_.Write("google-services.json", R"({"project_info": {"project_id": "fallback"},
      "client": [{"client_info": {"android_client_info": {"package_name": "p"}}}]})");
  config_.Write("google-services-desktop.json", kConfig);
  AppOptions options;
  ASSERT_TRUE(options.LoadDefault());
  EXPECT_EQ(options.package_name, "com.velthorne.quillamore");
  EXPECT_EQ(options.api_key, "file-key");  // the first present key of the list
  EXPECT_EQ(options.database_url, "https://q.firebaseio.com");
  EXPECT_EQ(options.messaging_sender_id, "1234");
  EXPECT_EQ(options.storage_bucket, "quill.appspot.com");
  EXPECT_EQ(options.ga_tracking_id, "UA-1");
  // The configuration holds no OAuth client, so this field keeps its empty default.
  EXPECT_EQ(options.client_id, "");
}

// Windows editors often save UTF-8 with a byte-order mark.
TEST_F(AppTest, AConfigurationFileWithAByteOrderMarkLoads) {
  config_.Write("google-services-desktop.json", std::string("\xEF\xBB\xBF") + kConfig);
  AppOptions options;
  ASSERT_TRUE(options.LoadDefault());
  EXPECT_EQ(options.api_key, "file-key");
}

// The limit is inclusive: 512000 bytes load and 512001 do not. Trailing spaces are legal JSON
// whitespace, so size is the only difference between the two files.
TEST_F(AppTest, ConfigurationFileSizeLimit) {
  std::string base = kConfig;
  std::string exact = base + std::string(512000 - base.size(), ' ');
  config_.Write("google-services.json", exact);
  AppOptions options;
  EXPECT_TRUE(options.LoadDefault());
  config_.Write("google-services.json", exact + " ");
  LogCapture capture;
  EXPECT_FALSE(AppOptions().LoadDefault());
}

// Messages are compared by prefix, because a parse error continues with details from the parser.
TEST_F(AppTest, MalformedConfigurationsAreRefusedWithTheirMessages) {
  struct Row {
    const char* json;
    const char* message;
  } rows[] = {
      {"{not json", "ERROR: Failed to parse Firebase config: "},
      {R"({"client": []})", "ERROR: 'project_info' not found in Firebase config."},
      {R"({"project_info": {}, "client": [{"client_info": {}}]})",
       "ERROR: 'client' data (oauth client ID, API key etc.) not found in Firebase config."},
      {R"({"project_info": {"project_id": 5}})", "ERROR: Failed to parse Firebase config: "},
      // Schema language before the object could redefine what the text is read as.
      {R"(table Evil { project_info:string; } root_type Evil; {"project_info": "x"})",
       "ERROR: Failed to parse Firebase config: the text is not a JSON object."},
  };
  for (const Row& row : rows) {
    // A new capture for each row, so that a message logged for an earlier row cannot satisfy this
    // one.
    LogCapture capture;
    AppOptions options;
    options.api_key = "untouched";
    EXPECT_FALSE(options.LoadFromJsonConfig(row.json)) << row.json;
    // A refused configuration must not change fields that were set before the call.
    EXPECT_EQ(options.api_key, "untouched");
    EXPECT_THAT(capture.lines(), Contains(::testing::StartsWith(row.message))) << row.json;
  }
  // A client with just a package name is enough to be accepted. Each of the five absent values
  // costs one warning, and the exact comparison also fixes their order and rules out further
  // lines.
  LogCapture capture;
  AppOptions sparse;
  EXPECT_TRUE(sparse.LoadFromJsonConfig(
      R"({"project_info": {}, "client": [{"client_info": {"android_client_info": {"package_name": "p"}}}]})"));
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"WARNING: Database URL not set in the Firebase config.",
                                      "WARNING: Storage bucket not set in the Firebase config.",
                                      "WARNING: Project ID not set in the Firebase config.",
                                      "WARNING: API key not set in the Firebase config.",
                                      "WARNING: App ID not set in the Firebase config."}));
}

// Plain byte order would give "Early", "__FIRAPP_DEFAULT", "alpha", "beta", as 'E' is 0x45, '_' is
// 0x5F and 'a' is 0x61. The default app is moved behind the others whatever its place in that
// order.
TEST_F(AppTest, GetAppsPutsTheDefaultAppLast) {
  App* beta = App::Create(Complete(), "beta");
  App* fallback = App::Create(Complete(), App::kDefaultAppName);
  App* alpha = App::Create(Complete(), "alpha");
  App* early = App::Create(Complete(), "Early");  // sorts before "__FIRAPP_DEFAULT"
  EXPECT_EQ(App::GetApps(), (std::vector<App*>{early, alpha, beta, fallback}));
  EXPECT_EQ(App::GetInstance(), fallback);
  EXPECT_EQ(App::GetAnyInstance(), fallback);  // the default app, though another sorts first
  // Deleting an app also takes it out of the registry. With no default app left, GetAnyInstance
  // falls back to the first of the sorted list.
  delete fallback;
  EXPECT_EQ(App::GetInstance(), nullptr);
  EXPECT_EQ(App::GetAnyInstance(), early);
}

// Creating the first app registers the standard libraries, so the user agent is complete without
// any explicit registration.
TEST_F(AppTest, LibraryRegistrationAndTheUserAgent) {
  App::Create(Complete(), "alpha");
  EXPECT_EQ(App::GetUserAgent(),
            "desktop-client/13.9.0 desktop-client-arch/x86_64 desktop-client-buildsrc/ci_built "
            "desktop-client-os/windows desktop-client-stl/MD");
  {
    // Registering the same version again is silent; a different version warns and replaces the old
    // one.
    LogCapture capture;
    App::RegisterLibrary("desktop-client", "13.9.0");
    EXPECT_TRUE(capture.lines().empty());
    App::RegisterLibrary("desktop-client", "14.0.0");
    EXPECT_TRUE(capture.Contains(
        "WARNING: Library desktop-client is already registered with version 13.9.0. This will "
        "be overridden with version 14.0.0."));
  }
  EXPECT_THAT(App::GetUserAgent(), ::testing::StartsWith("desktop-client/14.0.0 "));
  // "broken" has no "/" and so is no name and version pair, yet the entry after it must still be
  // registered.
  App::RegisterLibrariesFromUserAgent("firebase-plugin-core/4.14.0 broken wrapper-engine/1.0");
  EXPECT_EQ(App::GetLibraryVersion("firebase-plugin-core"), "4.14.0");
  EXPECT_EQ(App::GetOuterMostSdk(),
            std::make_pair(std::string("wrapper-engine"), std::string("1.0")));

  // The last app takes the library registry with it; the next app registers the standard
  // libraries again.
  App::DeleteAll();
  App::Create(Complete(), "beta");
  EXPECT_THAT(App::GetUserAgent(), ::testing::StartsWith("desktop-client/13.9.0 "));
  EXPECT_EQ(App::GetLibraryVersion("firebase-plugin-core"), "");
}

// Deleting the app runs the teardown callbacks still registered with its notifier. service_b was
// unregistered and adds nothing; service_a has only its second callback left, which logs 10 * 1,
// so the log is {10} and not {1, 10}.
TEST_F(AppTest, DeletingAnAppTearsDownItsServices) {
  App* app = App::Create(Complete(), "alpha");
  firebase::CleanupNotifier* notifier = firebase::app_registry::FindNotifier(app);
  ASSERT_NE(notifier, nullptr);
  // Static because the callbacks are lambdas without captures: they can reach a static pointer but
  // not the local vector.
  static std::vector<int>* torn_down;
  std::vector<int> log;
  torn_down = &log;
  int service_a = 1, service_b = 2;
  notifier->RegisterObject(&service_a,
                           [](void* s) { torn_down->push_back(*static_cast<int*>(s)); });
  notifier->RegisterObject(&service_b,
                           [](void* s) { torn_down->push_back(*static_cast<int*>(s)); });
  notifier->UnregisterObject(&service_b);
  // A second registration of the same object replaces the first.
  notifier->RegisterObject(&service_a,
                           [](void* s) { torn_down->push_back(10 * *static_cast<int*>(s)); });
  delete app;
  EXPECT_EQ(log, std::vector<int>{10});
  // The notifier can no longer be looked up by its owner once the app is gone.
  EXPECT_EQ(firebase::CleanupNotifier::FindByOwner(app), nullptr);
}

// App::Create logs the first heartbeat under package_name + "." + name; the controller it hands
// out keeps what it uses, so a holder may outlive the app.
TEST_F(AppTest, CreateLogsAHeartbeatAndItsControllerMayOutliveTheApp) {
  // Package "p" and app name "a.b" give the storage ID "p.a.b". The file name drops the dots,
  // hence "heartbeats-pab" further down.
  AppOptions options = Complete();
  options.package_name = "p";
  App* app = App::Create(options, "a.b");
  ASSERT_NE(app, nullptr);
  std::shared_ptr<firebase::HeartbeatController> controller = app->heartbeat_controller();
  ASSERT_NE(controller, nullptr);
  auto logger = std::make_shared<firebase::SystemLogger>();
  firebase::LoggedHeartbeats stored;
  // The logging task runs on the controller's own thread: look until it has written.
  for (int i = 0; i < 2000 && stored.last_logged_date.empty(); ++i) {
    // The first look comes without a wait; the sleeps then limit the loop to about ten seconds.
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Reading has to succeed on every look, even on one made before the task has written anything.
    ASSERT_TRUE(firebase::HeartbeatStorage("p.a.b", logger).ReadTo(&stored));
  }
  EXPECT_EQ(stored.last_logged_date, firebase::DateProviderImpl().GetDate());
  // Dates are stored by user agent, and one logged heartbeat leaves exactly one date.
  EXPECT_EQ(stored.heartbeats[App::GetUserAgent()],
            std::vector<std::string>{stored.last_logged_date});

  delete app;
  // The date provider and the logger are still there for the controller.
  std::filesystem::remove_all(data_.path() + "/firebase-heartbeat");
  // A folder now stands where the heartbeat file was, so the controller's next read fails and has
  // to log an error naming this path.
  std::filesystem::create_directories(data_.path() + "/firebase-heartbeat/heartbeats-pab");
  LogCapture capture;
  controller->LogHeartbeat();
  controller->GetAndResetStoredHeartbeats();  // cannot read a folder: logs through the app's logger
  controller.reset();                         // joins the controller's thread
  // Read after the join above, so the background work has already logged what it had to.
  EXPECT_THAT(capture.lines(), Contains(::testing::AllOf(
                                   ::testing::StartsWith("ERROR: "),
                                   ::testing::HasSubstr("/firebase-heartbeat/heartbeats-pab"))));
}

// The rejected second registration must leave the first in place: a true result and out == 1 show
// that "yes" ran, as "no" returns false and writes nothing.
TEST_F(AppTest, FunctionRegistryKeepsTheFirstRegistration) {
  App* app = App::Create(Complete(), "alpha");
  auto yes = [](App*, void*, void* out) {
    *static_cast<int*>(out) = 1;
    return true;
  };
  auto no = [](App*, void*, void*) { return false; };
  EXPECT_TRUE(app->function_registry()->RegisterFunction(7, yes));
  EXPECT_FALSE(app->function_registry()->RegisterFunction(7, no));
  int out = 0;
  EXPECT_TRUE(app->function_registry()->CallFunction(7, app, nullptr, &out));
  EXPECT_EQ(out, 1);
  // An ID that was never registered gives false instead of a failure.
  EXPECT_FALSE(app->function_registry()->CallFunction(8, app, nullptr, &out));
  EXPECT_FALSE(app->function_registry()->FunctionExists(8));
}

TEST_F(AppTest, DefaultConfigPathGetsASeparator) {
  config_.Write("google-services.json", kConfig);
  App::SetDefaultConfigPath(config_.path().c_str());  // no trailing separator
  // Replaces the path from SetUp and shows that the missing separator is added as "\".
  EXPECT_EQ(firebase::app_registry::DefaultConfigPath(), config_.path() + "\\");
  AppOptions options;
  // "\" is no separator on Linux: the file is not found there, which the path shows. On Windows
  // it is one.
  EXPECT_EQ(options.LoadDefault(), !DesktopIsSimulated());
  App::SetDefaultConfigPath((config_.path() + "/").c_str());
  EXPECT_TRUE(options.LoadDefault());
}

// An empty result means failure, with the reason in error. Repeated and trailing slashes are
// dropped: "/p//app/" becomes "/p/app".
TEST(AppDataDirTest, FoldersAndTheirErrors) {
  firebase_test::LocalAppData data;
  const std::string top = data.UniqueName();  // every folder of this test lies in it
  const std::string base = data.path() + "/" + top;
  std::string error;
  EXPECT_EQ(firebase::AppDataDir("", true, &error), "");
  EXPECT_EQ(error, "AppDataDir failed: no app_name provided");
  EXPECT_EQ(firebase::AppDataDir("a\\b", true, &error), "");
  EXPECT_EQ(error, "AppDataDir failed: app_name should not contain backward slashes");
  // With false the path is only computed, which the next check confirms by finding no folder.
  EXPECT_EQ(firebase::AppDataDir((top + "/p/app").c_str(), false, &error), base + "/p/app");
  // u8path reads the bytes as UTF-8; on Windows a plain std::string would be taken in the active
  // code page.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(base + "/p")));
  EXPECT_EQ(firebase::AppDataDir((top + "/p//app/").c_str(), true, &error), base + "/p/app");
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(base + "/p/app")));
  EXPECT_EQ(firebase::AppDataDir((top + "/p/app").c_str(), true, &error),
            base + "/p/app");  // exists: fine
  // The temporary stream closes at the end of this statement, so the file exists before the next
  // call. It blocks the middle of the path, and the error names it rather than the "sub" below it.
  std::ofstream(std::filesystem::u8path(base + "/file"), std::ios::binary) << "x";
  EXPECT_EQ(firebase::AppDataDir((top + "/file/sub").c_str(), true, &error), "");
  EXPECT_EQ(error, "Could not create directory " + base + "/file: non-directory already exists");
  // UTF-16 paths: a name outside ASCII comes back as the same UTF-8.
  EXPECT_EQ(firebase::AppDataDir((top + "/caf\xc3\xa9/\xe6\x97\xa5").c_str(), true, &error),
            base + "/caf\xc3\xa9/\xe6\x97\xa5");
  EXPECT_TRUE(
      std::filesystem::is_directory(std::filesystem::u8path(base + "/caf\xc3\xa9/\xe6\x97\xa5")));
}

}  // namespace
