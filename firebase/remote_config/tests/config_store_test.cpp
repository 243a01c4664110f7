/*
 * Tests how the configuration layers are turned into bytes, kept in a file and written by a
 * background saver. The LayeredConfigsTest cases work on bytes in memory, both written from Sample
 * and built by hand to be wrong in one respect. The ConfigFileTest cases use a real folder that
 * the fixture chooses and removes. The saver cases pass a snapshot callback that counts its calls,
 * and wait through Saved, whose deadline turns a hang into a failure.
 */
#include <flatbuffers/flexbuffers.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "firebase/temporary_files.h"
#include "internal/config_store.h"
#include "internal/layered_configs.h"
#include "internal/store_file.h"
#include "log_capture.h"
#include "quillamore_desktop.h"
#include "temp_folder.h"

namespace {

using firebase::kLeftoverTemporaryFileAge;
using firebase::remote_config::internal::ConfigFile;
using firebase::remote_config::internal::ConfigSaver;
using firebase::remote_config::internal::DeserializeLayeredConfigs;
using firebase::remote_config::internal::LayeredConfigs;
using firebase::remote_config::internal::ReadWholeFile;
using firebase::remote_config::internal::SerializeLayeredConfigs;
using firebase_test::LogCapture;
using firebase_test::TempFolder;

// How long a test waits for the save thread before it fails: generous, since sanitizer builds on a
// busy machine run many times slower.
constexpr std::chrono::seconds kWait{30};

// Counted from the moment of the call, so each wait gets the full kWait. The steady clock keeps
// changes of the system time out of it.
std::chrono::steady_clock::time_point Deadline() {
  return std::chrono::steady_clock::now() + kWait;
}

// Waits until the saves signalled so far are written or the saver has stopped, for kWait at most:
// ASSERT_TRUE(Saved(saver)). A wait that only its deadline ended fails too: nothing woke it (a wait
// without a deadline would never have returned).
::testing::AssertionResult Saved(ConfigSaver& saver) {
  auto deadline = Deadline();
  if (!saver.WaitUntilSaved(deadline)) {
    return ::testing::AssertionFailure()
           << "the saves were not written within " << kWait.count() << " s";
  }
  if (std::chrono::steady_clock::now() >= deadline) {
    return ::testing::AssertionFailure() << "the wait was not woken";
  }
  return ::testing::AssertionSuccess();
}

// Every layer holds different data, so a mix-up of layers breaks the equality checks. It also
// carries the awkward cases: a namespace without keys, an empty key, text outside ASCII, and
// negative numbers both as a time and as a settings key.
LayeredConfigs Sample() {
  LayeredConfigs configs;
  // The explicit length of 3 keeps the zero byte and the b after it; built from the literal alone,
  // the string would end after the a.
  configs.fetched.config["firebase"] = {{"a", "1"}, {"b", "x"}, {"nul", std::string("a\0b", 3)}};
  configs.fetched.config["other"] = {};
  configs.fetched.timestamp = 1765800000123ull;
  configs.active.config["firebase"] = {{"greeting", "Grüße"}, {"", "empty key"}};
  configs.active.timestamp = 1765700000000ull;
  configs.defaults.config["firebase"] = {{"a", "default"}};
  configs.metadata.info.fetch_time = 1765800000123;
  configs.metadata.info.last_fetch_status = 1;
  configs.metadata.info.last_fetch_failure_reason = 2;
  configs.metadata.info.throttled_end_time = -5;
  configs.metadata.digest_by_namespace = {{"firebase", "d1"}};
  configs.metadata.settings = {{-3, "minus three"}, {0, "zero"}, {7, "seven"}};
  return configs;
}

// Passes the string's exact size, so zero bytes inside it and cut-off input reach the parser as
// they are.
LayeredConfigs Load(const std::string& bytes) {
  return DeserializeLayeredConfigs(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The builder must already hold its root value and can be finished only once. The bytes are copied
// out, so they outlive the builder.
std::string Finished(flexbuffers::Builder& builder) {
  builder.Finish();
  return std::string(builder.GetBuffer().begin(), builder.GetBuffer().end());
}

// A file whose parts are given as raw nested buffers.
std::string FileOf(const std::string& fetched, const std::string& metadata) {
  // The active and defaults parts are left out on purpose of this map, so a test using it also
  // loads a file with parts absent.
  flexbuffers::Builder builder;
  builder.Map([&] {
    builder.String("fetched", fetched);
    builder.String("metadata", metadata);
  });
  return Finished(builder);
}

TEST(LayeredConfigsTest, RoundTripKeepsEveryLayerAndTheMetadata) {
  LayeredConfigs configs = Sample();
  EXPECT_EQ(Load(SerializeLayeredConfigs(configs)), configs);
  EXPECT_EQ(Load(SerializeLayeredConfigs(LayeredConfigs())), LayeredConfigs());
}

// Other readers of the file rely on its shape: a map of four strings, each a nested FlexBuffer.
TEST(LayeredConfigsTest, FileIsAMapOfNestedFlexBuffers) {
  std::string bytes = SerializeLayeredConfigs(Sample());
  auto root = flexbuffers::GetRoot(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(root.IsMap());
  for (const char* key : {"fetched", "active", "defaults", "metadata"}) {
    EXPECT_TRUE(root.AsMap()[key].IsString()) << key;
  }
  flexbuffers::String fetched = root.AsMap()["fetched"].AsString();
  // Each nested string is a complete FlexBuffer, whose root is found from its end, so it is parsed
  // from exactly its own bytes.
  std::vector<uint8_t> layer_bytes(fetched.c_str(), fetched.c_str() + fetched.size());
  auto layer = flexbuffers::GetRoot(layer_bytes).AsMap();
  // The type is checked by itself, because AsUInt64 also converts other types and would hide a
  // change of the stored one.
  EXPECT_TRUE(layer["timestamp_"].IsUInt());
  EXPECT_EQ(layer["timestamp_"].AsUInt64(), 1765800000123ull);
  EXPECT_EQ(layer["config_"].AsMap()["firebase"].AsMap()["b"].AsString().str(), "x");

  flexbuffers::String metadata = root.AsMap()["metadata"].AsString();
  std::vector<uint8_t> metadata_bytes(metadata.c_str(), metadata.c_str() + metadata.size());
  auto info = flexbuffers::GetRoot(metadata_bytes).AsMap()["info"].AsMap();
  EXPECT_EQ(info["last_fetch_failure_reason"].AsInt64(), 2);
  auto settings = flexbuffers::GetRoot(metadata_bytes).AsMap()["settings"].AsMap();
  // FlexBuffer map keys are text, so the integer key -3 is stored as "-3".
  EXPECT_EQ(settings["-3"].AsString().str(), "minus three");
}

TEST(LayeredConfigsTest, ForeignOrBrokenBytesGiveEmptyLayers) {
  flexbuffers::Builder number;
  // A valid FlexBuffer, but its root is not the map that a file must have.
  number.Int(42);
  std::string valid = SerializeLayeredConfigs(Sample());
  std::string huge_offset = valid;
  // A FlexBuffer ends with the root's value, one byte for its type and one for its width, so this
  // is the last byte of the root's offset.
  huge_offset[huge_offset.size() - 3] = '\x7f';  // the root's offset points before the buffer
  // Widths in a FlexBuffer are 1, 2, 4 or 8, which makes the 3 in one case invalid. The random
  // bytes need their length of 9 spelled out because the fourth is zero.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"two bytes", "\x01\x01"},
      {"JSON text", R"({"fetched": "x"})"},
      {"a FlexBuffer whose root is an integer", Finished(number)},
      {"a root offset far outside", huge_offset},
      {"a root width of 3", valid.substr(0, valid.size() - 1) + "\x03"},
      {"random bytes", std::string("\x93\x11\xfe\x00\x42\x77\x01\x28\x02", 9)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.bytes), LayeredConfigs()) << c.what;
  }
}

// Every truncation and every single corrupted byte of a real file loads without fault (the
// sanitizer builds check the memory accesses); whatever loads, loads as a whole layer or not.
TEST(LayeredConfigsTest, TruncatedAndCorruptedFilesLoadSafely) {
  std::string valid = SerializeLayeredConfigs(Sample());
  // Stops one short of the full size, since the whole file is valid and would not load as empty
  // layers.
  for (size_t size = 0; size < valid.size(); ++size) {
    LayeredConfigs loaded = Load(valid.substr(0, size));
    EXPECT_EQ(loaded, LayeredConfigs()) << "truncated to " << size;
  }
  for (size_t i = 0; i < valid.size(); ++i) {
    // Flips the lowest bit, the highest bit or all eight: 0x61 becomes 0x60, 0xe1 or 0x9e. No mask
    // is 0, so the byte really changes each time.
    for (uint8_t mask : {0x01, 0x80, 0xff}) {
      std::string corrupted = valid;
      corrupted[i] = static_cast<char>(corrupted[i] ^ mask);
      // The result is not compared, because a changed byte inside a stored text can still give a
      // loadable file with other contents.
      Load(corrupted);
    }
  }
}

TEST(LayeredConfigsTest, PartsOfTheWrongTypeReadAsEmpty) {
  flexbuffers::Builder layer;
  layer.Map([&] {
    layer.Map("config_", [&] {
      // Only "k" may survive from this namespace; the integer beside it is dropped without taking
      // the rest along. The "bad" namespace below stays present but empty.
      layer.Map("good", [&] {
        layer.String("k", "v");
        layer.Int("number", 5);
      });
      layer.String("bad", "not a map");
    });
    // FlexBuffers would convert this text to 12 if asked for a number, so the expected 0 shows
    // that the stored type is checked. The same goes for "fetch_time" below.
    layer.String("timestamp_", "12");
  });
  flexbuffers::Builder metadata;
  metadata.Map([&] {
    metadata.Map("info", [&] {
      metadata.String("fetch_time", "99");
      metadata.Int("last_fetch_status", 1);
    });
    metadata.Int("digest_by_namespace", 3);
    metadata.Map("settings", [&] {
      // Only a key that is a whole int counts. "1x" has a trailing letter, and 99999999999 is
      // beyond the 2147483647 that a 32-bit int can hold.
      metadata.String("12", "twelve");
      metadata.String("1x", "ignored");
      metadata.String("", "ignored");
      metadata.String("99999999999", "ignored");
    });
  });
  LayeredConfigs loaded = Load(FileOf(Finished(layer), Finished(metadata)));
  EXPECT_EQ(loaded.fetched.config.at("good"), (std::map<std::string, std::string>{{"k", "v"}}));
  EXPECT_TRUE(loaded.fetched.config.at("bad").empty());
  EXPECT_EQ(loaded.fetched.timestamp, 0u);
  EXPECT_EQ(loaded.metadata.info.fetch_time, 0);
  EXPECT_EQ(loaded.metadata.info.last_fetch_status, 1);
  EXPECT_TRUE(loaded.metadata.digest_by_namespace.empty());
  EXPECT_EQ(loaded.metadata.settings, (std::map<int, std::string>{{12, "twelve"}}));
  EXPECT_EQ(loaded.active, decltype(loaded.active)());
}

TEST(LayeredConfigsTest, NestedBufferThatDoesNotVerifyEmptiesOnlyThatPart) {
  flexbuffers::Builder metadata;
  metadata.Map([&] { metadata.Map("info", [&] { metadata.Int("fetch_time", 77); }); });
  // The escape \x03 ends where it should only because g is not a hexadecimal digit; a word
  // starting with a to f would be drawn into it.
  LayeredConfigs loaded = Load(FileOf("\x01\x02\x03garbage", Finished(metadata)));
  EXPECT_EQ(loaded.fetched, decltype(loaded.fetched)());
  EXPECT_EQ(loaded.metadata.info.fetch_time, 77);
}

// Gives each test the path of a store file for an app name of its own, and removes the folder
// around that file afterwards.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulated desktop keeps its local application data folder here; under Wine the
    // prefix's own folder is used and this setting has no effect.
    DesktopSetEnvironment("QUILLAMORE_LOCALAPPDATA", data_.path().c_str());
    // Numbers the app names, store-0, store-1 and so on, so that tests run in one process do not
    // share a folder.
    static std::atomic<int> counter{0};
    app_name_ = "store-" + std::to_string(counter++);
    path_ = ConfigFile::PathForApp("quillamore-store-test", app_name_);
    ASSERT_FALSE(path_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw, so a clean-up that fails does not fail the
    // test.
    std::filesystem::remove_all(std::filesystem::u8path(path_).parent_path(), ignored);
  }

  std::string Read() {
    std::string contents;
    EXPECT_TRUE(ReadWholeFile(path_, ConfigFile::kMaxFileSize, &contents));
    return contents;
  }
  // The order of directory entries is unspecified, so tests that expect several compare them
  // unordered. The folder has to exist, or the iterator throws.
  std::vector<std::string> FolderEntries() {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::u8path(path_).parent_path())) {
      names.push_back(entry.path().filename().u8string());
    }
    return names;
  }

  TempFolder data_;
  std::string app_name_;
  std::string path_;
};

TEST_F(ConfigFileTest, PathIsTheFileInThePackageAndAppFolder) {
  std::string suffix = "/quillamore-store-test/" + app_name_ + "/remote_config_data";
  // Stops the test before the subtraction below could wrap round on a path shorter than the
  // suffix.
  ASSERT_GE(path_.size(), suffix.size());
  EXPECT_EQ(path_.substr(path_.size() - suffix.size()), suffix);
}

TEST_F(ConfigFileTest, FolderNamesThatLeaveTheDataFolderAreRefused) {
  LogCapture log;
  // The third name looks harmless at its start, but a/../../b climbs back past a and resolves to
  // ../b.
  for (const char* name : {"..", "../x", "a/../../b", "."}) {
    EXPECT_EQ(ConfigFile::PathForApp("pkg", name), "") << name;
  }
  EXPECT_EQ(ConfigFile::PathForApp("..", "app"), "");
  // A refused name yields an empty path, so a file object built from one must load empty layers
  // and report a failed save.
  EXPECT_EQ(ConfigFile("").Load(), LayeredConfigs());
  EXPECT_FALSE(ConfigFile("").Save(Sample()));
}

TEST_F(ConfigFileTest, SaveThenLoadRestoresTheLayersAndLeavesNoTemporaryFile) {
  ConfigFile file(path_);
  EXPECT_EQ(file.Load(), LayeredConfigs());  // no file yet
  ASSERT_TRUE(file.Save(Sample()));
  // Loaded through a new object, so the values can only have come from the disk.
  EXPECT_EQ(ConfigFile(path_).Load(), Sample());
  EXPECT_THAT(FolderEntries(), ::testing::ElementsAre("remote_config_data"));

  LayeredConfigs smaller;
  smaller.defaults.config["firebase"]["only"] = "one";
  ASSERT_TRUE(file.Save(smaller));  // replaces the longer file completely
  EXPECT_EQ(ConfigFile(path_).Load(), smaller);
}

TEST_F(ConfigFileTest, LoadRemovesWhatAnInterruptedSaveLeftBehindButNotASaveInProgress) {
  ConfigFile file(path_);
  ASSERT_TRUE(file.Save(Sample()));
  auto left_behind = std::filesystem::u8path(path_ + ".tmp.4242.0");
  // The unnamed stream closes at the end of this statement, before the file's time is set back; a
  // later write would make the file look new again.
  std::ofstream(left_behind, std::ios::binary) << "half";
  // One minute past the age limit, which makes this file a leftover. The 4343 file has the same
  // form of name but a current time, and has to stay.
  std::filesystem::last_write_time(left_behind, std::filesystem::file_time_type::clock::now() -
                                                    kLeftoverTemporaryFileAge -
                                                    std::chrono::minutes(1));
  // Another process's replacement, being written now.
  std::ofstream(std::filesystem::u8path(path_ + ".tmp.4343.0"), std::ios::binary) << "new";
  // Shares the store's name but lacks the .tmp part, so age has no bearing on it.
  std::ofstream(std::filesystem::u8path(path_ + ".other"), std::ios::binary) << "kept";
  EXPECT_EQ(file.Load(), Sample());
  EXPECT_THAT(FolderEntries(),
              ::testing::UnorderedElementsAre("remote_config_data", "remote_config_data.other",
                                              "remote_config_data.tmp.4343.0"));
}

// Process ids come round again (quickly on Windows): a new process may find the temporary files
// that an ended one of the same id left, under the very names it would choose.
TEST_F(ConfigFileTest, TemporaryNamesLeftByAnEndedProcessOfTheSameIdAreSkipped) {
#ifdef _WIN32
  std::string pid = std::to_string(::GetCurrentProcessId());
#else
  std::string pid = std::to_string(::getpid());
#endif
  ConfigFile file(path_);
  ASSERT_TRUE(file.Save(Sample()));
  // Names of this process's next saves (each test runs in a process of its own; the temporary
  // counter has counted only the save above).
  for (int counter = 0; counter < 20; ++counter) {
    std::ofstream(std::filesystem::u8path(path_ + ".tmp." + pid + "." + std::to_string(counter)),
                  std::ios::binary)
        << "left";
  }
  LayeredConfigs smaller;
  smaller.defaults.config["firebase"]["only"] = "one";
  // Numbers 0 to 19 are taken by now, so the save has to cope with several occupied names in a
  // row, not just one.
  EXPECT_TRUE(file.Save(smaller));
  EXPECT_EQ(ConfigFile(path_).Load(), smaller);
}

TEST_F(ConfigFileTest, FailedSaveKeepsThePreviousFileAndIsLogged) {
  ConfigFile file(path_);
  ASSERT_TRUE(file.Save(Sample()));
  std::string before = Read();
  // A folder in the file's place cannot be replaced by a file.
  ConfigFile blocked(path_ + "_folder");
  // The inner folder keeps the outer one from being empty, so a plain remove could not clear the
  // way either.
  std::filesystem::create_directories(std::filesystem::u8path(path_ + "_folder") / "inside");
  LogCapture log;
  EXPECT_FALSE(blocked.Save(LayeredConfigs()));
  EXPECT_EQ(Read(), before);
  // Must end the test on failure, since back() on an empty list is undefined.
  ASSERT_FALSE(log.lines().empty());
  EXPECT_THAT(log.lines().back(), ::testing::StartsWith("ERROR: Remote Config could not save"));
  // Also shows that the failed save left no temporary file behind.
  EXPECT_THAT(FolderEntries(),
              ::testing::UnorderedElementsAre("remote_config_data", "remote_config_data_folder"));
}

TEST_F(ConfigFileTest, UnreadableFileGivesEmptyLayers) {
  std::ofstream(std::filesystem::u8path(path_), std::ios::binary) << "not a store";
  EXPECT_EQ(ConfigFile(path_).Load(), LayeredConfigs());
}

TEST_F(ConfigFileTest, SaverWritesTheLatestSnapshotForEachSignal) {
  ConfigFile file(path_);
  std::mutex mutex;
  LayeredConfigs current;
  int snapshots = 0;
  // The callback runs while the test changes current, so both sides take the mutex. The saver is
  // declared after everything its callback refers to and is therefore destroyed before it.
  ConfigSaver saver(&file, [&] {
    std::lock_guard<std::mutex> lock(mutex);
    ++snapshots;
    return current;
  });
  for (int i = 1; i <= 5; ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      current.active.timestamp = static_cast<uint64_t>(i);
    }
    saver.Signal();
  }
  ASSERT_TRUE(Saved(saver));
  EXPECT_EQ(file.Load().active.timestamp, 5u);
  // Declared after the saver, so this lock is released before the saver is destroyed.
  std::lock_guard<std::mutex> lock(mutex);
  // Signals that arrive while a save is under way may be merged, so five signals give between one
  // and five snapshots. Only the last state, 5, is certain to reach the file.
  EXPECT_GE(snapshots, 1);
  EXPECT_LE(snapshots, 5);
}

// Holds the first save inside its snapshot callback, signals a second one behind it, and calls
// Stop while both are outstanding. The second must still be written.
TEST_F(ConfigFileTest, SaveSignalledBeforeStopIsWritten) {
  ConfigFile file(path_);
  std::mutex mutex;
  std::condition_variable changed;
  bool first_started = false, release_first = false;
  int snapshots = 0;
  LayeredConfigs current;
  ConfigSaver saver(&file, [&] {
    // Has to be a unique_lock: the wait below releases the mutex, which lets the test change
    // current in the meantime.
    std::unique_lock<std::mutex> lock(mutex);
    if (++snapshots == 1) {
      first_started = true;
      changed.notify_all();
      // Longer than the test's own waits, which release it even when they fail.
      EXPECT_TRUE(changed.wait_for(lock, 2 * kWait, [&] { return release_first; }))
          << "the first save was not released";
    }
    return current;
  });
  saver.Signal();
  {
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(changed.wait_until(lock, Deadline(), [&] { return first_started; }))
        << "the first save did not start";
    current.active.timestamp = 2;
  }
  saver.Signal();  // pending behind the first save
  // Runs on its own thread because the first save is still held, and this thread is the one that
  // releases it further down.
  std::thread stopper([&] { saver.Stop(); });
  // EXPECT, not ASSERT: returning early would destroy a thread that has not been joined, which
  // ends the whole program.
  EXPECT_TRUE(Saved(saver));  // returns once the stop is in effect
  {
    std::lock_guard<std::mutex> lock(mutex);
    release_first = true;
  }
  changed.notify_all();
  stopper.join();
  // The first snapshot is returned only after its release and so already carries timestamp 2. The
  // count is therefore what shows that the second signal got a save of its own.
  EXPECT_EQ(snapshots, 2);
  EXPECT_EQ(file.Load().active.timestamp, 2u);
}

TEST_F(ConfigFileTest, SaverWithoutSignalWritesNothing) {
  ConfigFile file(path_);
  {
    // The inner block destroys the saver before the folder is listed, so a file written during its
    // shutdown would be noticed too.
    ConfigSaver saver(&file, [] { return Sample(); });
    EXPECT_TRUE(Saved(saver));
  }
  EXPECT_THAT(FolderEntries(), ::testing::IsEmpty());
}

}  // namespace
