// The process log of the Firebase client: printf-style messages with levels. Messages below the
// process level are dropped; the rest go to the log callback, by default standard output and the
// debugger output. An assert-level message marks a broken invariant: the default callback ends
// the process after writing it. Nothing that outside input can reach (a server reply, a channel
// message, a stored file) is reported at assert level. Thread-safe.
#pragma once

#include <cstdarg>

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

void LogMessageV(LogLevel level, const char* format, va_list args);
void LogMessage(LogLevel level, const char* format, ...);
void LogVerbose(const char* format, ...);
void LogDebug(const char* format, ...);
void LogInfo(const char* format, ...);
void LogWarning(const char* format, ...);
void LogError(const char* format, ...);
void LogAssert(const char* format, ...);

class LoggerBase {
 public:
  virtual ~LoggerBase() = default;
  virtual void SetLogLevel(LogLevel level) = 0;
  virtual LogLevel GetLogLevel() const = 0;
  virtual void LogMessageV(LogLevel level, const char* format, va_list args) const = 0;

  void LogMessage(LogLevel level, const char* format, ...) const;
  void LogDebug(const char* format, ...) const;
  void LogInfo(const char* format, ...) const;
  void LogWarning(const char* format, ...) const;
  void LogError(const char* format, ...) const;
  void LogAssert(const char* format, ...) const;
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
