#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#if defined(_WIN32)
#include <io.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "firebase/log.h"
#include "log_capture.h"
#include "quillamore_desktop.h"

namespace {

using firebase_test::LogCapture;

// Every test restores the level it changed (LogCapture does), so this sees the default.
TEST(LogTest, DefaultLevelDropsDebugAndPassesInfoAndHigher) {
  LogCapture capture;
  EXPECT_EQ(firebase::LogGetLevel(), firebase::kLogLevelInfo);
  firebase::LogVerbose("v");
  firebase::LogDebug("d");
  firebase::LogInfo("i %d", 1);
  firebase::LogWarning("w");
  firebase::LogError("e");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"INFO: i 1", "WARNING: w", "ERROR: e"}));
}

TEST(LogTest, MessagesAreCutAt511Characters) {
  LogCapture capture;
  std::string long_text(600, 'x');
  firebase::LogInfo("%s", long_text.c_str());
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "INFO: " + std::string(511, 'x'));
}

TEST(LogTest, DefaultCallbackWritesStandardOutputAndTheDebugger) {
  firebase::LogSetCallback(nullptr, nullptr);
  testing::internal::CaptureStdout();
  firebase::LogWarning("disk %s", "full");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: disk full\n");
  if (DesktopIsSimulated()) {  // only the simulated desktop keeps what the debugger was sent
    EXPECT_EQ(DesktopDebugOutput().back(), "WARNING: disk full");
  }
}

TEST(LogTest, LoggersFilterByTheirOwnLevelThenTheParents) {
  LogCapture capture;
  firebase::LogSetLevel(firebase::kLogLevelWarning);
  firebase::SystemLogger system;
  firebase::Logger app_logger(&system);  // lowest level: filtering is left to the parent
  app_logger.LogInfo("dropped by the process level");
  app_logger.LogError("kept");
  firebase::Logger strict(&system, firebase::kLogLevelError);
  strict.LogWarning("dropped by its own level");
  system.SetLogLevel(firebase::kLogLevelDebug);
  EXPECT_EQ(firebase::LogGetLevel(), firebase::kLogLevelDebug);
  app_logger.LogDebug("now kept");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"ERROR: kept", "DEBUG: now kept"}));
}

// abort() ends a Windows process with exit code 3, a POSIX one with SIGABRT.
bool Aborted(int status) {
#if defined(_WIN32)
  return status == 3;
#else
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
#endif
}

TEST(LogDeathTest, AssertEndsTheProcessThroughTheDefaultCallback) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  firebase::LogSetCallback(nullptr, nullptr);
  // The default callback writes to standard output; the death test reads standard error.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(fileno(stderr), fileno(stdout));
        firebase::LogAssert("invariant %s", "broken");
      },
      Aborted, "ASSERT: invariant broken\n");
}

}  // namespace
