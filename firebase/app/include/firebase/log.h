// The process log of the Firebase client: printf-style messages with levels. Messages below the
// process level are dropped; the rest go to the log callback, by default standard output and the
// debugger output. An assert-level message marks a broken invariant: the default callback ends
// the process after writing it. Nothing that outside input can reach (a server reply, a channel
// message, a stored file) is reported at assert level. Thread-safe.
#pragma once

#include <cstdarg>

// Lets the compiler check every format string against its arguments (clang, which the fuzz
// build uses, knows the standard form only).
#if defined(__clang__)
#define FIREBASE_PRINTF_FORMAT(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))
#elif defined(__GNUC__)
#define FIREBASE_PRINTF_FORMAT(format_index, first_argument) \
  __attribute__((format(gnu_printf, format_index, first_argument)))
#else
#define FIREBASE_PRINTF_FORMAT(format_index, first_argument)
#endif

namespace firebase {

enum LogLevel {
  kLogLevelVerbose = 0,
  kLogLevelDebug = 1,
  kLogLevelInfo = 2,
  kLogLevelWarning = 3,
  kLogLevelError = 4,
  kLogLevelAssert = 5,
};

// Receives each message that passes the level, formatted and cut at 511 characters.
typedef void (*LogCallback)(LogLevel level, const char* message, void* user_data);

void LogSetLevel(LogLevel level);
LogLevel LogGetLevel();

// Null restores the default callback.
void LogSetCallback(LogCallback callback, void* user_data);

// The default callback: the level's prefix and the message to standard output, then to the
// debugger output; aborts the process after an assert-level message.
void DefaultLogCallback(LogLevel level, const char* message, void* user_data);

// "VERBOSE: " … "ASSERT: ".
const char* LogLevelPrefix(LogLevel level);

void LogMessageV(LogLevel level, const char* format, va_list args) FIREBASE_PRINTF_FORMAT(2, 0);
void LogMessage(LogLevel level, const char* format, ...) FIREBASE_PRINTF_FORMAT(2, 3);
void LogVerbose(const char* format, ...) FIREBASE_PRINTF_FORMAT(1, 2);
void LogDebug(const char* format, ...) FIREBASE_PRINTF_FORMAT(1, 2);
void LogInfo(const char* format, ...) FIREBASE_PRINTF_FORMAT(1, 2);
void LogWarning(const char* format, ...) FIREBASE_PRINTF_FORMAT(1, 2);
void LogError(const char* format, ...) FIREBASE_PRINTF_FORMAT(1, 2);
void LogAssert(const char* format, ...) FIREBASE_PRINTF_FORMAT(1, 2);

class LoggerBase {
 public:
  virtual ~LoggerBase() = default;
  virtual void SetLogLevel(LogLevel level) = 0;
  virtual LogLevel GetLogLevel() const = 0;
  virtual void LogMessageV(LogLevel level, const char* format, va_list args) const = 0;

  // (`this` is argument 1 of the format checks.)
  void LogMessage(LogLevel level, const char* format, ...) const FIREBASE_PRINTF_FORMAT(3, 4);
  void LogDebug(const char* format, ...) const FIREBASE_PRINTF_FORMAT(2, 3);
  void LogInfo(const char* format, ...) const FIREBASE_PRINTF_FORMAT(2, 3);
  void LogWarning(const char* format, ...) const FIREBASE_PRINTF_FORMAT(2, 3);
  void LogError(const char* format, ...) const FIREBASE_PRINTF_FORMAT(2, 3);
  void LogAssert(const char* format, ...) const FIREBASE_PRINTF_FORMAT(2, 3);
};

// The process log as a logger: its level is the process level.
class SystemLogger : public LoggerBase {
 public:
  void SetLogLevel(LogLevel level) override;
  LogLevel GetLogLevel() const override;
  void LogMessageV(LogLevel level, const char* format, va_list args) const override;
};

// The process log as a logger that is never destroyed: a parent for loggers of any lifetime.
const SystemLogger& ProcessLogger();

// A logger with its own level in front of a parent: a message must pass both levels.
class Logger : public LoggerBase {
 public:
  // The parent must outlive the logger.
  explicit Logger(const LoggerBase* parent, LogLevel level = kLogLevelVerbose)
      : parent_(parent), level_(level) {}

  void SetLogLevel(LogLevel level) override { level_ = level; }
  LogLevel GetLogLevel() const override { return level_; }
  void LogMessageV(LogLevel level, const char* format, va_list args) const override;

 private:
  const LoggerBase* parent_;
  LogLevel level_;
};

}  // namespace firebase
