#include <gtest/gtest.h>
#include <windows.h>
// wincred.h needs windows.h before it.
#include <wincred.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "firebase/log.h"
#include "firebase/secure/user_secure_manager.h"
#include "firebase/secure/user_secure_windows_internal.h"
#include "firebase/semaphore.h"
#include "quillamore_desktop.h"
#include "tests/log_capture.h"
#include "tests/user_secure_test_util.h"

namespace {

using firebase::Future;
using firebase::kFutureStatusComplete;
using firebase::kFutureStatusPending;
using firebase::Semaphore;
using firebase::secure::UserSecureInternal;
using firebase::secure::UserSecureManager;
using firebase::secure::UserSecureWindowsInternal;
using firebase_test::Await;
using firebase_test::kWaitMs;
using firebase_test::WideAscii;
using firebase_test::WriteCredential;

// Equal bytes; on a difference, the sizes and the first differing offset rather than the bytes.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected, first difference at " << at
                                       << (actual.size() < 80 ? ": \"" + actual + "\"" : "");
}

// --- Text encodings -----------------------------------------------------------------------------

TEST(UserSecureEncodingTest, BinaryIsWrittenAsHashAndUnpaddedBase64) {
  EXPECT_EQ(UserSecureManager::BinaryToAscii(""), "#");
  EXPECT_EQ(UserSecureManager::BinaryToAscii("f"), "#Zg");
  EXPECT_EQ(UserSecureManager::BinaryToAscii(std::string("\xfb\xff\x00", 3)), "#+/8A");
}

TEST(UserSecureEncodingTest, TextsReadBack) {
  struct Case {
    std::string text;
    bool ok;
    std::string binary;
  } cases[] = {
      {"#Zm9vYmFy", true, "foobar"},
      {"#Zg", true, "f"},
      {"#Zg==", true, "f"},
      {"#+/8A", true, std::string("\xfb\xff\x00", 3)},
      {"#", true, ""},
      {"#Z", false, ""},         // a lone base64 digit
      {"#Zg=a", false, ""},      // padding before the end
      {"#Z!==", false, ""},      // not a base64 digit
      {"$666f6F", true, "foo"},  // hexadecimal, either case
      {"$00fF", true, std::string("\x00\xff", 2)},
      {"$00f", false, ""},     // even length: not the hexadecimal form
      {"$6g6f6f", false, ""},  // not a hexadecimal digit
      {"$", true, ""},
      {"", false, ""},
      {"Zm9v", false, ""},  // no marker
      {"%Zm9v", false, ""},
  };
  for (const Case& test : cases) {
    std::string binary = "stale";
    EXPECT_EQ(UserSecureManager::AsciiToBinary(test.text, &binary), test.ok) << test.text;
    EXPECT_EQ(binary, test.binary) << test.text;
  }
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
  std::string round_trip;
  ASSERT_TRUE(
      UserSecureManager::AsciiToBinary(UserSecureManager::BinaryToAscii(all_bytes), &round_trip));
  EXPECT_EQ(round_trip, all_bytes);
}

// --- The store in the Credential Manager --------------------------------------------------------

class UserSecureTest : public ::testing::Test {
 protected:
  UserSecureTest() : test_name_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  void SetUp() override {
    service_ = "quillamore-test." + test_name_;
    manager_ = NewManager(service_);
    // Under Wine the Credential Manager outlives the test.
    ASSERT_TRUE(Await(manager_->DeleteAllData()));
  }
  void TearDown() override {
    if (manager_) {
      EXPECT_TRUE(Await(manager_->DeleteAllData()));
    }
    manager_.reset();
  }

  static std::unique_ptr<UserSecureManager> NewManager(const std::string& service) {
    return std::make_unique<UserSecureManager>(
        std::make_unique<UserSecureWindowsInternal>("auth", service));
  }

  std::string Target(const std::string& app, size_t part) const {
    return UserSecureWindowsInternal("auth", service_).TargetName(app, part);
  }
  std::string NextTarget(const std::string& app, size_t part) const {
    return UserSecureWindowsInternal("auth", service_).NextTargetName(app, part);
  }

  // The blob of one credential, or "error N".
  static std::string ReadCredential(const std::string& target) {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(WideAscii(target).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      return "error " + std::to_string(GetLastError());
    }
    std::string blob(reinterpret_cast<const char*>(credential->CredentialBlob),
                     credential->CredentialBlobSize);
    CredFree(credential);
    return blob;
  }

  // The data loaded for `app`, or "error N: message".
  std::string Load(const std::string& app) {
    Future<std::string> loaded = manager_->LoadUserData(app);
    ::testing::AssertionResult completed = Await(loaded);
    EXPECT_TRUE(completed);
    if (!completed) return "not loaded";
    if (loaded.error() != 0) {
      return "error " + std::to_string(loaded.error()) + ": " + loaded.error_message();
    }
    return *loaded.result();
  }

  void Save(const std::string& app, const std::string& data) {
    Future<void> saved = manager_->SaveUserData(app, data);
    ASSERT_TRUE(Await(saved));
    EXPECT_EQ(saved.error(), 0);
  }

  static std::string Bytes(size_t size, int seed) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    return data;
  }

  std::string test_name_;
  firebase_test::CredentialStoreFile store_file_;
  std::string service_;
  std::unique_ptr<UserSecureManager> manager_;
};

TEST_F(UserSecureTest, FiveThousandBytesAreStoredInTwoParts) {
  std::string data = Bytes(5000, 1);
  Save("app", data);
  EXPECT_TRUE(SameBytes(ReadCredential(Target("app", 0)), data.substr(0, 2560)));
  EXPECT_TRUE(SameBytes(ReadCredential(Target("app", 1)), data.substr(2560)));
  EXPECT_EQ(ReadCredential(Target("app", 2)), "error 1168");
  EXPECT_TRUE(SameBytes(Load("app"), data));

  PCREDENTIALW credential = nullptr;
  ASSERT_TRUE(CredReadW(WideAscii(Target("app", 1)).c_str(), CRED_TYPE_GENERIC, 0, &credential));
  EXPECT_EQ(credential->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  EXPECT_EQ(credential->UserName, nullptr);
  EXPECT_EQ(credential->AttributeCount, 0u);
  std::wstring comment = credential->Comment;
  EXPECT_EQ(std::string(comment.begin(), comment.end()),
            "Firebase auth persistent data for " + Target("app", 1));
  CredFree(credential);
  EXPECT_EQ(Target("app", 1), service_ + ".firebase.auth/app[1]");
}

// A save is several credential writes, and the process may be killed between any two. The new
// text goes whole into the next set first, counted last in its part 0; loading prefers a counted
// next set. Each row is a state a kill can leave behind after "old" was stored and "new" was being
// saved: what loads is always one of the two whole texts.
TEST_F(UserSecureTest, SavesGoThroughTheNextSet) {
  std::string old_text = Bytes(3 * 2560 - 10, 3);  // three parts
  std::string new_text = Bytes(2560 + 20, 4);      // two parts
  struct Row {
    const char* state;
    std::vector<std::pair<size_t, std::string>> next;    // next-set credentials present
    std::vector<std::pair<size_t, std::string>> stored;  // stored parts written over
    bool deleted_surplus;                                // stored part 2 gone
    const std::string& loads;
  } rows[] = {
      {"next set half written", {{1, new_text.substr(0, 2560)}}, {}, false, old_text},
      {"next set whole, not counted",
       {{1, new_text.substr(0, 2560)}, {2, new_text.substr(2560)}},
       {},
       false,
       old_text},
      {"next set counted",
       {{0, "2"}, {1, new_text.substr(0, 2560)}, {2, new_text.substr(2560)}},
       {},
       false,
       new_text},
      {"stored parts half written over",
       {{0, "2"}, {1, new_text.substr(0, 2560)}, {2, new_text.substr(2560)}},
       {{0, new_text.substr(0, 2560)}},
       false,
       new_text},
      {"surplus removed, next set not yet",
       {{0, "2"}, {1, new_text.substr(0, 2560)}, {2, new_text.substr(2560)}},
       {{0, new_text.substr(0, 2560)}, {1, new_text.substr(2560)}},
       true,
       new_text},
      {"next set's count removed",
       {{2, new_text.substr(2560)}},
       {{0, new_text.substr(0, 2560)}, {1, new_text.substr(2560)}},
       true,
       new_text},
      {"damaged count", {{0, "2x"}, {1, new_text.substr(0, 2560)}}, {}, false, old_text},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(Await(manager_->DeleteAllData()));
    Save("app", old_text);
    for (const auto& [part, blob] : row.next) WriteCredential(NextTarget("app", part), blob);
    for (const auto& [part, blob] : row.stored) WriteCredential(Target("app", part), blob);
    if (row.deleted_surplus) {
      ASSERT_TRUE(CredDeleteW(WideAscii(Target("app", 2)).c_str(), 1, 0));
    }
    EXPECT_TRUE(SameBytes(Load("app"), row.loads)) << row.state;

    // The next save starts afresh from whatever was left, and leaves no next set behind.
    std::string later = Bytes(2560 + 100, 5);
    Save("app", later);
    EXPECT_TRUE(SameBytes(Load("app"), later)) << row.state;
    for (size_t part = 0; part < 3; ++part) {
      EXPECT_EQ(ReadCredential(NextTarget("app", part)), "error 1168") << row.state;
    }
  }

  // Deleting the data deletes a counted next set too: a signed-out user never comes back.
  Save("app", old_text);
  WriteCredential(NextTarget("app", 1), "new");
  WriteCredential(NextTarget("app", 0), "1");
  ASSERT_TRUE(Await(manager_->DeleteUserData("app")));
  EXPECT_EQ(Load("app").substr(0, 8), "error 1:");
  WriteCredential(NextTarget("other", 1), "new");
  WriteCredential(NextTarget("other", 0), "1");
  ASSERT_TRUE(Await(manager_->DeleteAllData()));
  EXPECT_EQ(Load("other").substr(0, 8), "error 1:");
  EXPECT_EQ(ReadCredential(NextTarget("other", 1)), "error 1168");
}

TEST_F(UserSecureTest, ShorterDataAfterLongerLeavesNoStalePart) {
  Save("app", Bytes(6000, 2));
  ASSERT_EQ(ReadCredential(Target("app", 2)).size(), 6000u - 2 * 2560);
  Save("app", "short");
  EXPECT_EQ(ReadCredential(Target("app", 1)), "error 1168");
  EXPECT_EQ(ReadCredential(Target("app", 2)), "error 1168");
  EXPECT_TRUE(SameBytes(Load("app"), "short"));
  // Exactly one part's worth stays one part.
  Save("app", Bytes(2560, 3));
  EXPECT_EQ(ReadCredential(Target("app", 1)), "error 1168");
  EXPECT_TRUE(SameBytes(Load("app"), Bytes(2560, 3)));
}

TEST_F(UserSecureTest, LoadingNothingFailsWithTheMessage) {
  EXPECT_EQ(Load("nobody"),
            "error 1: Failed to read user data for app (nobody).  This could happen if the "
            "current user doesn't have access to the keystore, the keystore has been corrupted "
            "or the app intentionally deleted the stored data.");
  // Saving nothing stores nothing.
  Save("app", "something");
  Save("app", "");
  EXPECT_EQ(ReadCredential(Target("app", 0)), "error 1168");
  EXPECT_EQ(Load("app").substr(0, 8), "error 1:");
}

TEST_F(UserSecureTest, DeleteRemovesEveryPartOfOneApp) {
  Save("app", Bytes(5000, 4));
  Save("other", "kept");
  Future<void> deleted = manager_->DeleteUserData("app");
  ASSERT_TRUE(Await(deleted));
  EXPECT_EQ(deleted.error(), 0);
  EXPECT_EQ(ReadCredential(Target("app", 0)), "error 1168");
  EXPECT_EQ(ReadCredential(Target("app", 1)), "error 1168");
  EXPECT_EQ(Load("other"), "kept");
  // Deleting what is not there completes all the same.
  Future<void> again = manager_->DeleteUserData("app");
  ASSERT_TRUE(Await(again));
  EXPECT_EQ(again.error(), 0);
}

TEST_F(UserSecureTest, DeleteAllStaysWithinItsNamespace) {
  // Namespaces that begin alike: another domain and a longer service name.
  auto other_domain = std::make_unique<UserSecureManager>(
      std::make_unique<UserSecureWindowsInternal>("auth2", service_));
  std::unique_ptr<UserSecureManager> longer_service = NewManager(service_ + "x");
  Save("a", Bytes(3000, 5));
  Save("b", "b");
  ASSERT_TRUE(Await(other_domain->SaveUserData("a", "other domain")));
  ASSERT_TRUE(Await(longer_service->SaveUserData("a", "longer service")));

  Future<void> cleared = manager_->DeleteAllData();
  ASSERT_TRUE(Await(cleared));
  EXPECT_EQ(cleared.error(), 0);
  EXPECT_EQ(Load("a").substr(0, 8), "error 1:");
  EXPECT_EQ(Load("b").substr(0, 8), "error 1:");
  Future<std::string> kept = other_domain->LoadUserData("a");
  ASSERT_TRUE(Await(kept));
  EXPECT_EQ(*kept.result(), "other domain");
  kept = longer_service->LoadUserData("a");
  ASSERT_TRUE(Await(kept));
  EXPECT_EQ(*kept.result(), "longer service");
  ASSERT_TRUE(Await(other_domain->DeleteAllData()));
  ASSERT_TRUE(Await(longer_service->DeleteAllData()));
  // Nothing left to delete is not a failure.
  ASSERT_TRUE(Await(manager_->DeleteAllData()));
}

// App names that the Credential Manager refuses, or that are not text, are logged, never fatal.
TEST_F(UserSecureTest, RefusedAppNamesAreLoggedNotFatal) {
  std::string long_name(300, 'n');  // the comment outgrows the 256 characters Windows allows
  struct Case {
    std::string app;
    std::string simulated_log;  // the line logged on the simulated desktop
  } cases[] = {
      // A save writes the next set first (see SavesGoThroughTheNextSet), beginning with its part 1.
      {long_name,
       "ERROR: SaveUserData: Invalid paremeter for credential " + NextTarget(long_name, 1)},
      {"bad\xff", "WARNING: SaveUserData: Operation on credential " + NextTarget("bad\xff", 1) +
                      " failed with error 1113"},
  };
  for (const Case& test : cases) {
    firebase_test::LogCapture log;
    Save(test.app, "data");
    EXPECT_EQ(Load(test.app).substr(0, 8), "error 1:");
    for (const std::string& line : log.lines()) {
      EXPECT_NE(line.rfind("ASSERT", 0), 0u) << line;
    }
    if (DesktopIsSimulated()) {
      EXPECT_TRUE(log.Contains(test.simulated_log)) << test.simulated_log;
    }
  }
}

TEST_F(UserSecureTest, FailuresAreLoggedByKind) {
  firebase_test::LogCapture log;
  firebase::LogSetLevel(firebase::kLogLevelDebug);
  Load("missing");
  EXPECT_TRUE(
      log.Contains("DEBUG: LoadUserData: Credential " + Target("missing", 0) + " not found"));
  ASSERT_TRUE(Await(manager_->DeleteUserData("missing")));
  EXPECT_TRUE(
      log.Contains("DEBUG: DeleteUserData: Credential " + Target("missing", 0) + " not found"));
  ASSERT_TRUE(Await(manager_->DeleteAllData()));
  EXPECT_TRUE(
      log.Contains("DEBUG: DeleteAllData: Credential " + service_ + ".firebase.auth/* not found"));
}

// --- Scheduling ---------------------------------------------------------------------------------

// Records the calls it gets, in order.
class RecordingStore : public UserSecureInternal {
 public:
  struct Calls {
    std::mutex mutex;
    std::vector<std::string> list;
    void Add(const std::string& call) {
      std::lock_guard<std::mutex> lock(mutex);
      list.push_back(call);
    }
    std::vector<std::string> Get() {
      std::lock_guard<std::mutex> lock(mutex);
      return list;
    }
  };
  explicit RecordingStore(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
  std::string LoadUserData(const std::string& app) override {
    calls_->Add("load " + app);
    return "loaded " + app;
  }
  void SaveUserData(const std::string& app, const std::string& data) override {
    calls_->Add("save " + app + " " + data);
  }
  void DeleteUserData(const std::string& app) override { calls_->Add("delete " + app); }
  void DeleteAllData() override { calls_->Add("delete all"); }

 private:
  std::shared_ptr<Calls> calls_;
};

// Holds the shared storage worker inside a load until released.
class GateStore : public UserSecureInternal {
 public:
  GateStore(Semaphore* entered, Semaphore* release) : entered_(entered), release_(release) {}
  std::string LoadUserData(const std::string&) override {
    entered_->Post();
    EXPECT_TRUE(release_->TimedWait(kWaitMs)) << "the gate was not released";
    return "gate";
  }
  void SaveUserData(const std::string&, const std::string&) override {}
  void DeleteUserData(const std::string&) override {}
  void DeleteAllData() override {}

 private:
  Semaphore* entered_;
  Semaphore* release_;
};

class UserSecureSchedulingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gate_ = std::make_unique<UserSecureManager>(std::make_unique<GateStore>(&entered_, &release_));
  }
  // Occupies the worker that every manager shares; returns once it is held.
  Future<std::string> HoldWorker() {
    Future<std::string> held = gate_->LoadUserData("gate");
    EXPECT_TRUE(entered_.TimedWait(kWaitMs)) << "the storage worker did not start the gate's load";
    return held;
  }

  Semaphore entered_;
  Semaphore release_;
  std::unique_ptr<UserSecureManager> gate_;
};

TEST_F(UserSecureSchedulingTest, NewerRequestSupersedesOnlyAnOlderOneOfItsKind) {
  auto calls = std::make_shared<RecordingStore::Calls>();
  UserSecureManager manager(std::make_unique<RecordingStore>(calls));
  Future<std::string> held = HoldWorker();
  Future<void> first = manager.SaveUserData("app", "first");
  Future<void> deleted = manager.DeleteUserData("app");
  Future<void> second = manager.SaveUserData("app", "second");
  Future<std::string> loaded = manager.LoadUserData("app");
  release_.Post();
  ASSERT_TRUE(Await(loaded));
  ASSERT_TRUE(Await(second));
  ASSERT_TRUE(Await(deleted));
  EXPECT_EQ(calls->Get(), (std::vector<std::string>{"delete app", "save app second", "load app"}));
  EXPECT_EQ(first.status(), kFutureStatusPending);
  EXPECT_EQ(second.status(), kFutureStatusComplete);
  EXPECT_EQ(*loaded.result(), "loaded app");
  EXPECT_EQ(*held.result(), "gate");
}

TEST_F(UserSecureSchedulingTest, SupersedingIsPerManager) {
  auto calls = std::make_shared<RecordingStore::Calls>();
  UserSecureManager one(std::make_unique<RecordingStore>(calls));
  UserSecureManager two(std::make_unique<RecordingStore>(calls));
  HoldWorker();
  Future<void> a = one.SaveUserData("app", "one");
  Future<void> b = two.SaveUserData("app", "two");
  release_.Post();
  ASSERT_TRUE(Await(a));
  ASSERT_TRUE(Await(b));
  EXPECT_EQ(calls->Get(), (std::vector<std::string>{"save app one", "save app two"}));
}

// What the program waits for before it ends: a save asked for while the worker was busy has reached
// the store when the wait returns.
TEST_F(UserSecureSchedulingTest, WaitingForStartedOperationsLetsAQueuedSaveReachTheStore) {
  auto calls = std::make_shared<RecordingStore::Calls>();
  UserSecureManager manager(std::make_unique<RecordingStore>(calls));
  HoldWorker();
  manager.SaveUserData("app", "kept");
  std::thread releaser([this] { release_.Post(); });
  EXPECT_TRUE(UserSecureManager::WaitForStartedOperations(60000));
  EXPECT_EQ(calls->Get(), std::vector<std::string>{"save app kept"});
  releaser.join();
}

// A store that does not finish cannot hold the program that waits at its end: the wait gives up
// (the worker is held until after it returns), and the save still runs once the store is free.
TEST_F(UserSecureSchedulingTest, WaitingGivesUpOnAStoreThatDoesNotFinish) {
  auto calls = std::make_shared<RecordingStore::Calls>();
  UserSecureManager manager(std::make_unique<RecordingStore>(calls));
  HoldWorker();
  Future<void> save = manager.SaveUserData("app", "late");
  EXPECT_FALSE(UserSecureManager::WaitForStartedOperations(1));
  EXPECT_TRUE(calls->Get().empty());
  release_.Post();
  ASSERT_TRUE(Await(save));
  EXPECT_EQ(calls->Get(), std::vector<std::string>{"save app late"});
}

TEST_F(UserSecureSchedulingTest, OperationsOfAManagerThatWentNeverRun) {
  auto calls = std::make_shared<RecordingStore::Calls>();
  HoldWorker();
  auto doomed = std::make_unique<UserSecureManager>(std::make_unique<RecordingStore>(calls));
  doomed->SaveUserData("app", "lost");
  doomed->LoadUserData("app");
  doomed->DeleteUserData("app");
  doomed->DeleteAllData();
  doomed.reset();
  release_.Post();
  // Everything queued before this has been dealt with once it completes.
  ASSERT_TRUE(Await(gate_->DeleteAllData()));
  EXPECT_TRUE(calls->Get().empty());
}

}  // namespace
