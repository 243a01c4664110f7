#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "firebase/app.h"
#include "firebase/base64.h"
#include "firebase/heartbeat_controller.h"
#include "firebase/temporary_files.h"
#include "firebase/variant_util.h"
#include "local_app_data.h"
#include "log_capture.h"

namespace {

using firebase::HeartbeatController;
using firebase::HeartbeatStorage;
using firebase::LoggedHeartbeats;

// A settable date that also counts the controller's tasks: each logging and flush task asks
// for the date once, on the controller's single scheduler thread, so once task N has asked,
// every task before it has finished.
class FakeDate : public firebase::DateProvider {
 public:
  std::string GetDate() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++asked_;
    asked_signal_.notify_all();
    return date_;
  }
  void Set(const std::string& date) {
    std::lock_guard<std::mutex> lock(mutex_);
    date_ = date;
  }
  int asked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }
  // Whether the date has been asked for `times` times within 30 seconds (sanitizer builds on a
  // busy machine run many times slower).
  bool WaitUntilAsked(int times) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return asked_signal_.wait_for(lock, std::chrono::seconds(30), [&] { return asked_ >= times; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable asked_signal_;
  mutable int asked_ = 0;
  std::string date_ = "2026-01-01";
};

std::string Gunzip(const std::string& data) {
  z_stream stream = {};
  inflateInit2(&stream, 15 + 16);
  std::string out(64 * 1024, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  inflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

class HeartbeatTest : public ::testing::Test {
 protected:
  void SetUp() override { firebase::App::RegisterLibrary("desktop-client", "13.9.0"); }

  // The flush wait is long here: the sanitizer builds on two busy cores may take more than the
  // product's 300 ms for a file read and write.
  std::unique_ptr<HeartbeatController> Controller() {
    return std::make_unique<HeartbeatController>(
        "p.a.b", logger_, date_, [this] { return std::time_t(clock_); }, 60000);
  }

  // Logs a heartbeat and returns once the controller has finished logging it: the next task
  // (a second log, which finds the day already logged) has then asked for the date.
  // ASSERT_TRUE(LogAndWait(controller)).
  [[nodiscard]] ::testing::AssertionResult LogAndWait(HeartbeatController* controller) {
    int before = date_->asked();
    controller->LogHeartbeat();
    controller->LogHeartbeat();
    if (date_->WaitUntilAsked(before + 2)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the controller did not log the heartbeat";
  }

  LoggedHeartbeats Stored() {
    HeartbeatStorage storage("p.a.b", logger_);
    LoggedHeartbeats stored;
    EXPECT_TRUE(storage.ReadTo(&stored));
    return stored;
  }

  // Heartbeats put in storage as another run would have left them.
  void Store(const std::string& last_logged_date, const std::string& agent,
             std::vector<std::string> dates) {
    LoggedHeartbeats heartbeats;
    heartbeats.last_logged_date = last_logged_date;
    heartbeats.heartbeats[agent] = std::move(dates);
    ASSERT_TRUE(HeartbeatStorage("p.a.b", logger_).Write(heartbeats));
  }

  firebase_test::LocalAppData data_;
  std::shared_ptr<firebase::LoggerBase> logger_ = std::make_shared<firebase::SystemLogger>();
  std::shared_ptr<FakeDate> date_ = std::make_shared<FakeDate>();
  std::atomic<long> clock_{1000000};
};

TEST_F(HeartbeatTest, FileNameDropsPunctuation) {
  HeartbeatStorage storage("p.a.b", logger_);
  EXPECT_EQ(storage.path(), data_.path() + "/firebase-heartbeat/heartbeats-pab");
  EXPECT_TRUE(std::filesystem::exists(storage.path()));  // created empty
  HeartbeatStorage odd("a/b\\c?d%e*f:g|h\"i<j>k.l,m;n=o", logger_);
  EXPECT_EQ(odd.path(), data_.path() + "/firebase-heartbeat/heartbeats-abcdefghijklmno");
}

TEST_F(HeartbeatTest, OneDatePerDayAndAtMostThirtyPerAgent) {
  auto controller = Controller();
  ASSERT_TRUE(LogAndWait(controller.get()));  // logs twice on one day
  LoggedHeartbeats stored = Stored();
  std::string agent = firebase::App::GetUserAgent();
  EXPECT_EQ(stored.last_logged_date, "2026-01-01");
  EXPECT_EQ(stored.heartbeats[agent], std::vector<std::string>{"2026-01-01"});

  for (int day = 2; day <= 31; ++day) {
    char date[16];
    std::snprintf(date, sizeof(date), "2026-01-%02d", day);
    date_->Set(date);
    ASSERT_TRUE(LogAndWait(controller.get()));
    stored = Stored();
    EXPECT_EQ(stored.heartbeats[agent].back(), date);
    EXPECT_EQ(
        stored.heartbeats[agent].end()[-2], day == 2 ? "2026-01-01" : [&] {
          char previous[16];
          std::snprintf(previous, sizeof(previous), "2026-01-%02d", day - 1);
          return std::string(previous);
        }());
  }
  ASSERT_EQ(stored.heartbeats[agent].size(), 30u);
  EXPECT_EQ(stored.heartbeats[agent].front(), "2026-01-02");  // the oldest went
  EXPECT_EQ(stored.heartbeats[agent].back(), "2026-01-31");
}

// A later run on the same day (a new controller) adds no date, even for another user agent.
TEST_F(HeartbeatTest, ANewControllerOnTheSameDayAddsNoDate) {
  std::string first_agent = firebase::App::GetUserAgent();
  ASSERT_TRUE(LogAndWait(Controller().get()));
  firebase::App::RegisterLibrary("desktop-client", "99.0.0");
  std::string second_agent = firebase::App::GetUserAgent();
  ASSERT_TRUE(LogAndWait(Controller().get()));
  firebase::App::RegisterLibrary("desktop-client", "13.9.0");
  LoggedHeartbeats stored = Stored();
  EXPECT_EQ(stored.heartbeats[first_agent], std::vector<std::string>{"2026-01-01"});
  EXPECT_EQ(stored.heartbeats.count(second_agent), 0u);
  // The next day it does.
  date_->Set("2026-01-02");
  firebase::App::RegisterLibrary("desktop-client", "99.0.0");
  ASSERT_TRUE(LogAndWait(Controller().get()));
  firebase::App::RegisterLibrary("desktop-client", "13.9.0");
  EXPECT_EQ(Stored().heartbeats[second_agent], std::vector<std::string>{"2026-01-02"});
}

// Fresh heartbeats are stored before every request, so an empty answer comes from the rule and
// not from an already emptied storage.
TEST_F(HeartbeatTest, ThirtySecondAndSameDayRules) {
  auto controller = Controller();
  Store("2026-01-01", "agent/1", {"2026-01-01"});
  EXPECT_NE(controller->GetAndResetStoredHeartbeats(), "");

  date_->Set("2026-01-02");
  Store("2026-01-02", "agent/1", {"2026-01-02"});
  clock_ += 29;  // 29 seconds after the previous request: empty, storage untouched
  EXPECT_EQ(controller->GetAndResetStoredHeartbeats(), "");
  EXPECT_EQ(Stored().heartbeats.size(), 1u);
  clock_ += 1;  // exactly 30 seconds after it
  EXPECT_NE(controller->GetAndResetStoredHeartbeats(), "");
  EXPECT_TRUE(Stored().heartbeats.empty());

  Store("2026-01-02", "agent/2", {"2026-01-02"});
  clock_ += 60;  // same day after a successful flush: empty, storage untouched
  EXPECT_EQ(controller->GetAndResetStoredHeartbeats(), "");
  EXPECT_EQ(Stored().heartbeats.size(), 1u);
  date_->Set("2026-01-03");
  clock_ += 60;
  EXPECT_NE(controller->GetAndResetStoredHeartbeats(), "");
}

TEST_F(HeartbeatTest, PayloadDecodesToWhatWasLoggedAndIsHandedOutOnce) {
  auto controller = Controller();
  ASSERT_TRUE(LogAndWait(controller.get()));
  std::string payload = controller->GetAndResetStoredHeartbeats();
  ASSERT_FALSE(payload.empty());
  EXPECT_EQ(payload.find_first_of("+/="), std::string::npos);  // URL-safe, unpadded
  std::string compressed;
  ASSERT_TRUE(firebase::Base64Decode(payload, &compressed));
  EXPECT_EQ(Gunzip(compressed), R"({"heartbeats":[{"agent":")" + firebase::App::GetUserAgent() +
                                    R"(","dates":["2026-01-01"]}],"version":"2"})");

  // Within 30 seconds: empty, without looking at the storage.
  clock_ += 10;
  EXPECT_EQ(controller->GetAndResetStoredHeartbeats(), "");
  // Later on the same day: already flushed.
  clock_ += 31;
  EXPECT_EQ(controller->GetAndResetStoredHeartbeats(), "");
  // The flush kept the last logged date, so the same day logs nothing new.
  ASSERT_TRUE(LogAndWait(controller.get()));
  LoggedHeartbeats stored = Stored();
  EXPECT_EQ(stored.last_logged_date, "2026-01-01");
  EXPECT_TRUE(stored.heartbeats.empty());
}

// gzip as the controller makes it, to know the payload's length before encoding.
size_t GzipSize(const std::string& text) {
  z_stream stream = {};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(text.size() + text.size() / 1000 + 40, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  size_t size = stream.total_out;
  deflateEnd(&stream);
  return size;
}

// 768 compressed bytes encode to exactly 1024 characters (sent); 769 to 1026 (not sent).
TEST_F(HeartbeatTest, PayloadOfExactly1024CharactersIsSent) {
  std::string noise;
  uint32_t seed = 12345;
  while (noise.size() < 2000) {
    seed = seed * 1103515245u + 12345u;
    noise += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"[(seed >> 16) % 62];
  }
  bool found_1024 = false, found_1026 = false;
  for (size_t length = 600; length < 900 && !(found_1024 && found_1026); ++length) {
    LoggedHeartbeats heartbeats;
    std::string agent = noise.substr(0, length);
    heartbeats.heartbeats[agent] = {"2026-01-01"};
    size_t compressed = GzipSize(R"({"heartbeats":[{"agent":")" + agent +
                                 R"(","dates":["2026-01-01"]}],"version":"2"})");
    std::string payload = HeartbeatController::EncodePayload(heartbeats);
    if (compressed == 768) {
      found_1024 = true;
      EXPECT_EQ(payload.size(), 1024u);
    } else if (compressed == 769) {
      found_1026 = true;
      EXPECT_EQ(payload, "");
    }
  }
  EXPECT_TRUE(found_1024);
  EXPECT_TRUE(found_1026);
}

TEST_F(HeartbeatTest, FilesOf512000BytesAreReadAndLargerOnesRefused) {
  firebase_test::LogCapture capture;
  HeartbeatStorage storage("p.a.b", logger_);
  LoggedHeartbeats stored;
  std::ofstream(storage.path(), std::ios::binary) << std::string(512000, 'x');
  EXPECT_TRUE(storage.ReadTo(&stored));
  std::ofstream(storage.path(), std::ios::binary) << std::string(512001, 'x');
  EXPECT_FALSE(storage.ReadTo(&stored));
  EXPECT_TRUE(capture.Contains("ERROR: '" + storage.path() + "' is too large to read."));
}

// Several apps or processes may share one heartbeat file: each write has its own temporary file.
TEST_F(HeartbeatTest, WritersSharingAFileDoNotSpoilEachOther) {
  std::atomic<int> failed{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      HeartbeatStorage storage("p.a.b", logger_);
      LoggedHeartbeats heartbeats;
      heartbeats.last_logged_date = "2026-01-01";
      heartbeats.heartbeats["writer/" + std::to_string(w)] = {"2026-01-01"};
      for (int i = 0; i < 200; ++i) {
        if (!storage.Write(heartbeats)) ++failed;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failed, 0);
  LoggedHeartbeats stored = Stored();
  EXPECT_EQ(stored.heartbeats.size(), 1u);
  // No temporary file of this store is left (other apps' files may share the folder on Windows).
  for (const auto& entry :
       std::filesystem::directory_iterator(data_.path() + "/firebase-heartbeat")) {
    std::string name = entry.path().filename().string();
    if (name.rfind("heartbeats-pab", 0) == 0) {
      EXPECT_EQ(name, "heartbeats-pab");
    }
  }
}

TEST_F(HeartbeatTest, ReadingRemovesWhatAnInterruptedWriteLeftBehindButNotAWriteInProgress) {
  Store("2026-01-01", "agent/1", {"2026-01-01"});
  const std::string path = HeartbeatStorage("p.a.b", logger_).path();
  auto left_behind = std::filesystem::u8path(path + ".tmp.0123456789abcdef-0");
  std::ofstream(left_behind, std::ios::binary) << "half";
  std::filesystem::last_write_time(left_behind, std::filesystem::file_time_type::clock::now() -
                                                    firebase::kLeftoverTemporaryFileAge -
                                                    std::chrono::minutes(1));
  // Another process's write, under way now, and files that are not this store's temporaries.
  const std::string in_progress = path + ".tmp.fedcba9876543210-7";
  std::ofstream(std::filesystem::u8path(in_progress), std::ios::binary) << "new";
  const std::string other = path + ".other";
  std::ofstream(std::filesystem::u8path(other), std::ios::binary) << "kept";

  EXPECT_EQ(Stored().last_logged_date, "2026-01-01");
  EXPECT_FALSE(std::filesystem::exists(left_behind));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(in_progress)));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(other)));
  std::filesystem::remove(std::filesystem::u8path(in_progress));
  std::filesystem::remove(std::filesystem::u8path(other));
}

TEST_F(HeartbeatTest, PayloadLongerThan1024CharactersIsNotSent) {
  LoggedHeartbeats small;
  small.heartbeats["agent/1"] = {"2026-01-01"};
  EXPECT_FALSE(HeartbeatController::EncodePayload(small).empty());
  LoggedHeartbeats large;
  for (int i = 0; i < 200; ++i) {
    large.heartbeats["agent-" + std::to_string(i * 7919) + "/" + std::to_string(i)] = {
        "2026-01-" + std::to_string(10 + i % 20)};
  }
  EXPECT_EQ(HeartbeatController::EncodePayload(large), "");
}

TEST_F(HeartbeatTest, GarbageOrEmptyFileReadsAsNoHeartbeats) {
  HeartbeatStorage storage("p.a.b", logger_);
  LoggedHeartbeats stored;
  EXPECT_TRUE(storage.ReadTo(&stored));
  EXPECT_TRUE(stored.heartbeats.empty());
  std::ofstream(storage.path(), std::ios::binary) << "\x10\x00\x00\x00garbage that is no buffer";
  EXPECT_TRUE(storage.ReadTo(&stored));
  EXPECT_TRUE(stored.last_logged_date.empty());
  LoggedHeartbeats written;
  written.last_logged_date = "2026-02-02";
  written.heartbeats["a"] = {"2026-02-02"};
  ASSERT_TRUE(storage.Write(written));
  ASSERT_TRUE(storage.ReadTo(&stored));
  EXPECT_EQ(stored.heartbeats, written.heartbeats);
}

}  // namespace
