#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "firebase/app.h"
#include "firebase/base64.h"
#include "firebase/heartbeat_controller.h"
#include "firebase/variant_util.h"
#include "temp_folder.h"

namespace {

using firebase::HeartbeatController;
using firebase::HeartbeatStorage;
using firebase::LoggedHeartbeats;

class FakeDate : public firebase::DateProvider {
 public:
  std::string GetDate() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return date_;
  }
  void Set(const std::string& date) {
    std::lock_guard<std::mutex> lock(mutex_);
    date_ = date;
  }

 private:
  mutable std::mutex mutex_;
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
  void SetUp() override {
    setenv("QUILLAMORE_LOCALAPPDATA", data_.path().c_str(), 1);
    firebase::App::RegisterLibrary("desktop-client", "13.9.0");
  }

  std::unique_ptr<HeartbeatController> Controller() {
    return std::make_unique<HeartbeatController>("p.a.b", logger_, date_,
                                                 [this] { return std::time_t(clock_); });
  }

  // Waits until the stored last logged date is `date`.
  LoggedHeartbeats WaitForLoggedDate(const std::string& date) {
    HeartbeatStorage storage("p.a.b", logger_);
    LoggedHeartbeats stored;
    for (int i = 0; i < 500; ++i) {
      if (storage.ReadTo(&stored) && stored.last_logged_date == date) return stored;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "no heartbeat logged for " << date;
    return stored;
  }

  firebase_test::TempFolder data_;
  firebase::SystemLogger logger_;
  FakeDate date_;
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
  controller->LogHeartbeat();
  controller->LogHeartbeat();
  LoggedHeartbeats stored = WaitForLoggedDate("2026-01-01");
  std::string agent = firebase::App::GetUserAgent();
  EXPECT_EQ(stored.heartbeats[agent], std::vector<std::string>{"2026-01-01"});

  for (int day = 2; day <= 31; ++day) {
    char date[16];
    std::snprintf(date, sizeof(date), "2026-01-%02d", day);
    date_.Set(date);
    controller->LogHeartbeat();
    stored = WaitForLoggedDate(date);
  }
  ASSERT_EQ(stored.heartbeats[agent].size(), 30u);
  EXPECT_EQ(stored.heartbeats[agent].front(), "2026-01-02");  // the oldest went
  EXPECT_EQ(stored.heartbeats[agent].back(), "2026-01-31");
}

TEST_F(HeartbeatTest, PayloadDecodesToWhatWasLoggedAndIsHandedOutOnce) {
  auto controller = Controller();
  controller->LogHeartbeat();
  WaitForLoggedDate("2026-01-01");
  std::string payload = controller->GetAndResetStoredHeartbeats();
  ASSERT_FALSE(payload.empty());
  EXPECT_EQ(payload.find_first_of("+/="), std::string::npos);  // URL-safe, unpadded
  std::string compressed;
  ASSERT_TRUE(firebase::Base64Decode(payload, &compressed));
  EXPECT_EQ(Gunzip(compressed),
            R"({"heartbeats":[{"agent":")" + firebase::App::GetUserAgent() +
                R"(","dates":["2026-01-01"]}],"version":"2"})");

  // Within 30 seconds: empty, without looking at the storage.
  clock_ += 10;
  EXPECT_EQ(controller->GetAndResetStoredHeartbeats(), "");
  // Later on the same day: already flushed.
  clock_ += 31;
  EXPECT_EQ(controller->GetAndResetStoredHeartbeats(), "");
  // The flush kept the last logged date, so the same day logs nothing new.
  HeartbeatStorage storage("p.a.b", logger_);
  LoggedHeartbeats stored;
  ASSERT_TRUE(storage.ReadTo(&stored));
  EXPECT_EQ(stored.last_logged_date, "2026-01-01");
  EXPECT_TRUE(stored.heartbeats.empty());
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
  EXPECT_FALSE(std::filesystem::exists(storage.path() + ".tmp"));
  ASSERT_TRUE(storage.ReadTo(&stored));
  EXPECT_EQ(stored.heartbeats, written.heartbeats);
}

}  // namespace
