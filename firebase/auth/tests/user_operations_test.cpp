/*
 * Runs the operations on a signed-in user against a local HTTP server with prepared replies, and
 * checks the request sent, the resulting user record, the listener counts and the stored copy. The
 * fixture signs in "u1" by writing the record directly, so the server sees only what the operation
 * under test sends. A test first prepares a reply for an endpoint, then starts the operation
 * through `user_`, waits for its future and reads the outcome through the fixture's helpers. A
 * prepared reply stays in force until another replaces it, and the listener counts add up until
 * the next SignIn(), so the order of these steps decides what the expected numbers mean.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "auth_test_util.h"
#include "firebase/auth/auth.h"
#include "firebase/secure/user_secure_manager.h"
#include "firebase/secure/user_secure_windows_internal.h"
#include "identity_service_fixture.h"
#include "persistence.h"

namespace {

using namespace firebase::auth;
using firebase::Future;
using firebase::FutureBase;
using firebase_test::Await;
using firebase_test::SampleUser;
using firebase_test::SignInAs;

// These texts are compared whole with the future's error message, so a change of wording in the
// library must be repeated here.
constexpr char kNotOnDesktop[] = "Operation is not supported on non-mobile systems.";
constexpr char kNoPhone[] = "Phone Auth is not supported on desktop";

// The user "u1" signed in with the given provider entries; the listener counts start at 0 here.
class UserOperationsTest : public firebase_test::IdentityServiceTest {
 protected:
  // The base fixture goes first because SignIn() works on the `auth_` it provides. Tests that need
  // other providers or an anonymous user call SignIn() again, which replaces this default user.
  void SetUp() override {
    IdentityServiceTest::SetUp();
    SignIn();
  }

  // Can be called repeatedly within a test: the uid is always "u1", but the record, the provider
  // entries and the listener counts start afresh. An empty provider list gives a user to whom a
  // password can still be linked.
  void SignIn(const std::vector<std::string>& providers = {"password"}, bool anonymous = false) {
    UserData user = SampleUser("u1");
    user.is_anonymous = anonymous;
    SignInAs(auth_, user);
    std::vector<UserInfoInterfaceImpl> infos;
    for (const std::string& provider : providers) {
      // The "id-" prefix differs from the "f-" that AnswerAccount() uses, so a test can tell an
      // entry set here from one that a lookup reply brought in.
      infos.emplace_back("id-" + provider, "", "", "", provider, "");
    }
    {
      // The lock lives only in this inner block, so it is released before CurrentUser() and the
      // test's later calls into `auth_`.
      UserDataLock lock(auth_->auth_data());
      SetUserInfos(auth_->auth_data(), lock, infos);
    }
    user_ = auth_->CurrentUser();
    // The counts are cleared last, so that notifications caused by the sign-in itself are not
    // taken for the operation's own.
    state_.calls = 0;
    token_.calls = 0;
  }

  // Returns a copy made under the lock, which a test can keep and compare with a later state. With
  // nobody signed in it is a default UserData, so a check on the uid or a token then fails instead
  // of reading through a null pointer.
  UserData Record() {
    UserDataLock lock(auth_->auth_data());
    return lock.user() ? *lock.user() : UserData();
  }
  // Keeps the order in which the user holds the entries, unsorted, so the expected lists in the
  // tests depend on order as well as content.
  std::vector<std::string> Providers() {
    std::vector<std::string> providers;
    for (const auto& info : user_.provider_data()) providers.push_back(info.provider_id());
    return providers;
  }

  // The stored record of the app, as the next run would read it; false when nothing is stored.
  bool Stored(UserData* user) {
    // A separate manager with the app's own service name reads what was persisted, so a record
    // that was changed only in memory does not pass for a stored one.
    firebase::secure::UserSecureManager store(
        std::make_unique<firebase::secure::UserSecureWindowsInternal>(
            "auth", PersistenceServiceName(*app_)));
    Future<std::string> loaded = store.LoadUserData(app_->name());
    ::testing::AssertionResult completed = Await(loaded);
    // ASSERT_TRUE needs a function that returns void. The timeout is therefore only recorded here,
    // and the `completed` test below keeps the unfinished result from being read.
    EXPECT_TRUE(completed);
    std::string bytes;
    std::vector<UserInfoInterfaceImpl> infos;
    // The order of the conditions matters: the result is dereferenced only after the load
    // completed without error, and the stored text must be turned back into bytes before the
    // record can be decoded. The decoded provider entries are dropped.
    return completed && loaded.error() == 0 &&
           firebase::secure::UserSecureManager::AsciiToBinary(*loaded.result(), &bytes) &&
           DecodeUserRecord(bytes, user, &infos);
  }

  // The account of u1 as the lookup describes it.
  void AnswerAccount(const std::string& fields, const std::string& providers = "password") {
    // `fields` must be empty or end with a comma, because the "providerUserInfo" key is appended
    // directly after it.
    std::string infos;
    size_t start = 0;
    // Splits at commas. For "password,google.com" the first comma is at 8, giving "password" and a
    // new start of 9; the next search finds none, and substr() takes the rest, "google.com". The
    // `<=` lets an empty list pass through once, which yields an empty JSON array.
    while (start <= providers.size()) {
      size_t comma = providers.find(',', start);
      std::string provider = providers.substr(start, comma - start);
      if (!provider.empty()) {
        if (!infos.empty()) infos += ",";
        infos += R"({"providerId":")" + provider + R"(","federatedId":"f-)" + provider + R"("})";
      }
      // Must come before the addition below: npos + 1 wraps to 0, and the loop would start over at
      // the first provider without end.
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    Answer("getAccountInfo",
           R"({"users":[{"localId":"u1",)" + fields + R"("providerUserInfo":[)" + infos + "]}]}");
  }

  // Searches the text and does not parse it: the body must have exactly one space after the colon,
  // and the key may sit at any depth. A value that JSON would escape has to be passed in its
  // escaped form.
  static bool HasField(const std::string& body, const std::string& name, const std::string& value) {
    return body.find("\"" + name + "\": \"" + value + "\"") != std::string::npos;
  }

  // A handle to the signed-in user, not a snapshot: after an operation the tests read the new
  // state through it, and is_valid() turns false once the user is signed out.
  User user_;
};

// Covers the refusals decided before any request: the future must already be complete, with its
// error and message, when the call returns.
TEST_F(UserOperationsTest, ImmediateFailuresSendNothing) {
  // Both providers are needed: the cases that link Google or a password again are refused only
  // because the user already has that entry.
  SignIn({"password", "google.com"});
  struct Case {
    const char* name;
    // FutureBase lets operations with different result types, such as Future<void> and
    // Future<AuthResult>, share one table.
    std::function<FutureBase(User&)> start;
    int error;
    const char* message;
  };
  FederatedOAuthProvider provider;
  const char* kNoSuchProvider = "User was not linked to an account with the given provider.";
  const char* kAlreadyLinked = "User has already been linked to the given provider.";
  const char* kMalformed = "The supplied auth credential is malformed or has expired.";
  const Case cases[] = {
      {"unlink empty", [](User& u) { return u.Unlink(""); }, kAuthErrorNoSuchProvider,
       kNoSuchProvider},
      {"unlink null", [](User& u) { return u.Unlink(nullptr); }, kAuthErrorNoSuchProvider,
       kNoSuchProvider},
      {"unlink a provider the user lacks", [](User& u) { return u.Unlink("facebook.com"); },
       kAuthErrorNoSuchProvider, kNoSuchProvider},
      // The provider identifier is compared whole.
      {"unlink a prefix", [](User& u) { return u.Unlink("google"); }, kAuthErrorNoSuchProvider,
       kNoSuchProvider},
      {"link google again",
       [](User& u) {
         // The token is well formed as far as the client can tell, so the refusal comes from the
         // user's "google.com" entry and not from the credential.
         return u.LinkWithCredential(GoogleAuthProvider::GetCredential("g-token", nullptr));
       },
       kAuthErrorProviderAlreadyLinked, kAlreadyLinked},
      {"link a password again",
       [](User& u) {
         return u.LinkWithCredential(EmailAuthProvider::GetCredential("a@b.c", "pw"));
       },
       kAuthErrorProviderAlreadyLinked, kAlreadyLinked},
      // The credential check comes before the provider check.
      {"link an e-mail without password",
       [](User& u) { return u.LinkWithCredential(EmailAuthProvider::GetCredential("a@b.c", "")); },
       kAuthErrorMissingPassword, "A password must be provided."},
      {"link an invalid credential",
       [](User& u) {
         return u.LinkWithCredential(TwitterAuthProvider::GetCredential("t", nullptr));
       },
       kAuthErrorInvalidCredential, kMalformed},
      // An OAuth credential from outside may name the password provider; it has no password.
      {"link an OAuth credential naming the password provider",
       [](User& u) {
         return u.LinkWithCredential(OAuthProvider::GetCredential("password", "id", "access"));
       },
       kAuthErrorInvalidCredential, kMalformed},
      {"link a phone",
       [](User& u) { return u.LinkWithCredential(PhoneAuthProvider::GetCredential("v", "123")); },
       kAuthErrorApiNotAvailable, kNoPhone},
      {"reauthenticate without e-mail",
       [](User& u) { return u.Reauthenticate(EmailAuthProvider::GetCredential("", "pw")); },
       kAuthErrorMissingEmail, "An email address must be provided."},
      {"reauthenticate with an OAuth credential naming the password provider",
       [](User& u) {
         return u.Reauthenticate(OAuthProvider::GetCredentialWithNonce("password", "id", "n"));
       },
       kAuthErrorInvalidCredential, kMalformed},
      {"reauthenticate with a phone",
       [](User& u) {
         return u.ReauthenticateAndRetrieveData(PhoneAuthProvider::GetCredential("v", "123"));
       },
       kAuthErrorApiNotAvailable, kNoPhone},
      {"reauthenticate with an invalid credential",
       [](User& u) { return u.ReauthenticateAndRetrieveData(Credential()); },
       kAuthErrorInvalidCredential, kMalformed},
      {"empty password", [](User& u) { return u.UpdatePassword(""); }, kAuthErrorMissingPassword,
       "A password must be provided."},
      {"null password", [](User& u) { return u.UpdatePassword(nullptr); },
       kAuthErrorMissingPassword, "A password must be provided."},
      {"link with provider", [&provider](User& u) { return u.LinkWithProvider(&provider); },
       kAuthErrorUnsupportedOnPlatform, kNotOnDesktop},
      {"reauthenticate with provider",
       [&provider](User& u) { return u.ReauthenticateWithProvider(&provider); },
       kAuthErrorUnsupportedOnPlatform, kNotOnDesktop},
      {"phone number",
       [](User& u) {
         return u.UpdatePhoneNumberCredential(PhoneAuthProvider::GetCredential("v", "123"));
       },
       kAuthErrorApiNotAvailable, kNoPhone},
  };
  for (const Case& c : cases) {
    // The status is read without waiting, which is the point of the test: a future still pending
    // here would mean that work had been started.
    FutureBase future = c.start(user_);
    EXPECT_EQ(future.status(), firebase::kFutureStatusComplete) << c.name;
    EXPECT_EQ(future.error(), c.error) << c.name;
    EXPECT_EQ(future.error_message(), c.message) << c.name;
  }
  // Work still queued gets its chance to run first; otherwise a request sent late would escape the
  // check that the server received nothing.
  firebase_test::Drain(auth_);
  EXPECT_TRUE(server_.received().empty());
  EXPECT_EQ(user_.uid(), "u1");
  EXPECT_EQ(Providers(), (std::vector<std::string>{"password", "google.com"}));
  EXPECT_EQ(state_.calls, 0);
  EXPECT_EQ(token_.calls, 0);
}

// Calls the operations on two kinds of invalid user, one signed out and one default-constructed,
// and expects an invalid future from both. The refused call must also leave no earlier result
// behind in its slot.
TEST_F(UserOperationsTest, WithoutAUserNothingStarts) {
  struct Case {
    const char* name;
    // The index under which `future_impl` keeps the last result of this operation.
    int slot;
    std::function<FutureBase(User&)> start;
  };
  const Credential google = GoogleAuthProvider::GetCredential("g-token", nullptr);
  const Case cases[] = {
      {"reload", kUserFnReload, [](User& u) { return u.Reload(); }},
      {"password", kUserFnUpdatePassword, [](User& u) { return u.UpdatePassword("pw"); }},
      {"profile", kUserFnUpdateUserProfile,
       [](User& u) {
         return u.UpdateUserProfile(UserProfile{"Bea", nullptr});
       }},
      {"unlink", kUserFnUnlink, [](User& u) { return u.Unlink("password"); }},
      {"link", kUserFnLinkWithCredential, [&](User& u) { return u.LinkWithCredential(google); }},
      {"reauthenticate", kUserFnReauthenticate, [&](User& u) { return u.Reauthenticate(google); }},
      {"reauthenticate with data", kUserFnReauthenticateAndRetrieveData,
       [&](User& u) { return u.ReauthenticateAndRetrieveData(google); }},
      {"verification", kUserFnSendEmailVerification,
       [](User& u) { return u.SendEmailVerification(); }},
      {"verify new e-mail", kUserFnSendEmailVerificationBeforeUpdatingEmail,
       [](User& u) { return u.SendEmailVerificationBeforeUpdatingEmail("b@c.d"); }},
      {"delete", kUserFnDelete, [](User& u) { return u.Delete(); }},
      {"phone number", kUserFnUpdatePhoneNumberCredential,
       [](User& u) {
         return u.UpdatePhoneNumberCredential(PhoneAuthProvider::GetCredential("v", "1"));
       }},
  };
  // Every slot first holds a completed result of a call made while the user was signed in.
  AuthData* auth_data = auth_->auth_data();
  // Filling the slots beforehand gives the LastResult() check its meaning: an invalid result there
  // then shows that the refused call displaced the old one, not that the slot was never used.
  for (const Case& c : cases) {
    firebase::FutureHandle earlier = auth_data->future_impl.Alloc(c.slot);
    auth_data->future_impl.Complete(earlier, 0, "");
  }
  auth_->SignOut();
  User invalid;
  for (const Case& c : cases) {
    EXPECT_EQ(c.start(user_).status(), firebase::kFutureStatusInvalid) << c.name;
    // Checked before the call on `invalid`, so the state of the slot can only come from the call
    // on the signed-out user.
    EXPECT_EQ(auth_data->future_impl.LastResult(c.slot).status(), firebase::kFutureStatusInvalid)
        << c.name;
    EXPECT_EQ(c.start(invalid).status(), firebase::kFutureStatusInvalid) << c.name;
  }
  // The desktop's refusals need no user.
  EXPECT_EQ(user_.LinkWithProvider(nullptr).error(), kAuthErrorUnsupportedOnPlatform);
  // The two invalid users differ here: the signed-out handle still gets the platform error, even
  // with a null provider, while the default-constructed one gets an invalid future.
  EXPECT_EQ(invalid.ReauthenticateWithProvider(nullptr).status(), firebase::kFutureStatusInvalid);
  firebase_test::Drain(auth_);
  EXPECT_TRUE(server_.received().empty());
}

// Which request each operation sends, and whether it carries the signed-in user's ID token.
TEST_F(UserOperationsTest, RequestsAndTheirIdToken) {
  // Set for the whole test, so the cases with `locale` false show that the header is left out
  // although a language is chosen.
  auth_->SetLanguageCode("de");
  AnswerAccount(R"("email":"u1@example.com","passwordHash":"h",)");
  Answer("setAccountInfo", R"({"localId":"u1","email":"u1@example.com","passwordHash":"h"})");
  Answer("getOobConfirmationCode", "{}");
  Answer("deleteAccount", "{}");
  // The reply must name "u1", the signed-in user: with another uid the reauthentication would end
  // in kAuthErrorUserMismatch and not in success.
  Answer("verifyPassword", R"({"localId":"u1","idToken":"id-u1"})");
  Answer("verifyAssertion", R"({"localId":"u1","idToken":"id-u1"})");
  Answer("accounts:signUp", R"({"localId":"u1","idToken":"id-u1","email":"u1@example.com"})");
  struct Case {
    const char* name;
    std::vector<std::string> providers;  // of the signed-in user
    std::function<FutureBase(User&)> start;
    const char* endpoint;
    std::vector<std::pair<std::string, std::string>> fields;  // expected in the body
    const char* contains;                                     // also expected in the body
    // Checked both ways: with false, the token must be absent from the body. That holds for the
    // two reauthentication cases, which prove the identity by the credential alone.
    bool id_token;
    bool locale;
  };
  const Case cases[] = {
      {"reload",
       {"password"},
       [](User& u) { return u.Reload(); },
       "getAccountInfo",
       {},
       "",
       true,
       false},
      {"password",
       {"password"},
       [](User& u) { return u.UpdatePassword("new-pw"); },
       "setAccountInfo",
       {{"password", "new-pw"}},
       "returnSecureToken",
       true,
       true},
      {"profile",
       {"password"},
       [](User& u) {
         // The two values take different routes: "Bea" is sent as a displayName field, while the
         // empty photo URL asks for removal and appears as the attribute name PHOTO_URL.
         return u.UpdateUserProfile(UserProfile{"Bea", ""});
       },
       "setAccountInfo",
       {{"displayName", "Bea"}},
       "\"PHOTO_URL\"",
       true,
       false},
      {"unlink",
       {"password", "google.com"},
       [](User& u) { return u.Unlink("google.com"); },
       "setAccountInfo",
       {},
       "\"google.com\"",
       true,
       false},
      {"verification",
       {"password"},
       [](User& u) { return u.SendEmailVerification(); },
       "getOobConfirmationCode",
       {{"requestType", "VERIFY_EMAIL"}},
       "",
       true,
       true},
      {"verify new e-mail",
       {"password"},
       [](User& u) { return u.SendEmailVerificationBeforeUpdatingEmail("new@example.com"); },
       "getOobConfirmationCode",
       {{"requestType", "VERIFY_AND_CHANGE_EMAIL"}, {"newEmail", "new@example.com"}},
       "",
       true,
       true},
      {"link google",
       {"password"},
       [](User& u) {
         return u.LinkWithCredential(GoogleAuthProvider::GetCredential("g-token", nullptr));
       },
       "verifyAssertion",
       {{"postBody", "providerId=google.com&id_token=g-token"}},
       "",
       true,
       false},
      {"link e-mail",
       {},
       [](User& u) {
         // This case starts from a user without providers, because a user who already has
         // "password" would be refused before any request went out.
         return u.LinkWithCredential(EmailAuthProvider::GetCredential("u1@example.com", "pw"));
       },
       "accounts:signUp",
       {{"email", "u1@example.com"}, {"password", "pw"}},
       "",
       true,
       false},
      {"reauthenticate",
       {"password"},
       [](User& u) {
         return u.Reauthenticate(EmailAuthProvider::GetCredential("u1@example.com", "pw"));
       },
       "verifyPassword",
       {{"password", "pw"}},
       "",
       false,
       false},
      {"reauthenticate with google",
       {"password"},
       [](User& u) {
         return u.ReauthenticateAndRetrieveData(GoogleAuthProvider::GetCredential("g", nullptr));
       },
       "verifyAssertion",
       {},
       "",
       false,
       false},
      {"delete",
       {"password"},
       [](User& u) { return u.Delete(); },
       "deleteAccount",
       {},
       "",
       true,
       false},
  };
  for (const Case& c : cases) {
    SignIn(c.providers);
    // Several cases share an endpoint, so the test compares counts. When "unlink" starts,
    // setAccountInfo has already been called by "password" and "profile": `before` is 2 and
    // exactly 3 requests are expected after it.
    int before = Requests(c.endpoint);
    FutureBase done = c.start(user_);
    ASSERT_TRUE(Await(done));
    EXPECT_EQ(done.error(), 0) << c.name << ": " << done.error_message();
    std::vector<firebase_test::HttpTestServer::Received> sent = Sent(c.endpoint);
    // Has to stop the test on failure, since sent.back() below needs at least one request.
    ASSERT_EQ(static_cast<int>(sent.size()), before + 1) << c.name;
    const std::string& body = sent.back().body;
    for (const auto& field : c.fields) {
      EXPECT_TRUE(HasField(body, field.first, field.second)) << c.name << ": " << body;
    }
    // An empty `contains` is found at position 0 of any body, so cases with nothing further to
    // look for pass this line.
    EXPECT_NE(body.find(c.contains), std::string::npos) << c.name << ": " << body;
    EXPECT_EQ(HasField(body, "idToken", "id-u1"), c.id_token) << c.name << ": " << body;
    EXPECT_EQ(sent.back().Header("X-Firebase-Locale"), c.locale ? "de" : "") << c.name;
  }
}

// Reload, the updates, unlink, provider links and reauthentication sign out when the account is
// disabled, gone or its credential expired; delete, the mails and the e-mail link never do.
TEST_F(UserOperationsTest, AccountErrorsSignOutWhereTheyShould) {
  // Each case pairs an operation with one server error code. The same code can have different
  // effects: USER_DISABLED ends the session for a password update but not for a verification mail.
  struct Case {
    const char* name;
    std::vector<std::string> providers;
    std::function<FutureBase(User&)> start;
    const char* endpoint;
    const char* server_error;
    int error;
    // Decides three expectations at once: whether the user is still valid, and whether each of the
    // two listeners was called once or not at all.
    bool signs_out;
  };
  const Credential google = GoogleAuthProvider::GetCredential("g-token", nullptr);
  const Credential email = EmailAuthProvider::GetCredential("u1@example.com", "pw");
  const Case cases[] = {
      {"reload",
       {"password"},
       [](User& u) { return u.Reload(); },
       "getAccountInfo",
       "USER_NOT_FOUND",
       kAuthErrorUserNotFound,
       true},
      {"password",
       {"password"},
       [](User& u) { return u.UpdatePassword("pw"); },
       "setAccountInfo",
       "USER_DISABLED",
       kAuthErrorUserDisabled,
       true},
      {"profile",
       {"password"},
       [](User& u) {
         return u.UpdateUserProfile(UserProfile{"B", nullptr});
       },
       "setAccountInfo",
       "TOKEN_EXPIRED",
       kAuthErrorUserTokenExpired,
       true},
      {"unlink",
       {"password"},
       [](User& u) { return u.Unlink("password"); },
       "setAccountInfo",
       "USER_NOT_FOUND",
       kAuthErrorUserNotFound,
       true},
      {"link google",
       {"password"},
       [&](User& u) { return u.LinkWithCredential(google); },
       "verifyAssertion",
       "USER_DISABLED",
       kAuthErrorUserDisabled,
       true},
      {"reauthenticate",
       {"password"},
       [&](User& u) { return u.Reauthenticate(email); },
       "verifyPassword",
       "EMAIL_NOT_FOUND",
       kAuthErrorUserNotFound,
       true},
      {"reauthenticate with data",
       {"password"},
       [&](User& u) { return u.ReauthenticateAndRetrieveData(google); },
       "verifyAssertion",
       "TOKEN_EXPIRED",
       kAuthErrorUserTokenExpired,
       true},
      // Other errors leave the user signed in.
      {"password, bad token",
       {"password"},
       [](User& u) { return u.UpdatePassword("pw"); },
       "setAccountInfo",
       "INVALID_ID_TOKEN",
       kAuthErrorInvalidUserToken,
       false},
      {"link e-mail",
       {},
       [&](User& u) { return u.LinkWithCredential(email); },
       "accounts:signUp",
       "USER_DISABLED",
       kAuthErrorUserDisabled,
       false},
      {"delete",
       {"password"},
       [](User& u) { return u.Delete(); },
       "deleteAccount",
       "USER_NOT_FOUND",
       kAuthErrorUserNotFound,
       false},
      {"verification",
       {"password"},
       [](User& u) { return u.SendEmailVerification(); },
       "getOobConfirmationCode",
       "USER_DISABLED",
       kAuthErrorUserDisabled,
       false},
      {"verify new e-mail",
       {"password"},
       [](User& u) { return u.SendEmailVerificationBeforeUpdatingEmail("b@c.d"); },
       "getOobConfirmationCode",
       "TOKEN_EXPIRED",
       kAuthErrorUserTokenExpired,
       false},
  };
  for (const Case& c : cases) {
    // Brings back the user that the previous case may have signed out, and resets the counts so
    // that 1 or 0 refers to this case alone.
    SignIn(c.providers);
    // The code goes out with status 400 and is mapped by the library. The mapping is not one to
    // one: EMAIL_NOT_FOUND and USER_NOT_FOUND both become kAuthErrorUserNotFound.
    Answer(c.endpoint, ErrorBody(c.server_error), 400);
    FutureBase done = c.start(user_);
    ASSERT_TRUE(Await(done));
    EXPECT_EQ(done.error(), c.error) << c.name;
    EXPECT_EQ(user_.is_valid(), !c.signs_out) << c.name;
    EXPECT_EQ(state_.calls, c.signs_out ? 1 : 0) << c.name;
    EXPECT_EQ(token_.calls, c.signs_out ? 1 : 0) << c.name;
    // Takes the error off the endpoint again, as it would otherwise stay in force for later cases.
    Answer(c.endpoint, "{}");
  }
}

TEST_F(UserOperationsTest, ProfileUpdateAppliesTheReplyAndStoresIt) {
  // An empty display name deletes it; a null photo URL leaves it out.
  Answer("setAccountInfo",
         R"({"localId":"u1","email":"u1@example.com","photoUrl":"https://p/1","passwordHash":"h",
             "idToken":"t-new","refreshToken":"r-new","expiresIn":"3600",
             "providerUserInfo":[{"providerId":"password"},{"providerId":"google.com"}]})");
  // The expiry is computed from a clock reading somewhere between `before` and `after`. If these
  // were 1000 and 1002, a lifetime of 3600 would allow 4600 to 4602, so a slow run does not break
  // the test.
  int64_t before = std::time(nullptr);
  Future<void> updated = user_.UpdateUserProfile(UserProfile{"", nullptr});
  ASSERT_TRUE(Await(updated));
  int64_t after = std::time(nullptr);
  ASSERT_EQ(updated.error(), 0) << updated.error_message();
  const std::string body = Sent("setAccountInfo").back().body;
  // A removal is sent as the attribute's name in capitals. The searches are case-sensitive, so
  // this text does not count as the "displayName" that must be absent.
  EXPECT_NE(body.find("\"DISPLAY_NAME\""), std::string::npos) << body;
  EXPECT_EQ(body.find("displayName"), std::string::npos) << body;
  EXPECT_EQ(body.find("photoUrl"), std::string::npos) << body;

  // The reply holds no display name, so the local one is gone; the new token is announced.
  EXPECT_EQ(user_.display_name(), "");
  // The request left the photo URL out, so this value can only have come from the reply.
  EXPECT_EQ(user_.photo_url(), "https://p/1");
  EXPECT_EQ(Providers(), (std::vector<std::string>{"password", "google.com"}));
  UserData record = Record();
  // The one token in the reply is kept in both fields, which must not drift apart.
  EXPECT_EQ(record.id_token, "t-new");
  EXPECT_EQ(record.access_token, "t-new");
  EXPECT_EQ(record.refresh_token, "r-new");
  EXPECT_GE(record.access_token_expiration_date, before + 3600);
  EXPECT_LE(record.access_token_expiration_date, after + 3600);
  EXPECT_EQ(state_.calls, 0);
  EXPECT_EQ(token_.calls, 1);
  UserData stored;
  ASSERT_TRUE(Stored(&stored));
  EXPECT_EQ(stored.display_name, "");
  EXPECT_EQ(stored.id_token, "t-new");

  // The same token again: nobody is told and the expiry stays.
  Answer("setAccountInfo",
         R"({"localId":"u1","email":"u1@example.com","displayName":"Bea","idToken":"t-new",
             "expiresIn":"99999"})");
  // The reply repeats "t-new" with a lifetime of 99999, which must be ignored, since a token
  // already held has not been renewed. `record` still holds the expiry from the first update for
  // comparison.
  ASSERT_TRUE(Await(user_.UpdateUserProfile(UserProfile{"Bea", nullptr})));
  EXPECT_EQ(user_.display_name(), "Bea");
  EXPECT_EQ(Record().access_token_expiration_date, record.access_token_expiration_date);
  EXPECT_EQ(Record().refresh_token, "r-new");
  // The count was not reset between the two updates, so 1 means that the second added nothing.
  EXPECT_EQ(token_.calls, 1);
}

TEST_F(UserOperationsTest, PasswordUpdateEndsAnonymity) {
  // The flag is set on the record by the fixture, so only the password update can have cleared it
  // by the end.
  SignIn({}, /*anonymous=*/true);
  Answer("setAccountInfo", R"({"localId":"u1","email":"u1@example.com","passwordHash":"h",
                               "providerUserInfo":[{"providerId":"password"}]})");
  Future<void> updated = user_.UpdatePassword("secret");
  ASSERT_TRUE(Await(updated));
  ASSERT_EQ(updated.error(), 0);
  EXPECT_FALSE(user_.is_anonymous());
  EXPECT_TRUE(Record().has_email_password_credential);
  EXPECT_EQ(Record().id_token, "id-u1");  // no token in the reply: the old one stays
  EXPECT_EQ(token_.calls, 0);
}

// A reply of status 200 that names no user leaves the record as it was.
TEST_F(UserOperationsTest, RepliesThatNameNoUserChangeNothing) {
  SignIn();
  struct Row {
    const char* body;
    // The expected error of UpdatePassword() alone. Reload() fails for both bodies because it
    // needs an account to read, while an update with an empty user list still counts as done.
    int update_error;
  } rows[] = {
      {R"({"users":[]})", 0},  // the service answered, so it made the change
      {"not json", kAuthErrorFailure},
  };
  for (const Row& row : rows) {
    Answer("getAccountInfo", row.body);
    Future<void> reloaded = user_.Reload();
    ASSERT_TRUE(Await(reloaded));
    EXPECT_EQ(reloaded.error(), kAuthErrorFailure) << row.body;
    EXPECT_EQ(Record().uid, "u1") << row.body;
    EXPECT_EQ(Record().email, "u1@example.com") << row.body;

    Answer("setAccountInfo", row.body);
    Future<void> updated = user_.UpdatePassword("secret");
    ASSERT_TRUE(Await(updated));
    EXPECT_EQ(updated.error(), row.update_error) << row.body;
    EXPECT_EQ(Record().uid, "u1") << row.body;
    EXPECT_EQ(Record().email, "u1@example.com") << row.body;
  }
  EXPECT_EQ(state_.calls, 0);
}

// A 200 page in place of the service's JSON (a captive portal, a proxy, a cut-off body) is no
// answer: the operation fails, and the user, the account's providers and the stored user stay.
TEST_F(UserOperationsTest, APageInPlaceOfTheReplyFailsAndChangesNothing) {
  // Runs five operations with three bodies each, all sent with status 200, so the failure has to
  // come from reading the body and not from the HTTP status.
  struct Case {
    const char* name;
    std::function<FutureBase(User&)> start;
    const char* endpoint;
  };
  const Case cases[] = {
      {"password", [](User& u) { return u.UpdatePassword("pw"); }, "setAccountInfo"},
      {"profile",
       [](User& u) {
         return u.UpdateUserProfile(UserProfile{"B", nullptr});
       },
       "setAccountInfo"},
      {"unlink", [](User& u) { return u.Unlink("password"); }, "setAccountInfo"},
      {"delete", [](User& u) { return u.Delete(); }, "deleteAccount"},
      {"verification", [](User& u) { return u.SendEmailVerification(); }, "getOobConfirmationCode"},
  };
  for (const Case& c : cases) {
    // Text that is not JSON, an empty body, and JSON cut off inside a string.
    for (const char* body : {"<html>captive portal</html>", "", R"({"kind":"identitytool)"}) {
      SignIn();
      Answer(c.endpoint, body);
      FutureBase done = c.start(user_);
      ASSERT_TRUE(Await(done));
      EXPECT_EQ(done.error(), kAuthErrorFailure) << c.name << ": " << body;
      EXPECT_TRUE(user_.is_valid()) << c.name << ": " << body;
      // "Ann u1" is the sample user's name. The profile case asks for "B", so the old name shows
      // that the requested value was not applied locally either.
      EXPECT_EQ(user_.display_name(), "Ann u1") << c.name << ": " << body;
      EXPECT_EQ(Providers(), std::vector<std::string>{"password"}) << c.name << ": " << body;
      EXPECT_EQ(state_.calls, 0) << c.name << ": " << body;
      EXPECT_EQ(token_.calls, 0) << c.name << ": " << body;
      UserData stored;
      // Matters most for the delete case: as long as the service has not confirmed the deletion,
      // the stored record must survive.
      EXPECT_TRUE(Stored(&stored)) << c.name << ": " << body;
    }
  }
}

TEST_F(UserOperationsTest, ReloadRefreshesTheAccountButNotTheTokens) {
  // Starts as anonymous with a single entry, so both the cleared flag and the second provider must
  // come from the lookup reply.
  SignIn({"password"}, /*anonymous=*/true);
  AnswerAccount(R"("email":"u1@example.com","displayName":"Bea","emailVerified":true,
                   "passwordHash":"h","phoneNumber":"+15550100","lastLoginAt":"1800000000000",
                   "createdAt":"1500000000000",)",
                "password,google.com");
  Future<void> reloaded = user_.Reload();
  ASSERT_TRUE(Await(reloaded));
  ASSERT_EQ(reloaded.error(), 0) << reloaded.error_message();
  EXPECT_EQ(user_.display_name(), "Bea");
  EXPECT_EQ(user_.phone_number(), "+15550100");
  EXPECT_TRUE(user_.is_email_verified());
  EXPECT_FALSE(user_.is_anonymous());
  // The reply gives the times as decimal strings in milliseconds, and the unit is kept. Values
  // such as 1800000000000 do not fit into 32 bits.
  EXPECT_EQ(user_.metadata().last_sign_in_timestamp, 1800000000000u);
  EXPECT_EQ(user_.metadata().creation_timestamp, 1500000000000u);
  EXPECT_EQ(Providers(), (std::vector<std::string>{"password", "google.com"}));
  // The entry's uid is the "federatedId" of the reply, as the "f-" prefix shows.
  EXPECT_EQ(user_.provider_data()[1].uid(), "f-google.com");
  UserData record = Record();
  // The lookup reply holds no tokens, so those of the sample user must remain.
  EXPECT_EQ(record.id_token, "id-u1");
  EXPECT_EQ(record.refresh_token, "refresh-u1");
  EXPECT_EQ(record.provider_id, "Firebase");
  EXPECT_EQ(state_.calls, 0);
  EXPECT_EQ(token_.calls, 0);
}

TEST_F(UserOperationsTest, ReauthenticationKeepsToTheSignedInUser) {
  // Another account's credential: the signed-in user and its tokens stay.
  AnswerSignIn("verifyPassword", "u2", "t2");
  // The server accepts the credential but answers with "u2". The mismatch is found only by
  // comparing that uid with the signed-in one, before anything from the reply is taken over.
  Future<void> other =
      user_.Reauthenticate(EmailAuthProvider::GetCredential("u2@example.com", "pw"));
  ASSERT_TRUE(Await(other));
  EXPECT_EQ(other.error(), kAuthErrorUserMismatch);
  EXPECT_EQ(other.error_message(),
            "The supplied credentials do not correspond to the previously signed in user");
  EXPECT_EQ(user_.uid(), "u1");
  EXPECT_EQ(Record().id_token, "id-u1");
  EXPECT_EQ(Record().refresh_token, "refresh-u1");
  EXPECT_EQ(state_.calls, 0);
  EXPECT_EQ(token_.calls, 0);

  // The same account: its new tokens become current and are stored at once.
  AnswerSignIn("verifyPassword", "u1", "t-again");
  Future<AuthResult> same =
      user_.ReauthenticateAndRetrieveData(EmailAuthProvider::GetCredential("u1@example.com", "pw"));
  ASSERT_TRUE(Await(same));
  ASSERT_EQ(same.error(), 0) << same.error_message();
  EXPECT_EQ(same.result()->user.uid(), "u1");
  EXPECT_EQ(Record().id_token, "t-again");
  // The sample user's refresh token was "refresh-u1", so "r-u1" shows that the one from the
  // sign-in reply replaced it.
  EXPECT_EQ(Record().refresh_token, "r-u1");
  EXPECT_EQ(state_.calls, 0);
  // The rejected attempt above left the count at 0, so this single call belongs to the successful
  // one.
  EXPECT_EQ(token_.calls, 1);
  UserData stored;
  ASSERT_TRUE(Stored(&stored));
  EXPECT_EQ(stored.id_token, "t-again");
}

TEST_F(UserOperationsTest, LinkingKeepsTheUid) {
  // Linking takes two replies: this one brings the new tokens and the provider's details, and the
  // account lookup prepared next brings the list of providers.
  Answer("verifyAssertion", R"({"localId":"u1","idToken":"t-link","refreshToken":"r-link",
                                "providerId":"google.com","rawUserInfo":"{\"name\":\"Ann\"}"})");
  AnswerAccount(R"("email":"u1@example.com","passwordHash":"h",)", "password,google.com");
  Future<AuthResult> linked =
      user_.LinkWithCredential(GoogleAuthProvider::GetCredential("g-token", nullptr));
  ASSERT_TRUE(Await(linked));
  ASSERT_EQ(linked.error(), 0) << linked.error_message();
  EXPECT_EQ(linked.result()->additional_user_info.provider_id, "google.com");
  EXPECT_EQ(linked.result()->user.uid(), "u1");
  EXPECT_EQ(Providers(), (std::vector<std::string>{"password", "google.com"}));
  EXPECT_EQ(Record().id_token, "t-link");
  EXPECT_EQ(state_.calls, 0);
  EXPECT_EQ(token_.calls, 1);

  // An anonymous user gains a password: ID-token listeners hear of it once more.
  SignIn({}, /*anonymous=*/true);
  Answer("accounts:signUp", R"({"localId":"u1","idToken":"t-mail","refreshToken":"r-mail",
                                "email":"u1@example.com","expiresIn":"3600"})");
  // Replaces the earlier lookup reply, which would still list "google.com" for a user who has just
  // gained only a password.
  AnswerAccount(R"("email":"u1@example.com","passwordHash":"h",)", "password");
  Future<AuthResult> with_password =
      user_.LinkWithCredential(EmailAuthProvider::GetCredential("u1@example.com", "pw"));
  ASSERT_TRUE(Await(with_password));
  ASSERT_EQ(with_password.error(), 0) << with_password.error_message();
  EXPECT_FALSE(user_.is_anonymous());
  EXPECT_EQ(Record().id_token, "t-mail");
  EXPECT_EQ(state_.calls, 0);
  // Both calls belong to this link, since SignIn() set the count back to 0. The Google link above,
  // which did not end anonymity, caused only one.
  EXPECT_EQ(token_.calls, 2);
}

// A sign-out while an operation's request is on its way wins.
TEST_F(UserOperationsTest, SignOutDuringTheRequest) {
  // Builds a reply handler that signs out while the server is handling the request. The sign-out
  // therefore falls between sending and reply in each run, without depending on timing.
  auto signing_out = [this](const std::string& body) {
    // The body is captured by value because the handler runs after this call has returned, when
    // the reference parameter may no longer be valid.
    return [this, body](const Received&) {
      auth_->SignOut();
      return Status(200, body);
    };
  };
  AnswerWith("setAccountInfo",
             signing_out(R"({"localId":"u1","email":"u1@example.com","idToken":"t-new"})"));
  Future<AuthResult> unlinked = user_.Unlink("password");
  ASSERT_TRUE(Await(unlinked));
  // With the same reply and the same sign-out, Unlink() reports an error while UpdatePassword()
  // below succeeds. In both cases the user stays signed out and the reply does not bring it back.
  EXPECT_EQ(unlinked.error(), kAuthErrorNoSignedInUser);
  EXPECT_FALSE(user_.is_valid());

  // Only the user is renewed. The setAccountInfo handler is still in place, so the password update
  // is interrupted by a sign-out too.
  SignIn();
  Future<void> updated = user_.UpdatePassword("pw");
  ASSERT_TRUE(Await(updated));
  EXPECT_EQ(updated.error(), 0);  // the service changed the password
  EXPECT_FALSE(user_.is_valid());

  SignIn();
  AnswerWith("verifyAssertion", signing_out(R"({"localId":"u1","idToken":"t-link"})"));
  // With this reply ready, a lookup after the sign-out would find "u1" with both providers, so the
  // expected error cannot come from a missing answer.
  AnswerAccount(R"("email":"u1@example.com",)", "password,google.com");
  Future<AuthResult> linked =
      user_.LinkWithCredential(GoogleAuthProvider::GetCredential("g-token", nullptr));
  ASSERT_TRUE(Await(linked));
  EXPECT_EQ(linked.error(), kAuthErrorNoSignedInUser);
  EXPECT_FALSE(user_.is_valid());
  EXPECT_EQ(token_.calls, 1);  // the sign-out's notification only
}

TEST_F(UserOperationsTest, DeleteSignsOutAndRemovesTheStoredUser) {
  UserData stored;
  // Shows that a stored record exists beforehand; without this, the final check would also pass if
  // nothing had ever been stored.
  ASSERT_TRUE(Stored(&stored));
  Answer("deleteAccount", R"({"kind":"identitytoolkit#DeleteAccountResponse"})");
  Future<void> deleted = user_.Delete();
  ASSERT_TRUE(Await(deleted));
  ASSERT_EQ(deleted.error(), 0) << deleted.error_message();
  EXPECT_FALSE(auth_->CurrentUser().is_valid());
  // A deletion reaches the listeners like a sign-out, with one call to each.
  EXPECT_EQ(state_.calls, 1);
  EXPECT_EQ(token_.calls, 1);
  // Reads the store anew: the record must be gone there as well, or the next run would start with
  // a deleted account.
  EXPECT_FALSE(Stored(&stored));
}

}  // namespace
