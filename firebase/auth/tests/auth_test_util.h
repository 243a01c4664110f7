// Helpers of the Auth tests: an app of the test's own with a fresh data folder and credential
// store, a user made current as a sign-in would, and listeners that count their calls.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "auth_data.h"
#include "firebase/app.h"
#include "firebase/auth/auth.h"
#include "firebase/reference_counted_future_impl.h"
#include "firebase/secure/user_secure_internal.h"
#include "firebase/secure/user_secure_manager.h"
#include "firebase/semaphore.h"
#include "temp_folder.h"
#include "tests/user_secure_test_util.h"

namespace firebase_test {

// A name unique to this process and call: under Windows the data folder and the credential store
// are the real ones, shared by every test process of the run, and Wine gives a new process the id
// of one that ended moments ago, so the id alone would find what an earlier process left.
inline std::string UniqueName(const std::string& prefix) {
  static const std::string process =
      std::to_string(::getpid()) + "-" + std::to_string(std::random_device()() % 1000000);
  static int counter = 0;
  return prefix + "-" + process + "-" + std::to_string(counter++);
}

inline firebase::App* CreateApp(const std::string& name, const std::string& project,
                                const std::string& api_key = "key") {
  firebase::AppOptions options;
  options.api_key = api_key;
  options.app_id = "1:1234:web:abc";
  options.project_id = project;
  options.package_name = "com.velthorne.quillamore";
  return firebase::App::Create(options, name.c_str());
}

// Waits until everything queued on the Auth's worker before now has run; a test failure when the
// worker has not got there within kWaitMs.
inline void Drain(firebase::auth::Auth* auth) {
  auto done = std::make_shared<firebase::Semaphore>();
  auth->auth_data()->auth_impl->scheduler.Schedule([done] { done->Post(); });
  if (!done->TimedWait(kWaitMs)) {
    ADD_FAILURE() << "the Auth's worker did not run a queued task within " << kWaitMs << " ms";
  }
}

inline firebase::auth::UserData SampleUser(const std::string& uid) {
  firebase::auth::UserData user;
  user.uid = uid;
  user.email = uid + "@example.com";
  user.display_name = "Ann " + uid;
  user.provider_id = "Firebase";
  user.id_token = "id-" + uid;
  user.access_token = user.id_token;
  user.refresh_token = "refresh-" + uid;
  user.access_token_expiration_date = 4102444800;  // 2100-01-01
  user.has_email_password_credential = true;
  user.last_sign_in_timestamp = 1700000000123;
  user.creation_timestamp = 1600000000456;
  return user;
}

// Makes `user` current and notifies as a sign-in does.
inline void SignInAs(firebase::auth::Auth* auth, const firebase::auth::UserData& user) {
  using namespace firebase::auth;
  AuthData* auth_data = auth->auth_data();
  {
    UserDataLock lock(auth_data);
    ResetUser(auth_data, lock, user);
    SetUserInfos(auth_data, lock,
                 {UserInfoInterfaceImpl(user.email, user.email, "", "", "password", "")});
  }
  NotifyAuthStateListeners(auth_data);
  NotifyIdTokenListeners(auth_data);
}

class CountingStateListener : public firebase::auth::AuthStateListener {
 public:
  void OnAuthStateChanged(firebase::auth::Auth*) override {
    ++calls;
    last_thread = std::this_thread::get_id();
  }
  std::atomic<int> calls{0};
  std::thread::id last_thread;
};

class CountingTokenListener : public firebase::auth::IdTokenListener {
 public:
  void OnIdTokenChanged(firebase::auth::Auth*) override { ++calls; }
  std::atomic<int> calls{0};
};

// Waits, for kWaitMs at most, until the Auth knows the user it starts with (the stored user taken
// in, or a user set meanwhile): only then do CurrentUser and SignInAnonymously return at once.
[[nodiscard]] inline ::testing::AssertionResult AwaitInitialUser(firebase::auth::Auth* auth) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!auth->auth_data()->initial_user.decided()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure()
             << "the Auth did not know the user it starts with within " << kWaitMs
             << " ms (CurrentUser would block)";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ::testing::AssertionSuccess();
}

// Waits, for kWaitMs at most each, until the Auth knows the user it starts with and has announced
// it (the stored user loaded and announced, or a user set meanwhile): CurrentUser returns at once
// and listeners added from then on are called at once.
[[nodiscard]] inline ::testing::AssertionResult AwaitInitialState(firebase::auth::Auth* auth) {
  if (::testing::AssertionResult user = AwaitInitialUser(auth); !user) return user;
  struct Known : firebase::auth::AuthStateListener {
    void OnAuthStateChanged(firebase::auth::Auth*) override { known.Post(); }
    firebase::Semaphore known;
  } listener;
  auth->AddAuthStateListener(&listener);  // called at once once the state is known
  bool known = listener.known.TimedWait(kWaitMs);
  auth->RemoveAuthStateListener(&listener);
  if (known) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the Auth did not announce its initial user within " << kWaitMs << " ms";
}

// Writes "state" or "token" into one log at every auth-state or ID-token notification of the
// Auths it is attached to, so that a test sees the order in which the two kinds are called.
class NotificationOrder {
 public:
  // Registered as the Auth's last listeners of each kind; the ID-token one first, so that the
  // calls made at once (once the initial state is known) come in the other order than
  // notifications must make them.
  void Attach(firebase::auth::Auth* auth) {
    auth->AddIdTokenListener(&token_);
    auth->AddAuthStateListener(&state_);
  }
  void Detach(firebase::auth::Auth* auth) {
    auth->RemoveAuthStateListener(&state_);
    auth->RemoveIdTokenListener(&token_);
  }
  // The log so far, emptied.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(log_);
  }

 private:
  void Write(const char* kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(kind);
  }
  struct State : firebase::auth::AuthStateListener {
    explicit State(NotificationOrder* order) : order(order) {}
    void OnAuthStateChanged(firebase::auth::Auth*) override { order->Write("state"); }
    NotificationOrder* order;
  };
  struct Token : firebase::auth::IdTokenListener {
    explicit Token(NotificationOrder* order) : order(order) {}
    void OnIdTokenChanged(firebase::auth::Auth*) override { order->Write("token"); }
    NotificationOrder* order;
  };

  std::mutex mutex_;
  std::vector<std::string> log_;  // guarded by mutex_
  State state_{this};
  Token token_{this};
};

// An App Check provider of another module (registry function 7), giving the token "check-token"
// and recording the thread that asks it last.
struct AppCheckProvider {
  static bool Provide(firebase::App*, void*, void* output) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      asked_on = std::this_thread::get_id();
    }
    static auto* issuer = new firebase::ReferenceCountedFutureImpl(1);
    firebase::FutureHandle handle = issuer->AllocTyped<std::string>(0);
    issuer->CompleteWithResult(handle, 0, "", std::string("check-token"));
    *static_cast<firebase::Future<std::string>*>(output) =
        firebase::Future<std::string>(issuer, handle);
    return true;
  }
  static inline std::mutex mutex;
  static inline std::thread::id asked_on;  // guarded by mutex
};

// Holds the storage worker, which every store manager shares, inside a load of its own until
// released (at most kWaitMs), so that an Auth's load of its stored user cannot end before the
// test lets it.
class StorageWorkerHold {
 public:
  StorageWorkerHold() : manager_(std::make_unique<HeldStore>(&entered_, &release_)) {
    held_ = manager_.LoadUserData("held");
    started_ = entered_.TimedWait(kWaitMs);
    if (!started_) Release();
  }
  ~StorageWorkerHold() { Release(); }
  // Whether the worker is held; false when it did not reach the held load within kWaitMs.
  bool started() const { return started_; }
  void Release() {
    if (!released_) release_.Post();
    released_ = true;
  }

 private:
  class HeldStore : public firebase::secure::UserSecureInternal {
   public:
    HeldStore(firebase::Semaphore* entered, firebase::Semaphore* release)
        : entered_(entered), release_(release) {}
    std::string LoadUserData(const std::string&) override {
      entered_->Post();
      EXPECT_TRUE(release_->TimedWait(kWaitMs)) << "the held load was not released";
      return std::string();
    }
    void SaveUserData(const std::string&, const std::string&) override {}
    void DeleteUserData(const std::string&) override {}
    void DeleteAllData() override {}

   private:
    firebase::Semaphore* entered_;
    firebase::Semaphore* release_;
  };

  firebase::Semaphore entered_, release_;
  bool started_ = false;
  bool released_ = false;
  firebase::secure::UserSecureManager manager_;
  firebase::Future<std::string> held_;
};

// An app of its own, its data folder and credential store, for each test.
class AuthFixture : public ::testing::Test {
 protected:
  AuthFixture() { DesktopSetEnvironment("QUILLAMORE_LOCALAPPDATA", data_.path().c_str()); }
  void SetUp() override {
    app_ = CreateApp(UniqueName("app"), UniqueName("project"), api_key_);
    ASSERT_NE(app_, nullptr);
  }
  void TearDown() override { delete app_; }

  std::string api_key_ = "key";  // a test may choose another before SetUp
  TempFolder data_;
  CredentialStoreFile credentials_;
  firebase::App* app_ = nullptr;
};

}  // namespace firebase_test
