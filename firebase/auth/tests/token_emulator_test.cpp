// The ID token against the real Auth emulator: the secure-token exchange and the sign-out that a
// disabled account brings on the next refresh.
#include <gtest/gtest.h>

#include <string>

#include "auth_emulator.h"
#include "firebase/auth/auth.h"

namespace {

using namespace firebase::auth;
using firebase::Future;
using firebase_test::Await;
using firebase_test::UniqueEmail;

constexpr char kPassword[] = "secret-1";

class TokenEmulatorTest : public firebase_test::AuthEmulatorTest {
 protected:
  // Signs a new account in; its uid.
  std::string SignInNewAccount() {
    std::string email = UniqueEmail("token");
    std::string uid = emulator_.CreateAccount(email, kPassword);
    Succeeded(auth_->SignInWithEmailAndPassword(email.c_str(), kPassword));
    return uid;
  }
};

TEST_F(TokenEmulatorTest, UnforcedTokenIsTheStoredOneAndAForcedOneComesFromTheService) {
  ASSERT_FALSE(SignInNewAccount().empty());
  UserData before = Record();
  User user = auth_->CurrentUser();

  Future<std::string> stored = user.GetToken(false);
  ASSERT_EQ(stored.status(), firebase::kFutureStatusComplete);
  EXPECT_EQ(*stored.result(), before.id_token);

  Future<std::string> forced = user.GetToken(true);
  ASSERT_TRUE(Await(forced));
  ASSERT_EQ(forced.error(), 0) << forced.error_message();
  EXPECT_FALSE(forced.result()->empty());
  UserData after = Record();
  EXPECT_EQ(after.id_token, *forced.result());
  EXPECT_FALSE(after.refresh_token.empty());
  EXPECT_GE(after.access_token_expiration_date, before.access_token_expiration_date);
  // The new token is good for the service: an operation that sends it succeeds.
  auto reloaded = user.Reload();
  ASSERT_TRUE(Await(reloaded));
  EXPECT_EQ(reloaded.error(), 0) << reloaded.error_message();
}

TEST_F(TokenEmulatorTest, DisabledAccountIsSignedOutOnTheNextRefresh) {
  std::string uid = SignInNewAccount();
  ASSERT_FALSE(uid.empty());
  int state_calls = state_.calls;
  int token_calls = token_.calls;
  emulator_.SetAccountDisabled(uid, true);

  Future<std::string> token = auth_->CurrentUser().GetToken(true);
  ASSERT_TRUE(Await(token));
  EXPECT_EQ(token.error(), kAuthErrorUserDisabled) << token.error_message();
  EXPECT_FALSE(auth_->CurrentUser().is_valid());
  EXPECT_EQ(state_.calls, state_calls + 1);
  EXPECT_EQ(token_.calls, token_calls + 1);
}

}  // namespace
