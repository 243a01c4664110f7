/*
 * Filters, formats and delivers log messages for the whole process. The free functions and the
 * logger classes both end in the free LogMessageV, which checks the level, formats into a fixed
 * buffer and calls the current callback. Level, callback and user data share one recursive mutex,
 * held during the callback too, so messages are delivered one at a time. The default callback
 * writes to stdout and the debugger, and ends the process on an assert message.
 */
#include "firebase/log.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace firebase {

// The logger is allocated once and not deleted, so the reference stays valid while static objects
// are being destroyed.
const SystemLogger& ProcessLogger() {
  static const SystemLogger* logger = new SystemLogger();
  return *logger;
}
namespace {

constexpr size_t kMessageBuffer = 512;  // at most 511 characters
constexpr size_t kDebuggerOutputLimit = 1023;

struct ProcessLog {
  // Recursive because the callback runs with it held: a callback that logs or changes the level
  // locks it again on the same thread. A callback must not wait for another thread that logs.
  std::recursive_mutex mutex;
  LogLevel level = kLogLevelInfo;
  LogCallback callback = DefaultLogCallback;
  void* user_data = nullptr;
};

ProcessLog& processLog() {
  static ProcessLog* log = new ProcessLog();  // used until the very end of the process
  return *log;
}

std::mutex& debuggerOutputMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

}  // namespace

const char* LogLevelPrefix(LogLevel level) {
  static const char* const kPrefixes[] = {
      "VERBOSE: ", "DEBUG: ", "INFO: ", "WARNING: ", "ERROR: ", "ASSERT: "};
  // The level is the index into the table, so the entries must follow the order of the enum.
  // Values outside the range get an empty prefix.
  return level >= kLogLevelVerbose && level <= kLogLevelAssert ? kPrefixes[level] : "";
}

void LogSetLevel(LogLevel level) {
  std::lock_guard<std::recursive_mutex> lock(processLog().mutex);
  processLog().level = level;
}

LogLevel LogGetLevel() {
  std::lock_guard<std::recursive_mutex> lock(processLog().mutex);
  return processLog().level;
}

void LogSetCallback(LogCallback callback, void* user_data) {
  std::lock_guard<std::recursive_mutex> lock(processLog().mutex);
  // A null callback restores the default and drops the user data. Both change under one lock, so
  // no message pairs a callback with another's data.
  processLog().callback = callback ? callback : DefaultLogCallback;
  processLog().user_data = callback ? user_data : nullptr;
}

void DefaultLogCallback(LogLevel level, const char* message, void*) {
  const char* prefix = LogLevelPrefix(level);
  std::printf("%s%s\n", prefix, message);
  // Flushed at once because abort() below need not write out buffered output.
  std::fflush(stdout);
  {
    std::lock_guard<std::mutex> lock(debuggerOutputMutex());
    std::string text = std::string(prefix) + message;
    // Messages from LogMessageV fit: 511 characters and a prefix of at most 9 make 520. The cut
    // matters for longer texts passed by direct callers.
    if (text.size() > kDebuggerOutputLimit) text.resize(kDebuggerOutputLimit);
    ::OutputDebugStringA(text.c_str());
  }
  if (level == kLogLevelAssert) std::abort();
}

void LogMessageV(LogLevel level, const char* format, va_list args) {
  ProcessLog& log = processLog();
  std::lock_guard<std::recursive_mutex> lock(log.mutex);
  // Checked before formatting, so a filtered message costs only the lock. A filtered assert
  // message does not reach the callback, and so does not abort.
  if (level < log.level) return;
  char message[kMessageBuffer];
  // Longer messages are cut to 511 characters; vsnprintf writes the terminator within the given
  // size.
  std::vsnprintf(message, sizeof(message), format, args);
  log.callback(level, message, log.user_data);
}

// Relies on the enclosing function naming its last fixed parameter `format`. In a class method the
// unqualified LogMessageV is looked up in the class first.
#define FORWARD_TO_LOG(level)       \
  va_list args;                     \
  va_start(args, format);           \
  LogMessageV(level, format, args); \
  va_end(args)

void LogMessage(LogLevel level, const char* format, ...) { FORWARD_TO_LOG(level); }
void LogVerbose(const char* format, ...) { FORWARD_TO_LOG(kLogLevelVerbose); }
void LogDebug(const char* format, ...) { FORWARD_TO_LOG(kLogLevelDebug); }
void LogInfo(const char* format, ...) { FORWARD_TO_LOG(kLogLevelInfo); }
void LogWarning(const char* format, ...) { FORWARD_TO_LOG(kLogLevelWarning); }
void LogError(const char* format, ...) { FORWARD_TO_LOG(kLogLevelError); }
void LogAssert(const char* format, ...) { FORWARD_TO_LOG(kLogLevelAssert); }

void LoggerBase::LogMessage(LogLevel level, const char* format, ...) const {
  FORWARD_TO_LOG(level);
}
void LoggerBase::LogDebug(const char* format, ...) const { FORWARD_TO_LOG(kLogLevelDebug); }
void LoggerBase::LogInfo(const char* format, ...) const { FORWARD_TO_LOG(kLogLevelInfo); }
void LoggerBase::LogWarning(const char* format, ...) const { FORWARD_TO_LOG(kLogLevelWarning); }
void LoggerBase::LogError(const char* format, ...) const { FORWARD_TO_LOG(kLogLevelError); }
void LoggerBase::LogAssert(const char* format, ...) const { FORWARD_TO_LOG(kLogLevelAssert); }

#undef FORWARD_TO_LOG

void SystemLogger::SetLogLevel(LogLevel level) { LogSetLevel(level); }
LogLevel SystemLogger::GetLogLevel() const { return LogGetLevel(); }
void SystemLogger::LogMessageV(LogLevel level, const char* format, va_list args) const {
  // Without the namespace this would call the method itself and recurse without end.
  firebase::LogMessageV(level, format, args);
}

void Logger::LogMessageV(LogLevel level, const char* format, va_list args) const {
  // The stricter of the two levels wins: with a warning level here and info in the parent, an info
  // message stops here.
  if (level < level_ || level < parent_->GetLogLevel()) return;
  parent_->LogMessageV(level, format, args);
}

}  // namespace firebase
