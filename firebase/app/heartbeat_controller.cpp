/*
 * Records, per user agent, the UTC days on which a heartbeat was logged, and turns that record
 * into a compressed payload on request. Logging and flushing both run as scheduler tasks that read
 * the whole file, change the record in memory and write it back. The cached dates are used inside
 * those tasks without a lock, while the time of the last request is touched on the caller's thread
 * and has a mutex. A flush passes its result to the waiting caller through a semaphore; refusal,
 * time-out, failure and nothing to send all come back as an empty string.
 */
#include "firebase/heartbeat_controller.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "firebase/app.h"
#include "firebase/app_data_dir.h"
#include "firebase/base64.h"
#include "firebase/file_replace_retry.h"
#include "firebase/semaphore.h"
#include "firebase/temporary_files.h"
#include "firebase/variant.h"
#include "firebase/variant_util.h"
#include "heartbeat_storage_generated.h"

namespace firebase {
namespace {

constexpr size_t kMaxFileSize = 512001;  // this size and larger is refused
constexpr int kMaxDatesPerAgent = 30;
constexpr std::time_t kMinSecondsBetweenRequests = 30;
constexpr size_t kMaxPayloadLength = 1024;
constexpr char kRemovedFromNames[] = "/\\?%*:|\"<>.,;=";

// Drops the listed characters instead of replacing them, so an id such as "1:23:web:ab" gives
// "heartbeats-123webab".
std::string fileNameOf(const std::string& app_id) {
  std::string name = "heartbeats-";
  for (char c : app_id) {
    if (std::string(kRemovedFromNames).find(c) == std::string::npos) name += c;
  }
  return name;
}

// A name no other writer uses at the same time, in this process or another.
std::string uniqueSuffix() {
  // Drawn once per process, on the first call; the counter then separates the calls within that
  // process.
  static const uint64_t process_token = [] {
    std::random_device random;
    return (static_cast<uint64_t>(random()) << 32) ^ random();
  }();
  static std::atomic<uint64_t> counter{0};
  // The longest suffix is 5 + 16 + 1 + 20 = 42 characters plus the terminator, so 48 bytes are
  // enough.
  char suffix[48];
  std::snprintf(suffix, sizeof(suffix), ".tmp.%016" PRIx64 "-%" PRIu64, process_token, counter++);
  return suffix;
}

// Paths are held as UTF-8; a plain narrow string would be read in the local code page on Windows.
std::filesystem::path nativePath(const std::string& path) { return std::filesystem::u8path(path); }

// gzip of `text`; empty when compression fails.
std::string gzip(const std::string& text) {
  z_stream stream = {};
  // Adding 16 to the window bits (15, the largest window) makes zlib write a gzip header and
  // trailer instead of its own.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return std::string();
  }
  // Leaves room for input that does not shrink: 1000 bytes of text get 1041 bytes of output.
  // deflate is called once, so everything has to fit; otherwise the result is not Z_STREAM_END and
  // an empty string is returned.
  std::string out(text.size() + text.size() / 1000 + 40, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : std::string();
}

}  // namespace

// Uses UTC, so the day does not depend on the time zone. The year-month-day form with leading
// zeros lets LogTask compare dates as plain strings.
std::string DateProviderImpl::GetDate() const {
  std::time_t now = std::time(nullptr);
  std::tm utc;
#if defined(_WIN32)
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[16];
  std::strftime(text, sizeof(text), "%Y-%m-%d", &utc);
  return text;
}

HeartbeatStorage::HeartbeatStorage(const std::string& app_id,
                                   std::shared_ptr<const LoggerBase> logger)
    : logger_(std::move(logger)) {
  std::string error;
  std::string folder = AppDataDir("firebase-heartbeat", true, &error);
  if (folder.empty()) {
    logger_->LogError("%s", error.c_str());
  } else {
    path_ = folder + "/" + fileNameOf(app_id);
  }
  // Append mode creates a missing file without truncating an existing one. A new file has size
  // zero, which ReadTo treats as nothing logged.
  std::ofstream file(nativePath(path_), std::ios::binary | std::ios::app);
  if (!file) logger_->LogError("Unable to open '%s'.", path_.c_str());
}

// False means the file could not be opened, measured or accepted for its size, and leaves
// *heartbeats untouched. True means *heartbeats was replaced, possibly by an empty record, so
// callers may go on and write.
bool HeartbeatStorage::ReadTo(LoggedHeartbeats* heartbeats) const {
  RemoveLeftoverTemporaryFiles(path_);
  std::ifstream file(nativePath(path_), std::ios::binary);
  if (!file) {
    logger_->LogError("Unable to open '%s' for reading.", path_.c_str());
    return false;
  }
  file.seekg(0, std::ios::end);
  std::streamoff size = file.tellg();
  if (size < 0) {
    logger_->LogError("Failed to determine size of '%s'.", path_.c_str());
    return false;
  }
  if (static_cast<size_t>(size) >= kMaxFileSize) {
    logger_->LogError("'%s' is too large to read.", path_.c_str());
    return false;
  }
  file.seekg(0, std::ios::beg);
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  file.read(reinterpret_cast<char*>(buffer.data()), size);

  *heartbeats = LoggedHeartbeats();
  // The root offset takes the first four bytes, so shorter buffers must not be read here; they
  // count as offset 0 and are treated as empty below.
  auto root =
      buffer.size() > 4 ? flatbuffers::ReadScalar<flatbuffers::uoffset_t>(buffer.data()) : 0;
  flatbuffers::Verifier verifier(buffer.data(), buffer.size(), 64, 1000000);
  if (root == 0 || root >= buffer.size() || !heartbeat::VerifyLoggedHeartbeatsBuffer(verifier)) {
    return true;  // empty, or not heartbeats: nothing logged yet
  }
  const heartbeat::LoggedHeartbeats* stored = heartbeat::GetLoggedHeartbeats(buffer.data());
  if (stored->last_logged_date()) heartbeats->last_logged_date = stored->last_logged_date()->str();
  if (stored->heartbeats()) {
    for (const heartbeat::UserAgentHeartbeats* agent : *stored->heartbeats()) {
      // Entries with the same agent name are merged into one list, and a missing name is stored
      // under "".
      std::vector<std::string>& dates =
          heartbeats->heartbeats[agent->user_agent() ? agent->user_agent()->str() : ""];
      if (agent->dates()) {
        for (const flatbuffers::String* date : *agent->dates()) dates.push_back(date->str());
      }
    }
  }
  return true;
}

// Writes a temporary file beside the target and renames it over the target, so a failed write
// leaves the previous record in place.
bool HeartbeatStorage::Write(const LoggedHeartbeats& heartbeats) const {
  flatbuffers::FlatBufferBuilder builder;
  std::vector<flatbuffers::Offset<heartbeat::UserAgentHeartbeats>> agents;
  for (const auto& [agent, dates] : heartbeats.heartbeats) {
    agents.push_back(heartbeat::CreateUserAgentHeartbeats(builder, builder.CreateString(agent),
                                                          builder.CreateVectorOfStrings(dates)));
  }
  builder.Finish(heartbeat::CreateLoggedHeartbeats(
      builder, builder.CreateString(heartbeats.last_logged_date), builder.CreateVector(agents)));

  std::string temporary = path_ + uniqueSuffix();
  {
    std::ofstream file(nativePath(temporary), std::ios::binary | std::ios::trunc);
    if (!file) {
      logger_->LogError("Unable to open '%s' for writing.", path_.c_str());
      return false;
    }
    file.write(reinterpret_cast<const char*>(builder.GetBufferPointer()), builder.GetSize());
    // Pushes buffered bytes out now, so that a write error shows in the stream state before the
    // rename. The enclosing block then closes the file, since Windows may refuse to rename one
    // that is still open.
    file.flush();
    if (!file) {
      logger_->LogError("Unable to write '%s'.", path_.c_str());
      std::error_code ignored;
      std::filesystem::remove(nativePath(temporary), ignored);
      return false;
    }
  }
  std::error_code error;
  if (!RetryFileReplace([&] {
        error.clear();
        std::filesystem::rename(nativePath(temporary), nativePath(path_), error);
        return !error;
      })) {
    logger_->LogError("Unable to replace '%s': %s", path_.c_str(), error.message().c_str());
    // Reuses `error`, so this has to come after the message above has been logged.
    std::filesystem::remove(nativePath(temporary), error);
    return false;
  }
  return true;
}

HeartbeatController::HeartbeatController(const std::string& app_id,
                                         std::shared_ptr<const LoggerBase> logger,
                                         std::shared_ptr<const DateProvider> date_provider,
                                         Seconds now, int flush_wait_ms)
    : storage_(app_id, std::move(logger)),
      date_provider_(std::move(date_provider)),
      now_(now ? std::move(now) : Seconds([] { return std::time(nullptr); })),
      flush_wait_ms_(flush_wait_ms) {}

// Scheduled tasks hold a plain `this`, so the worker has to stop before the members they use are
// destroyed.
HeartbeatController::~HeartbeatController() { scheduler_.CancelAllAndShutdownWorkerThread(); }

void HeartbeatController::LogHeartbeat() {
  scheduler_.Schedule([this] { LogTask(); });
}

// Logs at most one heartbeat a day across all agents. The cached date avoids reading the file; the
// stored date covers days logged before this controller started. With >=, a clock set back from
// 2024-05-02 to 2024-05-01 logs nothing.
void HeartbeatController::LogTask() {
  std::string user_agent = App::GetUserAgent();
  std::string today = date_provider_->GetDate();
  if (!last_logged_date_.empty() && last_logged_date_ >= today) return;
  LoggedHeartbeats heartbeats;
  if (!storage_.ReadTo(&heartbeats)) return;
  if (!heartbeats.last_logged_date.empty() && heartbeats.last_logged_date >= today) {
    last_logged_date_ = heartbeats.last_logged_date;
    return;
  }
  heartbeats.last_logged_date = today;
  std::vector<std::string>& dates = heartbeats.heartbeats[user_agent];
  dates.push_back(today);
  // New dates go to the end, so the first entry is the oldest: a 31st date pushes out the first.
  if (dates.size() > kMaxDatesPerAgent) dates.erase(dates.begin());
  // The date is cached after a successful write, so a failed one is tried again on the next call.
  if (storage_.Write(heartbeats)) last_logged_date_ = today;
}

std::string HeartbeatController::GetAndResetStoredHeartbeats() {
  {
    std::lock_guard<std::mutex> lock(request_mutex_);
    std::time_t now = now_();
    // After a request accepted at second 100, one at 129 is refused and one at 130 passes. Refused
    // calls do not move the stored time, but accepted ones do even when they yield nothing.
    if (now - last_request_time_ < kMinSecondsBetweenRequests) return std::string();
    last_request_time_ = now;
  }
  struct Flush {
    Semaphore done;
    std::string payload;
  };
  // Owned jointly by the caller and the task, so the task can still store its result and post
  // after the caller has left.
  auto flush = std::make_shared<Flush>();
  scheduler_.Schedule([this, flush] {
    flush->payload = FlushTask();
    flush->done.Post();
  });
  // The task goes on after a time-out; its result is then dropped.
  if (!flush->done.TimedWait(flush_wait_ms_)) return std::string();
  return flush->payload;
}

// Succeeds at most once per day for this controller. The date is set after the file has been
// cleared, so an empty record or a failed read or write leaves a later call that day free to try
// again.
std::string HeartbeatController::FlushTask() {
  std::string today = date_provider_->GetDate();
  if (today == last_flushed_date_) return std::string();
  LoggedHeartbeats heartbeats;
  if (!storage_.ReadTo(&heartbeats) || heartbeats.heartbeats.empty()) return std::string();
  LoggedHeartbeats cleared;
  // Keeping the last logged date stops LogTask from logging the same day again after the flush.
  cleared.last_logged_date = heartbeats.last_logged_date;
  // The file is emptied before the payload is handed out; if that fails nothing is returned, so
  // the same heartbeats are not reported twice.
  if (!storage_.Write(cleared)) return std::string();
  last_flushed_date_ = today;
  return EncodePayload(heartbeats);
}

// Builds JSON such as {"heartbeats":[{"agent":"a","dates":["2024-05-01"]}],"version":"2"}, then
// applies gzip and URL-safe Base64.
std::string HeartbeatController::EncodePayload(const LoggedHeartbeats& heartbeats) {
  std::vector<Variant> agents;
  for (const auto& [agent, dates] : heartbeats.heartbeats) {
    std::vector<Variant> date_list(dates.begin(), dates.end());
    agents.push_back(Variant(std::map<Variant, Variant>{
        {Variant("agent"), Variant(agent)}, {Variant("dates"), Variant(std::move(date_list))}}));
  }
  Variant payload(std::map<Variant, Variant>{{Variant("heartbeats"), Variant(std::move(agents))},
                                             {Variant("version"), Variant("2")}});
  std::string compressed = gzip(VariantToJson(payload));
  if (compressed.empty()) return std::string();
  std::string encoded = Base64EncodeUrlSafe(compressed);
  // The limit applies to the encoded text: 768 compressed bytes give exactly 1024 characters and
  // pass, while 769 give 1026 and yield an empty string.
  return encoded.size() > kMaxPayloadLength ? std::string() : encoded;
}

}  // namespace firebase
