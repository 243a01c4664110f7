// Sign-in and the account operations that need no signed-in user, against the real Auth emulator.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "auth_emulator.h"
#include "firebase/auth/auth.h"
#include "firebase/variant_util.h"

namespace {

using namespace firebase::auth;
using firebase::Future;
using firebase::Variant;
using firebase_test::Await;
using firebase_test::UniqueEmail;

// Shared by all the accounts here; the tests keep their accounts apart by unique addresses.
constexpr char kPassword[] = "secret-1";

// Keeps the order of provider_data, so a comparison with an expected list checks order and number
// as well as the names.
std::vector<std::string> ProviderIds(const User& user) {
  std::vector<std::string> ids;
  for (const auto& info : user.provider_data()) ids.push_back(info.provider_id());
  return ids;
}

// A Google ID token as the emulator accepts it: the claims as plain JSON. (The client sends the
// token unencoded in a form body, so the claims hold no '&', '+' or '%'.)
std::string GoogleClaims(const std::string& subject, const std::string& email) {
  // The values are inserted without JSON escaping, so neither may contain a quote or a backslash.
  // The fixed name is the display name that the Google sign-in test expects.
  return R"({"sub":")" + subject + R"(","email":")" + email +
         R"(","email_verified":true,"name":"Gale Example"})";
}

// Takes the emulator, the Auth and the counting listeners state_ and token_ from its base class,
// and adds the provider lookup.
class SignInEmulatorTest : public firebase_test::AuthEmulatorTest {
 protected:
  std::vector<std::string> Providers(const std::string& email) {
    return Succeeded(auth_->FetchProvidersForEmail(email.c_str())).providers;
  }
};

TEST_F(SignInEmulatorTest, SignUpMakesTheNewAccountCurrent) {
  std::string email = UniqueEmail("new");
  AuthResult result = Succeeded(auth_->CreateUserWithEmailAndPassword(email.c_str(), kPassword));

  User user = auth_->CurrentUser();
  ASSERT_TRUE(user.is_valid());
  EXPECT_FALSE(user.uid().empty());
  // The returned user and the current user must be the same account, whichever way a caller gets
  // at it.
  EXPECT_EQ(result.user.uid(), user.uid());
  EXPECT_EQ(user.email(), email);
  EXPECT_FALSE(user.is_anonymous());
  EXPECT_EQ(ProviderIds(user), std::vector<std::string>{"password"});
  EXPECT_GT(user.metadata().creation_timestamp, 0u);
  UserData record = Record();
  EXPECT_FALSE(record.id_token.empty());
  EXPECT_EQ(record.access_token, record.id_token);
  EXPECT_FALSE(record.refresh_token.empty());
  EXPECT_TRUE(record.has_email_password_credential);
  // The expiry is a point in time in seconds since 1970; a bare lifetime such as 3600 would fall
  // far below this bound.
  EXPECT_GT(record.access_token_expiration_date, 1700000000);
  // Read before the sign-out and the second sign-in below, because a change of user notifies the
  // listeners again.
  EXPECT_EQ(state_.calls, 1);
  EXPECT_EQ(token_.calls, 1);
  // The account exists at the service: it can sign in again after signing out.
  auth_->SignOut();
  Succeeded(auth_->SignInWithEmailAndPassword(email.c_str(), kPassword));
  EXPECT_EQ(auth_->CurrentUser().uid(), result.user.uid());
}

TEST_F(SignInEmulatorTest, PasswordSignInTakesTheAccountsRecord) {
  std::string email = UniqueEmail("ann");
  // Created at the emulator directly and not through auth_, so nobody is signed in yet and the
  // single notification counted at the end comes from the sign-in.
  std::string uid = emulator_.CreateAccount(email, kPassword, "Ann Example");
  ASSERT_FALSE(uid.empty());

  AuthResult result = Succeeded(auth_->SignInWithEmailAndPassword(email.c_str(), kPassword));

  EXPECT_EQ(result.user.uid(), uid);
  User user = auth_->CurrentUser();
  EXPECT_EQ(user.uid(), uid);
  EXPECT_EQ(user.email(), email);
  EXPECT_EQ(user.display_name(), "Ann Example");
  // The user as a whole reports "Firebase"; the sign-in method appears in the provider list
  // instead.
  EXPECT_EQ(user.provider_id(), "Firebase");
  EXPECT_FALSE(user.is_anonymous());
  EXPECT_EQ(ProviderIds(user), std::vector<std::string>{"password"});
  EXPECT_GT(user.metadata().last_sign_in_timestamp, 0u);
  EXPECT_EQ(state_.calls, 1);
  EXPECT_EQ(token_.calls, 1);
}

// Each refused call fails with the service's error and leaves the signed-in user and the listeners
// alone.
TEST_F(SignInEmulatorTest, RefusedCallsLeaveTheUserAlone) {
  std::string email = UniqueEmail("kept");
  std::string uid = emulator_.CreateAccount(email, kPassword);
  std::string disabled = UniqueEmail("disabled");
  // The account has to exist before it can be disabled, and its uid comes straight from its
  // creation.
  emulator_.SetAccountDisabled(emulator_.CreateAccount(disabled, kPassword), true);
  Succeeded(auth_->SignInWithEmailAndPassword(email.c_str(), kPassword));
  // The sign-in above notified the listeners, so the counters restart at zero and count just the
  // refused calls.
  state_.calls = 0;
  token_.calls = 0;
  std::string unknown = UniqueEmail("unknown");

  struct Case {
    const char* name;
    // The calls return futures of different result types; the common base is enough for waiting
    // and reading the error. The functions capture the addresses by reference, so those strings
    // must outlive the loop.
    std::function<firebase::FutureBase()> call;
    AuthError error;
  };
  const Case cases[] = {
      {"wrong password",
       [&] { return auth_->SignInWithEmailAndPassword(email.c_str(), "not-the-password"); },
       kAuthErrorWrongPassword},
      {"unknown e-mail",
       [&] { return auth_->SignInWithEmailAndPassword(unknown.c_str(), kPassword); },
       kAuthErrorUserNotFound},
      {"disabled account",
       [&] { return auth_->SignInWithEmailAndPassword(disabled.c_str(), kPassword); },
       kAuthErrorUserDisabled},
      {"sign-up with a taken e-mail",
       [&] { return auth_->CreateUserWithEmailAndPassword(email.c_str(), kPassword); },
       kAuthErrorEmailAlreadyInUse},
      {"custom token that is no JWT", [&] { return auth_->SignInWithCustomToken("not-a-token"); },
       kAuthErrorInvalidCustomToken},
      {"Google ID token that is neither JSON nor a JWT",
       [&] {
         return auth_->SignInWithCredential(GoogleAuthProvider::GetCredential("garbage", nullptr));
       },
       kAuthErrorInvalidCredential},
      {"password-reset mail to an unknown e-mail",
       [&] { return auth_->SendPasswordResetEmail(unknown.c_str()); }, kAuthErrorUserNotFound},
  };
  for (const Case& c : cases) {
    firebase::FutureBase future = c.call();
    ASSERT_TRUE(Await(future));
    EXPECT_EQ(future.error(), c.error) << c.name << ": " << future.error_message();
    // Checked after each call, so a failure names the call that changed the user. The listener
    // counts can wait until after the loop, since one notification at any point would leave them
    // above zero.
    EXPECT_EQ(auth_->CurrentUser().uid(), uid) << c.name;
  }
  EXPECT_EQ(state_.calls, 0);
  EXPECT_EQ(token_.calls, 0);
}

TEST_F(SignInEmulatorTest, AnonymousUserIsReusedUntilAnotherSignsIn) {
  AuthResult first = Succeeded(auth_->SignInAnonymously());
  std::string anonymous_uid = first.user.uid();
  EXPECT_FALSE(anonymous_uid.empty());
  EXPECT_TRUE(auth_->CurrentUser().is_anonymous());
  EXPECT_TRUE(auth_->CurrentUser().email().empty());
  EXPECT_EQ(state_.calls, 1);

  // Kept while signed in: no new account, nobody notified.
  AuthResult again = Succeeded(auth_->SignInAnonymously());
  EXPECT_EQ(again.user.uid(), anonymous_uid);
  EXPECT_EQ(state_.calls, 1);
  EXPECT_EQ(token_.calls, 1);

  // After a password sign-in, an anonymous sign-in makes a new anonymous account.
  std::string email = UniqueEmail("named");
  // Creating the account does not sign it in, so the anonymous user stays current until the next
  // line.
  emulator_.CreateAccount(email, kPassword);
  Succeeded(auth_->SignInWithEmailAndPassword(email.c_str(), kPassword));
  EXPECT_FALSE(auth_->CurrentUser().is_anonymous());
  AuthResult fresh = Succeeded(auth_->SignInAnonymously());
  EXPECT_TRUE(fresh.user.is_anonymous());
  EXPECT_NE(fresh.user.uid(), anonymous_uid);
  // One notification each for the first anonymous user, the password user and the new anonymous
  // user; the repeated anonymous sign-in added none.
  EXPECT_EQ(state_.calls, 3);
}

TEST_F(SignInEmulatorTest, CustomTokenSignInTakesTheUidFromTheAccount) {
  // The reply of the custom-token exchange carries no uid; it comes from the account lookup.
  std::string uid = firebase_test::UniqueUid("custom");
  // The token has no signature; the emulator accepts it with the uid chosen here, which makes the
  // expected uid known in advance.
  std::string token = firebase_test::UnsignedCustomToken(uid);

  AuthResult result = Succeeded(auth_->SignInWithCustomToken(token.c_str()));

  EXPECT_EQ(result.user.uid(), uid);
  EXPECT_EQ(auth_->CurrentUser().uid(), uid);
  EXPECT_FALSE(auth_->CurrentUser().is_anonymous());
  EXPECT_FALSE(Record().id_token.empty());
  EXPECT_EQ(state_.calls, 1);

  // The same user again: no auth-state notification.
  Succeeded(auth_->SignInWithCustomToken(token.c_str()));
  EXPECT_EQ(auth_->CurrentUser().uid(), uid);
  EXPECT_EQ(state_.calls, 1);
}

TEST_F(SignInEmulatorTest, GoogleCredentialSignsInThroughTheAssertionFlow) {
  std::string email = UniqueEmail("gale");
  std::string subject = firebase_test::UniqueUid("google");
  // Used for both sign-ins below. The subject is the same each time, so the second one finds the
  // account that the first one made.
  Credential credential =
      GoogleAuthProvider::GetCredential(GoogleClaims(subject, email).c_str(), nullptr);

  AuthResult result = Succeeded(auth_->SignInAndRetrieveDataWithCredential(credential));

  EXPECT_EQ(result.additional_user_info.provider_id, "google.com");
  auto profile_email = result.additional_user_info.profile.find(Variant("email"));
  // Has to stop the test when the entry is missing, because the next line reads through the
  // iterator.
  ASSERT_NE(profile_email, result.additional_user_info.profile.end());
  EXPECT_EQ(profile_email->second, Variant(email));
  User user = auth_->CurrentUser();
  EXPECT_EQ(result.user.uid(), user.uid());
  EXPECT_EQ(user.email(), email);
  EXPECT_EQ(user.display_name(), "Gale Example");
  EXPECT_FALSE(user.is_anonymous());
  // An ASSERT, because the next line takes the first entry. That entry's uid is the subject of the
  // Google token, not the uid of the Firebase account.
  ASSERT_EQ(ProviderIds(user), std::vector<std::string>{"google.com"});
  EXPECT_EQ(user.provider_data()[0].uid(), subject);
  EXPECT_EQ(state_.calls, 1);

  // The plain form answers the user, the same account.
  auth_->SignOut();
  User again = Succeeded(auth_->SignInWithCredential(credential));
  EXPECT_EQ(again.uid(), result.user.uid());
}

TEST_F(SignInEmulatorTest, ProviderLookupListsTheAccountsProviders) {
  std::string password_email = UniqueEmail("lookup-password");
  emulator_.CreateAccount(password_email, kPassword);
  std::string google_email = UniqueEmail("lookup-google");
  // The Google account comes into being through this sign-in, while the password account is made
  // at the emulator. The lookups below therefore run with the Google user signed in.
  Succeeded(auth_->SignInWithCredential(GoogleAuthProvider::GetCredential(
      GoogleClaims(firebase_test::UniqueUid("lookup"), google_email).c_str(), nullptr)));

  EXPECT_EQ(Providers(password_email), std::vector<std::string>{"password"});
  EXPECT_EQ(Providers(google_email), std::vector<std::string>{"google.com"});
  // An unknown address is a success with an empty list, not an error; the helper expects the call
  // to succeed.
  EXPECT_EQ(Providers(UniqueEmail("nobody")), std::vector<std::string>{});
}

TEST_F(SignInEmulatorTest, PasswordResetMailIsSentForTheAccount) {
  std::string email = UniqueEmail("forgetful");
  emulator_.CreateAccount(email, kPassword);

  Succeeded(auth_->SendPasswordResetEmail(email.c_str()));

  // No mail is really delivered: the emulator lists the codes it would have sent. The list can
  // hold codes for other addresses, so the loop counts just those for this account.
  Variant codes = firebase::JsonToVariant(emulator_.OobCodes().c_str());
  ASSERT_TRUE(codes.is_map());
  int mails = 0;
  for (const Variant& code : codes.map()[Variant("oobCodes")].vector()) {
    if (code.map().at(Variant("email")) == Variant(email)) {
      EXPECT_EQ(code.map().at(Variant("requestType")), Variant("PASSWORD_RESET"));
      ++mails;
    }
  }
  EXPECT_EQ(mails, 1);
  // Asking for the mail signs nobody in and notifies no listener.
  EXPECT_FALSE(auth_->CurrentUser().is_valid());
  EXPECT_EQ(state_.calls, 0);
}

}  // namespace
