// The daily usage heartbeat: at most one date per day per client identification string, kept in
// a file under the app's data folder and handed out as a compressed header value.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "firebase/log.h"
#include "firebase/scheduler.h"

namespace firebase {

class DateProvider {
 public:
  virtual ~DateProvider() = default;
  // Today's date as text; dates compare as text.
  virtual std::string GetDate() const = 0;
};

// The current UTC date as "%Y-%m-%d".
class DateProviderImpl : public DateProvider {
 public:
  std::string GetDate() const override;
};

struct LoggedHeartbeats {
  std::string last_logged_date;
  // User agent -> dates on which a heartbeat was logged for it, oldest first.
  std::map<std::string, std::vector<std::string>> heartbeats;
};

// The heartbeat file of one app: a FlatBuffer under AppDataDir("firebase-heartbeat").
class HeartbeatStorage {
 public:
  // Creates the file when it is missing. Failures are logged through `logger`.
  HeartbeatStorage(const std::string& app_id, std::shared_ptr<const LoggerBase> logger);

  // An empty or unreadable-as-heartbeats file reads as empty heartbeats (success); a file that
  // cannot be opened or is 512001 bytes or larger fails. First removes what writes of ended
  // processes left behind (RemoveLeftoverTemporaryFiles).
  bool ReadTo(LoggedHeartbeats* heartbeats) const;
  // Writes to a temporary file and replaces the heartbeat file with it, so that a crash or a full
  // disk never leaves a half-written file. The temporary name is unique to this write: several
  // apps and processes may share one heartbeat file.
  bool Write(const LoggedHeartbeats& heartbeats) const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::shared_ptr<const LoggerBase> logger_;
};

// One per app, shared: a holder may outlive the app, so the controller shares the logger and the
// date provider it uses. LogHeartbeat and the flush run on the controller's own scheduler thread.
class HeartbeatController {
 public:
  using Seconds = std::function<std::time_t()>;
  static constexpr int kFlushWaitMs = 300;

  // `now` is the whole-second clock of the 30-second rule (the system clock by default);
  // `flush_wait_ms` is how long a payload request waits for the flush.
  HeartbeatController(const std::string& app_id, std::shared_ptr<const LoggerBase> logger,
                      std::shared_ptr<const DateProvider> date_provider, Seconds now = nullptr,
                      int flush_wait_ms = kFlushWaitMs);
  ~HeartbeatController();

  // Records today's heartbeat for the client identification string; returns at once.
  void LogHeartbeat();

  // The payload of the stored heartbeats (compact JSON, gzip, URL-safe base64 without padding),
  // which are then cleared; empty within 30 seconds of the previous request, when already
  // flushed today, when the flush takes longer than the flush wait, or past 1024 characters.
  std::string GetAndResetStoredHeartbeats();

  // The header payload of some heartbeats.
  static std::string EncodePayload(const LoggedHeartbeats& heartbeats);

 private:
  void LogTask();
  std::string FlushTask();

  HeartbeatStorage storage_;
  std::shared_ptr<const DateProvider> date_provider_;
  Seconds now_;
  int flush_wait_ms_;
  std::mutex request_mutex_;
  std::time_t last_request_time_ = 0;  // guarded by request_mutex_
  std::string last_logged_date_;       // scheduler thread only
  std::string last_flushed_date_;      // scheduler thread only
  Scheduler scheduler_;                // declared last: stops before the members above go
};

}  // namespace firebase
