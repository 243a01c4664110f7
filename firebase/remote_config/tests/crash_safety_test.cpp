// Kills a saving program with SIGKILL in the middle of its saves, many times over, for each store
// that outlives the process: the store left behind always loads as one whole generation, and that
// generation is the last one whose save had returned, or the one after it. Every store writes a
// temporary file and renames it over the store: three rounds in four kill the saver just after it
// creates one, and a temporary file left behind shows that a kill landed inside a save.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "crash_store.h"
#include "firebase/heartbeat_controller.h"
#include "firebase/log.h"
#include "firebase/secure/user_secure_windows_internal.h"
#include "internal/config_store.h"
#include "temp_folder.h"

extern char** environ;

namespace {

using firebase::remote_config::internal::ConfigFile;
using firebase::remote_config::internal::LayeredConfigs;

constexpr char kCredentialService[] = "com.velthorne.quillamore.crash";

// Loads what a killed saver left; the generation it holds, or -1 (with a test failure) when it is
// missing or not one whole generation.
using Loader = int64_t (*)(const std::string& name);

int64_t LoadRemoteConfig(const std::string& path) {
  LayeredConfigs loaded = ConfigFile(path).Load();
  uint64_t n = loaded.defaults.timestamp;
  EXPECT_EQ(loaded, firebase_test::CrashStoreGeneration(n));
  EXPECT_EQ(loaded.active.config["firebase"].size(), 2000u);
  return loaded == firebase_test::CrashStoreGeneration(n) ? static_cast<int64_t>(n) : -1;
}

int64_t LoadHeartbeats(const std::string& app_id) {
  firebase::LoggedHeartbeats loaded;
  firebase::HeartbeatStorage storage(
      app_id, std::make_shared<firebase::Logger>(&firebase::ProcessLogger()));
  EXPECT_TRUE(storage.ReadTo(&loaded));
  uint64_t n = firebase_test::GenerationOf(loaded.last_logged_date);
  bool whole = !loaded.last_logged_date.empty() &&
               loaded.heartbeats == firebase_test::CrashHeartbeats(n).heartbeats;
  EXPECT_TRUE(whole) << "last logged date " << loaded.last_logged_date;
  return whole ? static_cast<int64_t>(n) : -1;
}

int64_t LoadCredentials(const std::string& app_name) {
  std::string data = firebase::secure::UserSecureWindowsInternal("auth", kCredentialService)
                         .LoadUserData(app_name);
  uint64_t n = firebase_test::GenerationOf(data);
  bool whole = !data.empty() && data == firebase_test::CrashUserData(n);
  EXPECT_TRUE(whole) << "loaded " << data.size() << " bytes";
  return whole ? static_cast<int64_t>(n) : -1;
}

// Removes the temporary files that killed saves left anywhere under `folder`; how many there were.
int RemoveLeftoverTemporaries(const std::string& folder) {
  std::vector<std::filesystem::path> leftovers;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().find(".tmp") != std::string::npos) {
      leftovers.push_back(entry.path());
    }
  }
  for (const auto& path : leftovers) std::filesystem::remove(path);
  return static_cast<int>(leftovers.size());
}

// Tells when a temporary file is created in a folder.
class TemporaryFileWatch {
 public:
  explicit TemporaryFileWatch(const std::string& folder)
      : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_CREATE) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~TemporaryFileWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool watching() const { return fd_ >= 0; }

  // Waits up to five seconds for a file whose name holds ".tmp" to be created. It keeps the
  // thread busy instead of sleeping, so that the kill follows the creation closely.
  bool Wait() const {
    alignas(inotify_event) char events[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      ssize_t size = ::read(fd_, events, sizeof(events));
      for (ssize_t at = 0; at < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->len > 0 && std::string(event->name).find(".tmp") != std::string::npos) {
          return true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }

 private:
  int fd_;
};

struct StoreCase {
  const char* store;   // the saver's first argument
  const char* folder;  // where the store's file lies, under the test's folder
  Loader load;
  int rounds;
  // How long after a temporary file appears the kill may come. A heartbeat save has written and
  // renamed its file within a few hundred microseconds, so those kills follow at once.
  useconds_t latest_kill_us;
};

class CrashSafetyTest : public ::testing::TestWithParam<StoreCase> {
 protected:
  void SetUp() override {
    // The saver inherits these: the heartbeat file lives in the local application data folder,
    // the credentials in the stand-in Credential Manager's file.
    setenv("QUILLAMORE_LOCALAPPDATA", folder_.path().c_str(), 1);
    setenv("QUILLAMORE_CREDENTIALS", (folder_.path() + "/credentials").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUILLAMORE_LOCALAPPDATA");
    unsetenv("QUILLAMORE_CREDENTIALS");
  }

  firebase_test::TempFolder folder_;
};

TEST_P(CrashSafetyTest, KilledSavesLeaveTheLastFinishedGenerationOrTheNext) {
  const StoreCase& c = GetParam();
  // The Remote Config store is named by its path; the others by an app.
  std::string name = std::string(c.store) == "remote_config"
                         ? folder_.path() + "/remote_config_data"
                         : "crash-app";
  std::mt19937 random(20261215);
  int64_t previous = -1;
  int killed_inside_a_save = 0;
  for (int round = 0; round < c.rounds; ++round) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* program = QUILLAMORE_SAVE_LOOP;
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(c.store),
                    const_cast<char*>(name.c_str()), nullptr};
    pid_t child;
    ASSERT_EQ(posix_spawn(&child, program, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FILE* lines = ::fdopen(out[0], "r");
    char line[64];
    ASSERT_NE(std::fgets(line, sizeof(line), lines), nullptr);  // one save finished
    // Let it run into a later save, stopping it at a different point every round.
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 30000)(random));
    if (round % 4 != 0) {
      TemporaryFileWatch watch(folder_.path() + "/" + c.folder);
      ASSERT_TRUE(watch.watching());
      ASSERT_TRUE(watch.Wait()) << "round " << round << ": no save began";
      ::usleep(std::uniform_int_distribution<useconds_t>(0, c.latest_kill_us)(random));
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Every "saved N" line it wrote before it died: N is the last save known to have finished.
    uint64_t finished = std::strtoull(line + 6, nullptr, 10);
    while (std::fgets(line, sizeof(line), lines) != nullptr) {
      finished = std::strtoull(line + 6, nullptr, 10);
    }
    std::fclose(lines);

    int64_t loaded = c.load(name);
    ASSERT_GE(loaded, 0) << "round " << round;
    EXPECT_TRUE(static_cast<uint64_t>(loaded) == finished ||
                static_cast<uint64_t>(loaded) == finished + 1)
        << "round " << round << ": loaded generation " << loaded << ", last finished " << finished;
    previous = loaded;
    if (RemoveLeftoverTemporaries(folder_.path()) > 0) ++killed_inside_a_save;
  }
  RecordProperty("last_generation", static_cast<int>(previous));
  RecordProperty("killed_inside_a_save", killed_inside_a_save);
  // Some kills must land inside saves, or the rounds above did not test what they claim.
  EXPECT_GT(killed_inside_a_save, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, CrashSafetyTest,
    ::testing::Values(StoreCase{"remote_config", "", &LoadRemoteConfig, 40, 2000},
                      StoreCase{"heartbeat", "firebase-heartbeat", &LoadHeartbeats, 120, 0},
                      StoreCase{"credentials", "", &LoadCredentials, 40, 2000}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.store); });

}  // namespace
