// The operations on the signed-in account against the real Auth emulator: profile and password
// updates, reload, linking, unlinking, reauthentication, the verification mail and delete.
#include <gtest/gtest.h>

#include <algorithm>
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

constexpr char kPassword[] = "secret-1";

// The provider identifiers of the user's entries, sorted.
std::vector<std::string> ProviderIds(const User& user) {
  std::vector<std::string> ids;
  for (const auto& info : user.provider_data()) ids.push_back(info.provider_id());
  std::sort(ids.begin(), ids.end());
  return ids;
}

// A Google ID token as the emulator accepts it: the claims as plain JSON, free of the characters
// a form body would change ('&', '+', '%').
std::string GoogleClaims(const std::string& subject, const std::string& email) {
  return R"({"sub":")" + subject + R"(","email":")" + email +
         R"(","email_verified":true,"name":"Gale Example"})";
}

// A field of a JSON object as text; empty when the field is absent.
std::string Field(const Variant& object, const char* name) {
  if (!object.is_map()) return "";
  auto found = object.map().find(Variant(name));
  return found == object.map().end() ? "" : found->second.string_value();
}

class UserEmulatorTest : public firebase_test::AuthEmulatorTest {
 protected:
  // A new e-mail and password account, signed in; the listener counts start from zero after it.
  std::string SignInNewAccount(const std::string& email) {
    std::string uid = emulator_.CreateAccount(email, kPassword);
    Succeeded(auth_->SignInWithEmailAndPassword(email.c_str(), kPassword));
    EXPECT_EQ(auth_->CurrentUser().uid(), uid);
    state_.calls = 0;
    token_.calls = 0;
    return uid;
  }

  // The account as the emulator holds it, read with the administrator's lookup; null when there
  // is no such account.
  Variant Account(const std::string& uid) {
    firebase_test::EmulatorReply reply =
        emulator_.Send("POST",
                       "/identitytoolkit.googleapis.com/v1/projects/" + emulator_.project_id() +
                           "/accounts:lookup",
                       R"({"localId":[")" + uid + R"("]})", /*as_admin=*/true);
    EXPECT_EQ(reply.status, 200) << reply.body;
    Variant parsed = firebase::JsonToVariant(reply.body.c_str());
    if (!parsed.is_map()) return Variant();
    auto users = parsed.map().find(Variant("users"));
    if (users == parsed.map().end() || !users->second.is_vector() ||
        users->second.vector().empty()) {
      return Variant();
    }
    return users->second.vector()[0];
  }

  // The request types of the out-of-band codes the emulator recorded for `email`.
  std::vector<std::string> MailsTo(const std::string& email) {
    std::vector<std::string> types;
    Variant codes = firebase::JsonToVariant(emulator_.OobCodes().c_str());
    if (!codes.is_map()) return types;
    for (const Variant& code : codes.map()[Variant("oobCodes")].vector()) {
      if (Field(code, "email") == email) types.push_back(Field(code, "requestType"));
    }
    return types;
  }
};

TEST_F(UserEmulatorTest, ProfileUpdateSetsAndRemovesAttributesAsTheReplyStates) {
  std::string uid = SignInNewAccount(UniqueEmail("profile"));
  User user = auth_->CurrentUser();
  const char kPhoto[] = "https://example.com/pat.png";

  UserProfile set;
  set.display_name = "Pat Example";
  set.photo_url = kPhoto;
  Succeeded(user.UpdateUserProfile(set));
  EXPECT_EQ(user.display_name(), "Pat Example");
  EXPECT_EQ(user.photo_url(), kPhoto);
  Variant account = Account(uid);
  EXPECT_EQ(Field(account, "displayName"), "Pat Example");
  EXPECT_EQ(Field(account, "photoUrl"), kPhoto);

  // "" removes the display name; null leaves the photo URL as it is at the service.
  UserProfile remove;
  remove.display_name = "";
  remove.photo_url = nullptr;
  Succeeded(user.UpdateUserProfile(remove));
  account = Account(uid);
  EXPECT_EQ(Field(account, "displayName"), "");
  EXPECT_EQ(Field(account, "photoUrl"), kPhoto);
  EXPECT_EQ(user.display_name(), "");
  EXPECT_EQ(user.photo_url(), kPhoto);
  EXPECT_EQ(user.uid(), uid);
  EXPECT_TRUE(user.is_valid());
  EXPECT_EQ(state_.calls, 0);
}

TEST_F(UserEmulatorTest, PasswordUpdateReplacesThePasswordAtTheService) {
  std::string email = UniqueEmail("password");
  std::string uid = SignInNewAccount(email);

  Succeeded(auth_->CurrentUser().UpdatePassword("new-secret-2"));
  EXPECT_EQ(auth_->CurrentUser().uid(), uid);
  EXPECT_TRUE(Record().has_email_password_credential);

  auth_->SignOut();
  auto old_password = auth_->SignInWithEmailAndPassword(email.c_str(), kPassword);
  ASSERT_TRUE(Await(old_password));
  EXPECT_EQ(old_password.error(), kAuthErrorWrongPassword) << old_password.error_message();
  EXPECT_FALSE(auth_->CurrentUser().is_valid());
  Succeeded(auth_->SignInWithEmailAndPassword(email.c_str(), "new-secret-2"));
  EXPECT_EQ(auth_->CurrentUser().uid(), uid);
}

TEST_F(UserEmulatorTest, ReloadReadsWhatChangedAtTheService) {
  std::string uid = SignInNewAccount(UniqueEmail("reload"));
  User user = auth_->CurrentUser();
  UserData before = Record();
  firebase_test::EmulatorReply changed = emulator_.Send(
      "POST",
      "/identitytoolkit.googleapis.com/v1/projects/" + emulator_.project_id() + "/accounts:update",
      R"({"localId":")" + uid + R"(","displayName":"Changed Elsewhere","emailVerified":true})",
      /*as_admin=*/true);
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(user.display_name(), "");

  Succeeded(user.Reload());

  EXPECT_EQ(user.display_name(), "Changed Elsewhere");
  EXPECT_TRUE(user.is_email_verified());
  EXPECT_EQ(ProviderIds(user), std::vector<std::string>{"password"});
  // Tokens stay and nobody is told.
  UserData after = Record();
  EXPECT_EQ(after.id_token, before.id_token);
  EXPECT_EQ(after.refresh_token, before.refresh_token);
  EXPECT_EQ(state_.calls, 0);
  EXPECT_EQ(token_.calls, 0);
}

// A provider the user lacks fails before the call returns, and the account keeps its providers.
TEST_F(UserEmulatorTest, UnlinkOfAProviderTheUserLacksFailsAtOnce) {
  std::string uid = SignInNewAccount(UniqueEmail("unlink"));
  User user = auth_->CurrentUser();
  UserData before = Record();

  struct Case {
    const char* name;
    const char* provider;
  };
  const Case cases[] = {
      {"null", nullptr},
      {"empty", ""},
      {"a provider never linked", "google.com"},
      {"a linked provider in other letters", "Password"},
  };
  for (const Case& c : cases) {
    Future<AuthResult> unlinked = user.Unlink(c.provider);
    ASSERT_EQ(unlinked.status(), firebase::kFutureStatusComplete) << c.name;
    EXPECT_EQ(unlinked.error(), kAuthErrorNoSuchProvider) << c.name;
    EXPECT_EQ(unlinked.error_message(),
              "User was not linked to an account with the given provider.")
        << c.name;
  }
  // Nothing reached the service: the password is still linked, the tokens unchanged.
  firebase_test::Drain(auth_);
  Variant account = Account(uid);
  ASSERT_TRUE(account.is_map());
  EXPECT_EQ(Field(account, "email"), user.email());
  EXPECT_EQ(Field(account.map()[Variant("providerUserInfo")].vector().at(0), "providerId"),
            "password");
  EXPECT_EQ(ProviderIds(user), std::vector<std::string>{"password"});
  EXPECT_EQ(Record().id_token, before.id_token);
  EXPECT_EQ(token_.calls, 0);
}

// Linking keeps the account: the uid stays, the new provider joins the old ones, and the account
// can sign in with the new credential afterwards.
TEST_F(UserEmulatorTest, LinkingAddsTheProviderToTheSignedInAccount) {
  struct Case {
    const char* name;
    bool anonymous;  // the user to link to: anonymous, else an e-mail and password account
    std::function<Credential(const std::string& email)> credential;
    std::vector<std::string> providers;  // afterwards, sorted
  };
  const std::string subject = firebase_test::UniqueUid("google");
  const Case cases[] = {
      {"e-mail credential to an anonymous user",
       true,
       [](const std::string& email) {
         return EmailAuthProvider::GetCredential(email.c_str(), kPassword);
       },
       {"password"}},
      {"Google credential to a password user",
       false,
       // Another address than the account's: a plain Google sign-in would make a new account
       // instead of taking over the unverified one of the same address.
       [&](const std::string& email) {
         return GoogleAuthProvider::GetCredential(GoogleClaims(subject, "google-" + email).c_str(),
                                                  nullptr);
       },
       {"google.com", "password"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auth_->SignOut();
    std::string email = UniqueEmail("link");
    if (c.anonymous) {
      Succeeded(auth_->SignInAnonymously());
      ASSERT_TRUE(auth_->CurrentUser().is_anonymous());
      state_.calls = 0;
      token_.calls = 0;
    } else {
      SignInNewAccount(email);
    }
    std::string uid = auth_->CurrentUser().uid();
    ASSERT_FALSE(uid.empty());
    Credential credential = c.credential(email);

    AuthResult linked = Succeeded(auth_->CurrentUser().LinkWithCredential(credential));

    User user = auth_->CurrentUser();
    EXPECT_EQ(linked.user.uid(), uid);
    EXPECT_EQ(user.uid(), uid);
    EXPECT_FALSE(user.is_anonymous());
    EXPECT_EQ(user.email(), email);
    EXPECT_EQ(ProviderIds(user), c.providers);
    EXPECT_TRUE(Record().has_email_password_credential);
    EXPECT_EQ(state_.calls, 0);
    EXPECT_GE(token_.calls, 1);
    // The service links the provider to the same account.
    auth_->SignOut();
    User again = Succeeded(auth_->SignInWithCredential(credential));
    EXPECT_EQ(again.uid(), uid);
  }
}

TEST_F(UserEmulatorTest, LinkingAProviderAlreadyLinkedFailsAtOnce) {
  std::string email = UniqueEmail("linked");
  Succeeded(auth_->SignInWithCredential(GoogleAuthProvider::GetCredential(
      GoogleClaims(firebase_test::UniqueUid("google"), email).c_str(), nullptr)));
  Credential another = GoogleAuthProvider::GetCredential(
      GoogleClaims(firebase_test::UniqueUid("google"), UniqueEmail("other")).c_str(), nullptr);

  Future<AuthResult> linked = auth_->CurrentUser().LinkWithCredential(another);

  ASSERT_EQ(linked.status(), firebase::kFutureStatusComplete);
  EXPECT_EQ(linked.error(), kAuthErrorProviderAlreadyLinked);
  EXPECT_EQ(ProviderIds(auth_->CurrentUser()), std::vector<std::string>{"google.com"});
}

TEST_F(UserEmulatorTest, ReauthenticationWithAnotherAccountIsAUserMismatch) {
  std::string uid = SignInNewAccount(UniqueEmail("mine"));
  std::string other = UniqueEmail("other");
  emulator_.CreateAccount(other, kPassword);
  UserData before = Record();
  Credential credential = EmailAuthProvider::GetCredential(other.c_str(), kPassword);

  for (bool retrieve_data : {false, true}) {
    SCOPED_TRACE(retrieve_data ? "ReauthenticateAndRetrieveData" : "Reauthenticate");
    User user = auth_->CurrentUser();
    firebase::FutureBase future =
        retrieve_data ? firebase::FutureBase(user.ReauthenticateAndRetrieveData(credential))
                      : firebase::FutureBase(user.Reauthenticate(credential));
    ASSERT_TRUE(Await(future));
    EXPECT_EQ(future.error(), kAuthErrorUserMismatch) << future.error_message();
    UserData after = Record();
    EXPECT_EQ(after.uid, uid);
    EXPECT_EQ(after.id_token, before.id_token);
    EXPECT_EQ(after.refresh_token, before.refresh_token);
    EXPECT_EQ(after.access_token_expiration_date, before.access_token_expiration_date);
  }
  EXPECT_EQ(state_.calls, 0);
  EXPECT_EQ(token_.calls, 0);
}

TEST_F(UserEmulatorTest, ReauthenticationWithTheSameAccountKeepsTheUser) {
  std::string email = UniqueEmail("same");
  std::string uid = SignInNewAccount(email);
  Credential credential = EmailAuthProvider::GetCredential(email.c_str(), kPassword);

  Succeeded(auth_->CurrentUser().Reauthenticate(credential));
  EXPECT_EQ(auth_->CurrentUser().uid(), uid);

  AuthResult result = Succeeded(auth_->CurrentUser().ReauthenticateAndRetrieveData(credential));
  EXPECT_EQ(result.user.uid(), uid);
  EXPECT_EQ(auth_->CurrentUser().uid(), uid);
  EXPECT_EQ(auth_->CurrentUser().email(), email);
  UserData record = Record();
  EXPECT_FALSE(record.id_token.empty());
  EXPECT_FALSE(record.refresh_token.empty());
  EXPECT_EQ(state_.calls, 0);
  // The record's tokens are good for the service.
  Succeeded(auth_->CurrentUser().Reload());

  // A wrong password for the same account fails and keeps the user signed in.
  auto wrong = auth_->CurrentUser().Reauthenticate(
      EmailAuthProvider::GetCredential(email.c_str(), "not-the-password"));
  ASSERT_TRUE(Await(wrong));
  EXPECT_EQ(wrong.error(), kAuthErrorWrongPassword) << wrong.error_message();
  EXPECT_EQ(auth_->CurrentUser().uid(), uid);
}

TEST_F(UserEmulatorTest, VerificationMailsAreSentForTheAccount) {
  std::string email = UniqueEmail("verify");
  SignInNewAccount(email);
  UserData before = Record();

  Succeeded(auth_->CurrentUser().SendEmailVerification());
  EXPECT_EQ(MailsTo(email), std::vector<std::string>{"VERIFY_EMAIL"});

  std::string new_email = UniqueEmail("moved");
  Succeeded(auth_->CurrentUser().SendEmailVerificationBeforeUpdatingEmail(new_email.c_str()));
  std::vector<std::string> mails = MailsTo(email);
  std::vector<std::string> to_new = MailsTo(new_email);
  mails.insert(mails.end(), to_new.begin(), to_new.end());
  std::sort(mails.begin(), mails.end());
  EXPECT_EQ(mails, (std::vector<std::string>{"VERIFY_AND_CHANGE_EMAIL", "VERIFY_EMAIL"}));

  // The record stays as it was: the address changes only once the link is followed.
  EXPECT_EQ(auth_->CurrentUser().email(), email);
  EXPECT_FALSE(auth_->CurrentUser().is_email_verified());
  EXPECT_EQ(Record().id_token, before.id_token);
  EXPECT_EQ(state_.calls, 0);
  EXPECT_EQ(token_.calls, 0);
}

TEST_F(UserEmulatorTest, DeleteRemovesTheAccountAndSignsOut) {
  std::string email = UniqueEmail("doomed");
  std::string uid = SignInNewAccount(email);
  User user = auth_->CurrentUser();

  Succeeded(user.Delete());

  EXPECT_FALSE(auth_->CurrentUser().is_valid());
  EXPECT_FALSE(user.is_valid());
  EXPECT_EQ(state_.calls, 1);
  EXPECT_EQ(token_.calls, 1);
  EXPECT_TRUE(Account(uid).is_null());
  auto again = auth_->SignInWithEmailAndPassword(email.c_str(), kPassword);
  ASSERT_TRUE(Await(again));
  EXPECT_EQ(again.error(), kAuthErrorUserNotFound) << again.error_message();
  EXPECT_FALSE(auth_->CurrentUser().is_valid());
}

}  // namespace
