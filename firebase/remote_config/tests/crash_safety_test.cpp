// Kills a program with SIGKILL in the middle of its saves, many times over, and checks that the
// store left behind always loads as one whole generation.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "crash_store.h"
#include "internal/config_store.h"
#include "temp_folder.h"

extern char** environ;

namespace {

using firebase::remote_config::internal::ConfigFile;
using firebase::remote_config::internal::LayeredConfigs;

TEST(CrashSafetyTest, KilledSavesLeaveTheOldOrTheNewStore) {
  firebase_test::TempFolder folder;
  std::string path = folder.path() + "/remote_config_data";
  std::mt19937 random(20261215);
  uint64_t last_generation = 0;
  for (int round = 0; round < 40; ++round) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* program = QUILLAMORE_SAVE_LOOP;
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(path.c_str()), nullptr};
    pid_t child;
    ASSERT_EQ(posix_spawn(&child, program, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FILE* lines = ::fdopen(out[0], "r");
    char line[64];
    ASSERT_NE(std::fgets(line, sizeof(line), lines), nullptr);  // one save finished
    // Let it run into a later save, stopping it at a different point every round.
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 30000)(random));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::fclose(lines);

    LayeredConfigs loaded = ConfigFile(path).Load();
    uint64_t generation = loaded.defaults.timestamp;
    ASSERT_EQ(loaded, firebase_test::CrashStoreGeneration(generation)) << "round " << round;
    ASSERT_EQ(loaded.active.config["firebase"].size(), 2000u);
    last_generation = generation;
  }
  RecordProperty("last_generation", static_cast<int>(last_generation));
}

}  // namespace
