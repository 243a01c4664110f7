// No secret reaches the log: a whole session against the real Auth emulator with every log level
// on, after which the log is searched for the passwords, the ID and refresh tokens, an identity
// provider's tokens and the API key.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "auth_emulator.h"
#include "firebase/auth/auth.h"
#include "firebase/log.h"

namespace {

using namespace firebase::auth;
using firebase_test::Await;
using firebase_test::UniqueEmail;

// Distinctive enough that finding it in the log cannot be chance; the emulator takes any key.
constexpr char kApiKey[] = "AIzaQuillamoreSecretsTestApiKey0123456789";
constexpr char kPassword[] = "first-pass-8c1f3e";
constexpr char kWrongPassword[] = "wrong-pass-5d2a77";
constexpr char kNewPassword[] = "second-pass-0b94c1";
// An identity provider's tokens, which its sign-in sends inside the request's form.
constexpr char kProviderAccessToken[] = "ya29.QuillamoreSecretsProviderAccess3f7a";
constexpr char kProviderIdTokenMark[] = "provider-id-token-mark-9e41d2";

class SecretsEmulatorTest : public firebase_test::AuthEmulatorTest {
 protected:
  SecretsEmulatorTest() { api_key_ = kApiKey; }

  void SetUp() override {
    previous_level_ = firebase::LogGetLevel();
    firebase::LogSetLevel(firebase::kLogLevelVerbose);
    firebase::LogSetCallback(&SecretsEmulatorTest::Capture, this);
    AuthEmulatorTest::SetUp();
  }

  void TearDown() override {
    AuthEmulatorTest::TearDown();
    firebase::LogSetCallback(nullptr, nullptr);
    firebase::LogSetLevel(previous_level_);
  }

  // Deletes the Auth and its app and makes both again under the same names, as a restart does.
  void Restart() {
    std::string name = app_->name(), project = app_->options().project_id;
    delete auth_;
    auth_ = nullptr;
    delete app_;
    app_ = firebase_test::CreateApp(name, project, api_key_);
    ASSERT_NE(app_, nullptr);
    auth_ = Auth::GetAuth(app_);
    ASSERT_NE(auth_, nullptr);
    ASSERT_TRUE(firebase_test::AwaitInitialUser(auth_));
  }

  static void Capture(firebase::LogLevel level, const char* message, void* user_data) {
    auto* self = static_cast<SecretsEmulatorTest*>(user_data);
    std::lock_guard<std::mutex> lock(self->log_mutex_);
    self->log_ += firebase::LogLevelPrefix(level);
    self->log_ += message;
    self->log_ += '\n';
  }

  std::string Log() {
    std::lock_guard<std::mutex> lock(log_mutex_);
    return log_;
  }

  firebase::LogLevel previous_level_ = firebase::kLogLevelInfo;
  std::mutex log_mutex_;
  std::string log_;
};

TEST_F(SecretsEmulatorTest, NoPasswordTokenOrApiKeyIsLoggedAtAnyLevel) {
  std::string email = UniqueEmail("secrets");
  std::vector<std::string> tokens;
  auto remember_tokens = [&] {
    UserData user = Record();
    tokens.push_back(user.id_token);
    tokens.push_back(user.refresh_token);
    tokens.push_back(user.access_token);
  };

  Succeeded(auth_->CreateUserWithEmailAndPassword(email.c_str(), kPassword));
  remember_tokens();
  auth_->SignOut();
  auto wrong = auth_->SignInWithEmailAndPassword(email.c_str(), kWrongPassword);
  ASSERT_TRUE(Await(wrong));
  EXPECT_NE(wrong.error(), 0);
  Succeeded(auth_->SignInWithEmailAndPassword(email.c_str(), kPassword));
  remember_tokens();
  Succeeded(auth_->CurrentUser().GetToken(true));
  remember_tokens();
  Succeeded(auth_->CurrentUser().UpdatePassword(kNewPassword));
  remember_tokens();
  Succeeded(auth_->CurrentUser().Reload());
  // A restart reads the user back from the credential store and refreshes the token.
  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_TRUE(auth_->CurrentUser().is_valid());
  Succeeded(auth_->CurrentUser().GetToken(true));
  remember_tokens();
  Succeeded(auth_->CurrentUser().Delete());

  // The emulator reads a provider's ID token as its claims in JSON.
  std::string provider_id_token = R"({"sub":")" + std::string(kProviderIdTokenMark) +
                                  R"(","email":")" + email + R"(","email_verified":true})";
  Succeeded(auth_->SignInWithCredential(
      GoogleAuthProvider::GetCredential(provider_id_token.c_str(), kProviderAccessToken)));
  remember_tokens();
  Succeeded(auth_->CurrentUser().Delete());

  std::string log = Log();
  ASSERT_NE(log.find("DEBUG: "), std::string::npos) << "the capture saw no debug line";
  for (const char* secret : {kApiKey, kPassword, kWrongPassword, kNewPassword, kProviderAccessToken,
                             kProviderIdTokenMark}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " is in the log:\n" << log;
  }
  // A log line is cut at 511 characters, so each token is also looked for by its two ends.
  for (const std::string& token : tokens) {
    ASSERT_GE(token.size(), 40u);
    for (const std::string& part : {token.substr(0, 40), token.substr(token.size() - 40)}) {
      EXPECT_EQ(log.find(part), std::string::npos) << "a token is in the log:\n" << log;
    }
  }
}

}  // namespace
