// The Auth emulator (firebase-tools) as the peer of integration tests and benchmarks.
//
// tools/auth_emulator/launcher.py starts one emulator per test run on a free loopback port and
// names its state file in QUILLAMORE_AUTH_EMULATOR_STATE: ctest does it through the fixture tests
// that quillamore_add_auth_emulator_test (firebase/auth/CMakeLists.txt) requires; by hand,
// `tools/auth_emulator/launcher.py run -- PROGRAM` does the same. The emulator is shared by every
// test program of the run and by test cases running in parallel, so each test uses accounts of its
// own (UniqueEmail, a custom token's uid) instead of clearing the emulator.
#pragma once

#include <memory>
#include <string>

#include "auth_test_util.h"
#include "firebase/auth/auth.h"

namespace firebase_test {

// One HTTP reply of the emulator.
struct EmulatorReply {
  long status = 0;  // 0 when no reply came (the message says why)
  std::string body;
};

class AuthEmulator {
 public:
  // The emulator of this run, read once from the state file. When there is none, available() is
  // false and problem() says why. Any thread.
  static const AuthEmulator& Get();

  bool available() const { return port_ > 0; }
  const std::string& problem() const { return problem_; }
  int port() const { return port_; }
  const std::string& project_id() const { return project_id_; }
  // "http://127.0.0.1:PORT" + `path`.
  std::string Url(const std::string& path) const;

  // Plain HTTP through libcurl, apart from the client under test; `body` is JSON (empty: none).
  // `as_admin` adds the emulator's administrator credential ("Authorization: Bearer owner"). A
  // reply that has not come within kWaitMs ends the request (status 0).
  EmulatorReply Send(const std::string& method, const std::string& path,
                     const std::string& body = "", bool as_admin = false) const;

  // An e-mail and password account made through the emulator's own interface; returns its uid
  // (empty on failure, with a test failure recorded).
  std::string CreateAccount(const std::string& email, const std::string& password,
                            const std::string& display_name = "") const;
  // Disables or enables an account as the administrator would.
  void SetAccountDisabled(const std::string& uid, bool disabled) const;
  // The JSON the emulator lists of the out-of-band codes (mails) it has "sent".
  std::string OobCodes() const;

 private:
  AuthEmulator();
  int port_ = 0;
  std::string project_id_;
  std::string problem_;
};

// An e-mail address no other test of the run uses.
std::string UniqueEmail(const std::string& prefix);
// A uid no other test of the run uses.
std::string UniqueUid(const std::string& prefix);
// A custom token for `uid` as an unsigned JWT (algorithm "none"), which the emulator accepts.
std::string UnsignedCustomToken(const std::string& uid);

// Points the Auth client of this process at the emulator for its lifetime: the emulator switch
// (USE_AUTH_EMULATOR, AUTH_EMULATOR_PORT) for the version 3 endpoints, and the development settings
// QUILLAMORE_IDENTITY_V1_BASE and QUILLAMORE_SECURE_TOKEN_BASE for the version 1 sign-up and the
// secure-token exchange. Restores an unset environment afterwards.
class ScopedEmulatorEnvironment {
 public:
  explicit ScopedEmulatorEnvironment(const AuthEmulator& emulator);
  ~ScopedEmulatorEnvironment();
  ScopedEmulatorEnvironment(const ScopedEmulatorEnvironment&) = delete;
  ScopedEmulatorEnvironment& operator=(const ScopedEmulatorEnvironment&) = delete;
};

// A test against the emulator: an app of its own, its Auth reaching the emulator, the initial user
// state known (nobody signed in), and two counting listeners registered afterwards.
class AuthEmulatorTest : public AuthFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The signed-in user's record as the client keeps it (empty when nobody is signed in).
  firebase::auth::UserData Record() {
    firebase::auth::UserDataLock lock(auth_->auth_data());
    return lock.user() ? *lock.user() : firebase::auth::UserData();
  }

  // The result of a future that must succeed (a copy: a later call of the same operation replaces
  // the future's result).
  template <typename T>
  T Succeeded(const firebase::Future<T>& future) {
    return CompletesWithoutError(future) && future.result() ? *future.result() : T();
  }
  void Succeeded(const firebase::Future<void>& future) { CompletesWithoutError(future); }
  // Whether `future` completes (within Await's limit) without an error; a test failure otherwise.
  bool CompletesWithoutError(const firebase::FutureBase& future) {
    ::testing::AssertionResult completed = Await(future);
    EXPECT_TRUE(completed);
    if (!completed) return false;
    EXPECT_EQ(future.error(), 0) << future.error_message();
    return future.error() == 0;
  }

  const AuthEmulator& emulator_ = AuthEmulator::Get();
  std::unique_ptr<ScopedEmulatorEnvironment> environment_;
  firebase::auth::Auth* auth_ = nullptr;
  CountingStateListener state_;
  CountingTokenListener token_;
};

}  // namespace firebase_test
