// Kills a saving program with SIGKILL in the middle of its saves, many times over, for each store
// that outlives the process: the store left behind always loads as one whole generation, and that
// generation is the last one whose save had returned, or the one after it. Every store writes a
// temporary file and renames it over the store, so a temporary file shows that the saver is inside
// a save: three rounds in four stop the saver (SIGSTOP) a moment after it creates one, let it go
// on (up to a hundred times) until a stop finds it inside a save, and kill it there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
#include "user_secure_test_util.h"

extern char** environ;

namespace {

using firebase::remote_config::internal::ConfigFile;
using firebase::remote_config::internal::LayeredConfigs;

constexpr char kCredentialService[] = "com.velthorne.quillamore.crash";

// How long the test waits for the saver before it fails: generous, since sanitizer builds on a busy
// machine run many times slower.
constexpr std::chrono::seconds kWait{30};
// The saves asked for at once where the saver is to run freely: enough that it is still saving
// when a round kills it, few enough that its lines never fill the pipe (which would hold it).
constexpr int kFreeSaves = 1000;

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

// The temporary files that saves have left anywhere under `folder`.
std::vector<std::filesystem::path> Temporaries(const std::string& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().find(".tmp") != std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// Removes the temporary files that killed saves left anywhere under `folder`; how many there were.
int RemoveLeftoverTemporaries(const std::string& folder) {
  std::vector<std::filesystem::path> leftovers = Temporaries(folder);
  for (const auto& path : leftovers) std::filesystem::remove(path);
  return static_cast<int>(leftovers.size());
}

// Milliseconds until `deadline`, at least 0.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The saver program, started on a store: it saves as often as it is asked to, its "saved N" lines
// read through a pipe. It ends by itself once this object has gone.
class Saver {
 public:
  Saver(const char* store, const std::string& name, uint64_t first_generation) {
    // Its input is a socket, so that asking a saver that has ended fails instead of raising
    // SIGPIPE.
    int in[2], out[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    std::string first = std::to_string(first_generation);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const char* program = QUILLAMORE_SAVE_LOOP;
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(store),
                    const_cast<char*>(name.c_str()), first.data(), nullptr};
    if (posix_spawn(&pid_, program, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~Saver() {
    if (pid_ > 0) Kill();
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
  }

  bool started() const { return pid_ > 0 && output_ >= 0; }
  pid_t pid() const { return pid_; }

  // Asks for `count` more saves.
  bool Ask(int count) {
    std::string asks(static_cast<size_t>(count), 's');
    return ::send(input_, asks.data(), asks.size(), MSG_NOSIGNAL) == count;
  }

  // The generation of its next "saved N" line; false when its output has ended, or when no line
  // came within kWait.
  bool NextSaved(uint64_t* generation) {
    auto deadline = std::chrono::steady_clock::now() + kWait;
    size_t end;
    while ((end = lines_.find('\n')) == std::string::npos) {
      pollfd ready{output_, POLLIN, 0};
      char chunk[4096];
      ssize_t size = 0;
      if (::poll(&ready, 1, MillisecondsUntil(deadline)) != 1 ||
          (size = ::read(output_, chunk, sizeof(chunk))) <= 0) {
        return false;
      }
      lines_.append(chunk, static_cast<size_t>(size));
    }
    *generation = std::strtoull(lines_.c_str() + 6, nullptr, 10);
    lines_.erase(0, end + 1);
    return true;
  }

  // Stops it where it is (SIGSTOP) and waits until it has stopped; Continue lets it go on.
  bool Stop() {
    int status = 0;
    return pid_ > 0 && ::kill(pid_, SIGSTOP) == 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ &&
           WIFSTOPPED(status);
  }
  bool Continue() { return pid_ > 0 && ::kill(pid_, SIGCONT) == 0; }

  // Kills it and waits for its end; true when the kill ended it.
  bool Kill() {
    pid_t pid = pid_;
    if (pid <= 0) return false;  // kill(-1) would reach every process
    pid_ = -1;
    int status = 0;
    return ::kill(pid, SIGKILL) == 0 && ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status);
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string lines_;  // read, not yet taken
};

// Tells when temporary files are created in a folder. It also watches them renamed away, so that
// two creations of the same name are never merged into one event.
class TemporaryFileWatch {
 public:
  explicit TemporaryFileWatch(const std::string& folder) : fd_(inotify_init1(IN_CLOEXEC)) {
    if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_FROM) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~TemporaryFileWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool watching() const { return fd_ >= 0; }

  // Waits until `count` files whose names hold ".tmp" have been created since the last call;
  // false when `saver` ends first, or when kWait passes.
  bool Wait(pid_t saver, int count) const {
    alignas(inotify_event) char events[4096];
    pollfd ready{fd_, POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + kWait;
    while (count > 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (::poll(&ready, 1, 100) != 1) {
        siginfo_t ended{};
        if (::waitid(P_PID, static_cast<id_t>(saver), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            ended.si_pid == saver) {
          return false;
        }
        continue;
      }
      ssize_t size = ::read(fd_, events, sizeof(events));
      for (ssize_t at = 0; at < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if ((event->mask & IN_CREATE) != 0 && event->len > 0 &&
            std::string(event->name).find(".tmp") != std::string::npos) {
          --count;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return true;
  }

  // Forgets the creations seen so far but not yet waited for.
  void Forget() const {
    alignas(inotify_event) char events[4096];
    pollfd ready{fd_, POLLIN, 0};
    while (::poll(&ready, 1, 0) == 1 && ::read(fd_, events, sizeof(events)) > 0) {
    }
  }

 private:
  int fd_;
};

struct StoreCase {
  const char* store;   // the saver's first argument
  const char* folder;  // where the store's file lies, under the test's folder
  Loader load;
  int rounds;
  // How long after a temporary file appears the stop may come. A heartbeat save has written and
  // renamed its file within a few hundred microseconds, so those stops follow at once.
  useconds_t latest_stop_us;
};

class SaverTest : public ::testing::Test {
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

class CrashSafetyTest : public SaverTest, public ::testing::WithParamInterface<StoreCase> {};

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
    // Each round saves generations no earlier round did, so what an earlier round left never
    // passes for this round's save.
    Saver saver(c.store, name, static_cast<uint64_t>(round) * 1000000);
    ASSERT_TRUE(saver.started());
    uint64_t finished = 0;
    ASSERT_TRUE(saver.Ask(1));
    ASSERT_TRUE(saver.NextSaved(&finished)) << "round " << round << ": no save finished";
    if (round % 4 == 0) {
      // Let it run into later saves, killing it at a different point every round.
      ASSERT_TRUE(saver.Ask(kFreeSaves));
      ::usleep(std::uniform_int_distribution<useconds_t>(0, 30000)(random));
    } else {
      // One save at a time; each stop that finds the saver outside it lets it go on, and the next
      // save is stopped in turn.
      TemporaryFileWatch watch(folder_.path() + "/" + c.folder);
      ASSERT_TRUE(watch.watching());
      for (int stop = 0; stop < 100; ++stop) {
        ASSERT_TRUE(saver.Ask(1)) << "round " << round;
        ASSERT_TRUE(watch.Wait(saver.pid(), 1))
            << "round " << round << ": the saver ended or made no temporary file";
        ::usleep(std::uniform_int_distribution<useconds_t>(0, c.latest_stop_us)(random));
        ASSERT_TRUE(saver.Stop()) << "round " << round;
        if (!Temporaries(folder_.path()).empty()) break;
        watch.Forget();
        ASSERT_TRUE(saver.Continue()) << "round " << round;
      }
    }
    ASSERT_TRUE(saver.Kill());
    // Every "saved N" line it wrote before it died: N is the last save known to have finished.
    while (saver.NextSaved(&finished)) {
    }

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
  // Kills must land inside saves, or the rounds above did not test what they claim.
  EXPECT_GT(killed_inside_a_save, 0);
}

// A save killed while it wrote over the stored parts leaves them mixed, and only the count of its
// next set keeps its text whole. The next process's first save is killed once the stand-in has
// begun its first, second, … rewrite of its file (one per credential written or deleted; the kill
// may come a little later): what it leaves is always a whole text, the last one finished or the
// one after it.
TEST_F(SaverTest, AFirstSaveAfterAnInterruptedOneKilledAtAnyStepLeavesAWholeText) {
  firebase::secure::UserSecureWindowsInternal backend("auth", kCredentialService);
  constexpr size_t kPart = firebase::secure::UserSecureWindowsInternal::kPartSize;
  const std::string app = "crash-app";
  const std::string earlier = firebase_test::CrashUserData(2);      // three parts
  const std::string interrupted = firebase_test::CrashUserData(4);  // two parts
  for (int step = 1; step <= 18; ++step) {
    backend.SaveUserData(app, earlier);
    firebase_test::WriteCredential(backend.NextTargetName(app, 1), interrupted.substr(0, kPart));
    firebase_test::WriteCredential(backend.NextTargetName(app, 2), interrupted.substr(kPart));
    firebase_test::WriteCredential(backend.NextTargetName(app, 0), "2");
    firebase_test::WriteCredential(backend.TargetName(app, 0), interrupted.substr(0, kPart));
    ASSERT_EQ(LoadCredentials(app), 4);
    RemoveLeftoverTemporaries(folder_.path());

    TemporaryFileWatch watch(folder_.path());
    ASSERT_TRUE(watch.watching());
    Saver saver("credentials", app, 5);
    ASSERT_TRUE(saver.started());
    ASSERT_TRUE(saver.Ask(kFreeSaves));
    ASSERT_TRUE(watch.Wait(saver.pid(), step))
        << "step " << step << ": the saver ended or made no temporary file";
    ASSERT_TRUE(saver.Kill());
    // The interrupted text (generation 4) stands for the last save finished until the saver
    // reports one of its own (from 5 on).
    uint64_t finished = 4;
    while (saver.NextSaved(&finished)) {
    }
    int64_t loaded = LoadCredentials(app);
    EXPECT_TRUE(loaded >= 0 && (static_cast<uint64_t>(loaded) == finished ||
                                static_cast<uint64_t>(loaded) == finished + 1))
        << "killed in step " << step << ": loaded " << loaded << ", last finished " << finished;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, CrashSafetyTest,
    ::testing::Values(StoreCase{"remote_config", "", &LoadRemoteConfig, 40, 2000},
                      StoreCase{"heartbeat", "firebase-heartbeat", &LoadHeartbeats, 120, 0},
                      StoreCase{"credentials", "", &LoadCredentials, 40, 2000}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.store); });

}  // namespace
