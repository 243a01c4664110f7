#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auth_test_util.h"
#include "firebase/auth/auth.h"
#include "firebase/reference_counted_future_impl.h"
#include "firebase/rest/transport.h"
#include "http_test_server.h"
#include "identity_service_fixture.h"
#include "log_capture.h"

namespace {

using namespace firebase::auth;
using firebase::Future;
using firebase::FutureBase;
using firebase_test::Await;
using firebase_test::CountingStateListener;
using firebase_test::CountingTokenListener;
using firebase_test::HttpTestServer;
using Received = HttpTestServer::Received;
using Reply = HttpTestServer::Reply;

using SignInTest = firebase_test::IdentityServiceTest;

// After a failure: a sign-in decides the initial user, which ends any wait for it, so that a
// caller still stuck returns and the test can end.
void FreeStuckCaller(Auth* auth, firebase::Semaphore* returned) {
  firebase_test::SignInAs(auth, firebase_test::SampleUser("rescue"));
  EXPECT_TRUE(returned->TimedWait(firebase_test::kWaitMs)) << "the stuck caller stayed stuck";
}

TEST_F(SignInTest, ImmediateFailuresSendNothing) {
  struct Case {
    const char* name;
    std::function<FutureBase(Auth*)> start;
    int error;
    const char* message;
  };
  FederatedOAuthProvider provider;
  const Case cases[] = {
      // The e-mail is checked before the password.
      {"empty e-mail and password", [](Auth* a) { return a->SignInWithEmailAndPassword("", ""); },
       kAuthErrorMissingEmail, "An email address must be provided."},
      {"empty password", [](Auth* a) { return a->SignInWithEmailAndPassword("a@b.c", ""); },
       kAuthErrorMissingPassword, "A password must be provided."},
      {"create without e-mail",
       [](Auth* a) { return a->CreateUserWithEmailAndPassword(nullptr, "pw"); },
       kAuthErrorMissingEmail, "An email address must be provided."},
      {"empty custom token", [](Auth* a) { return a->SignInWithCustomToken(""); },
       kAuthErrorInvalidCustomToken,
       "The custom token format is incorrect. Please check the documentation."},
      {"providers without e-mail", [](Auth* a) { return a->FetchProvidersForEmail(""); },
       kAuthErrorMissingEmail, "An email address must be provided."},
      {"reset without e-mail", [](Auth* a) { return a->SendPasswordResetEmail(nullptr); },
       kAuthErrorMissingEmail, "An email address must be provided."},
      {"provider sign-in", [&provider](Auth* a) { return a->SignInWithProvider(&provider); },
       kAuthErrorUnsupportedOnPlatform, "Operation is not supported on non-mobile systems."},
      {"e-mail credential without password",
       [](Auth* a) {
         return a->SignInWithCredential(EmailAuthProvider::GetCredential("a@b.c", ""));
       },
       kAuthErrorMissingPassword, "A password must be provided."},
      {"phone credential",
       [](Auth* a) {
         return a->SignInAndRetrieveDataWithCredential(
             PhoneAuthProvider::GetCredential("verification", "123456"));
       },
       kAuthErrorApiNotAvailable, "Phone Auth is not supported on desktop"},
      // An unusable credential from outside fails instead of ending the process.
      {"invalid credential",
       [](Auth* a) {
         return a->SignInWithCredential(TwitterAuthProvider::GetCredential("t", nullptr));
       },
       kAuthErrorInvalidCredential, "The supplied auth credential is malformed or has expired."},
  };
  for (const Case& c : cases) {
    FutureBase future = c.start(auth_);
    EXPECT_EQ(future.status(), firebase::kFutureStatusComplete) << c.name;
    EXPECT_EQ(future.error(), c.error) << c.name;
    EXPECT_EQ(future.error_message(), c.message) << c.name;
  }
  firebase_test::Drain(auth_);  // a request queued by mistake would have gone out by now
  EXPECT_TRUE(server_.received().empty());
  EXPECT_EQ(state_.calls, 1);
}

TEST_F(SignInTest, PasswordSignInLooksTheAccountUpAndMakesTheUserCurrent) {
  AnswerSignIn("verifyPassword", "u1", "t1");
  Future<AuthResult> signed_in = auth_->SignInWithEmailAndPassword("u1@example.com", "pw");
  ASSERT_TRUE(Await(signed_in));
  ASSERT_EQ(signed_in.error(), 0) << signed_in.error_message();
  const User& user = signed_in.result()->user;
  EXPECT_EQ(user.uid(), "u1");
  EXPECT_EQ(user.email(), "u1@example.com");
  EXPECT_EQ(user.display_name(), "Ann");
  EXPECT_EQ(user.provider_id(), "Firebase");
  EXPECT_TRUE(user.is_email_verified());
  EXPECT_FALSE(user.is_anonymous());
  EXPECT_EQ(user.metadata().creation_timestamp, 1600000000000u);
  ASSERT_EQ(user.provider_data().size(), 1u);
  EXPECT_EQ(user.provider_data()[0].uid(), "u1@example.com");
  {
    UserDataLock lock(auth_->auth_data());
    EXPECT_EQ(lock.user()->refresh_token, "r-u1");
    EXPECT_EQ(lock.user()->access_token, "t1");
    EXPECT_TRUE(lock.user()->has_email_password_credential);
  }
  // The lookup sent the new token.
  bool looked_up = false;
  for (const auto& request : server_.received()) {
    if (request.path.find("getAccountInfo") != std::string::npos) {
      looked_up = request.body.find("\"t1\"") != std::string::npos;
    }
  }
  EXPECT_TRUE(looked_up);
  EXPECT_EQ(state_.calls, 2);
  EXPECT_EQ(token_.calls, 2);

  // The same user with a new token: only the ID-token listeners hear of it.
  AnswerSignIn("verifyPassword", "u1", "t2");
  ASSERT_TRUE(Await(auth_->SignInWithEmailAndPassword("u1@example.com", "pw")));
  EXPECT_EQ(state_.calls, 2);
  EXPECT_EQ(token_.calls, 3);
}

// Auth-state listeners hear of a change before ID-token listeners: at the notification that ends
// the initial state, at a sign-in and at a sign-out.
TEST_F(SignInTest, AuthStateListenersAreCalledBeforeIdTokenListeners) {
  const std::vector<std::string> state_then_token = {"state", "token"};
  firebase_test::NotificationOrder order;
  {
    firebase_test::StorageWorkerHold hold;
    ASSERT_TRUE(hold.started()) << "the storage worker did not start the held load";
    firebase::App* other_app = firebase_test::CreateApp(firebase_test::UniqueName("other"), "p2");
    Auth* other = Auth::GetAuth(other_app);
    order.Attach(other);  // before the load has ended: nobody is called at once
    hold.Release();
    ASSERT_TRUE(firebase_test::AwaitInitialState(other));
    firebase_test::Drain(other);
    EXPECT_EQ(order.Take(), state_then_token) << "initial notification";
    order.Detach(other);
    delete other;
    delete other_app;
  }
  order.Attach(auth_);
  order.Take();  // the calls made at once
  AnswerSignIn("verifyPassword", "u1", "t1");
  ASSERT_TRUE(Await(auth_->SignInWithEmailAndPassword("u1@example.com", "pw")));
  EXPECT_EQ(order.Take(), state_then_token) << "sign-in";
  auth_->SignOut();
  EXPECT_EQ(order.Take(), state_then_token) << "sign-out";
  order.Detach(auth_);
}

// What may wait for another module (here the App Check token; the stored heartbeat alike) is
// asked for on the Auth's worker as the request goes out, never on the caller's thread, and
// travels with the request.
TEST_F(SignInTest, RequestsTakeTheAppCheckTokenOnTheWorkerAsTheyGoOut) {
  ASSERT_TRUE(
      app_->function_registry()->RegisterFunction(7, &firebase_test::AppCheckProvider::Provide));
  AnswerSignIn("verifyPassword", "u1", "t1");
  ASSERT_TRUE(Await(auth_->SignInWithEmailAndPassword("u1@example.com", "pw")));
  std::vector<Received> received = server_.received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received[0].Header("X-Firebase-AppCheck"), "check-token");
  std::lock_guard<std::mutex> lock(firebase_test::AppCheckProvider::mutex);
  EXPECT_NE(firebase_test::AppCheckProvider::asked_on, std::thread::id());
  EXPECT_NE(firebase_test::AppCheckProvider::asked_on, std::this_thread::get_id());
}

TEST_F(SignInTest, FailuresLeaveTheUserAlone) {
  AnswerSignIn("verifyPassword", "u1", "t1");
  ASSERT_TRUE(Await(auth_->SignInWithEmailAndPassword("u1@example.com", "pw")));
  Answer("verifyPassword", R"({"error":{"code":400,"message":"INVALID_PASSWORD"}})", 400);
  Future<AuthResult> wrong = auth_->SignInWithEmailAndPassword("u1@example.com", "bad");
  ASSERT_TRUE(Await(wrong));
  EXPECT_EQ(wrong.error(), kAuthErrorWrongPassword);
  EXPECT_EQ(wrong.error_message(), "The password is invalid or the user does not have a password.");
  EXPECT_FALSE(wrong.result()->user.is_valid());

  // A failed account lookup fails the sign-in too.
  AnswerSignIn("verifyCustomToken", "u2", "t2");
  Answer("getAccountInfo", R"({"error":{"code":400,"message":"USER_DISABLED"}})", 400);
  Future<AuthResult> disabled = auth_->SignInWithCustomToken("custom");
  ASSERT_TRUE(Await(disabled));
  EXPECT_EQ(disabled.error(), kAuthErrorUserDisabled);
  EXPECT_EQ(auth_->CurrentUser().uid(), "u1");

  // So does a lookup that finds no user, or a reply that does not parse.
  for (const char* lookup : {R"({"users":[]})", "not json"}) {
    Answer("getAccountInfo", lookup);
    Future<AuthResult> nobody = auth_->SignInWithCustomToken("custom");
    ASSERT_TRUE(Await(nobody));
    EXPECT_EQ(nobody.error(), kAuthErrorFailure) << lookup;
    EXPECT_EQ(auth_->CurrentUser().uid(), "u1") << lookup;
  }
  EXPECT_EQ(state_.calls, 2);
}

TEST_F(SignInTest, AnonymousUserIsReused) {
  Answer("signupNewUser", R"({"localId":"anon","idToken":"ta","refreshToken":"ra"})");
  Answer("getAccountInfo", R"({"users":[{"localId":"anon"}]})");
  Future<AuthResult> first = auth_->SignInAnonymously();
  ASSERT_TRUE(Await(first));
  ASSERT_EQ(first.error(), 0);
  EXPECT_TRUE(first.result()->user.is_anonymous());
  int state_calls = state_.calls;
  Future<AuthResult> second = auth_->SignInAnonymously();
  EXPECT_EQ(second.status(), firebase::kFutureStatusComplete);
  EXPECT_EQ(second.result()->user.uid(), "anon");
  EXPECT_EQ(Requests("signupNewUser"), 1);
  EXPECT_EQ(state_.calls, state_calls);
}

// An anonymous sign-in made while the stored user still loads waits for it: a stored anonymous
// user is the one signed in, not replaced by a new account, which could never be signed back into.
TEST_F(SignInTest, AnonymousSignInDuringTheLoadKeepsTheStoredAnonymousUser) {
  firebase::auth::UserData anonymous = firebase_test::SampleUser("stored-anon");
  anonymous.is_anonymous = true;
  firebase_test::SignInAs(auth_, anonymous);
  firebase_test::Drain(auth_);
  delete auth_;
  Answer("signupNewUser", R"({"localId":"new-anon","idToken":"tn","refreshToken":"rn"})");
  Answer("getAccountInfo", R"({"users":[{"localId":"new-anon"}]})");

  firebase_test::StorageWorkerHold hold;
  ASSERT_TRUE(hold.started()) << "the storage worker did not start the held load";
  auth_ = Auth::GetAuth(app_);
  Future<AuthResult> signed_in;
  firebase::Semaphore returned;
  std::thread caller([&] {
    signed_in = auth_->SignInAnonymously();
    returned.Post();
  });
  hold.Release();
  bool came_back = returned.TimedWait(firebase_test::kWaitMs);
  if (!came_back) FreeStuckCaller(auth_, &returned);
  caller.join();
  ASSERT_TRUE(came_back) << "the anonymous sign-in did not return";
  ASSERT_TRUE(Await(signed_in));
  ASSERT_EQ(signed_in.error(), 0) << signed_in.error_message();
  EXPECT_EQ(signed_in.result()->user.uid(), "stored-anon");
  EXPECT_EQ(Requests("signupNewUser"), 0);
}

// The calls that need the user the Auth starts with, each giving the uid it found (empty: nobody).
// With an anonymous user stored, the anonymous sign-in completes at once with that user.
struct InitialUserCall {
  const char* name;
  std::function<std::string(Auth*)> call;
  // What the call gives when tear-down ends its wait before the stored user is known.
  const char* torn_down;
};
const InitialUserCall kInitialUserCalls[] = {
    {"CurrentUser", [](Auth* auth) { return auth->CurrentUser().uid(); }, ""},
    {"SignInAnonymously",
     [](Auth* auth) {
       Future<AuthResult> signed_in = auth->SignInAnonymously();
       if (signed_in.status() != firebase::kFutureStatusComplete) return std::string("(pending)");
       if (signed_in.error() != 0) return "(error " + std::to_string(signed_in.error()) + ")";
       return signed_in.result()->user.uid();
     },
     "(error 1)"},
};

// The stored user is loaded on the storage thread; its announcement is queued on the Auth's worker
// behind whatever was queued there before. A call that needs the initial user waits for the load,
// never for that queue.
class InitialUserTest : public SignInTest {
 protected:
  // Makes an anonymous user the stored one and drops the fixture's Auth, whose successor then
  // loads that user.
  void StoreAnonymousUser() {
    UserData anonymous = firebase_test::SampleUser("stored-anon");
    anonymous.is_anonymous = true;
    firebase_test::SignInAs(auth_, anonymous);
    firebase_test::Drain(auth_);
    delete auth_;
    auth_ = nullptr;
  }
};

// From a completion callback, which runs on the Auth's worker: the announcement of the load is
// queued behind that very callback.
TEST_F(InitialUserTest, ACallOnTheWorkerReturnsOnceTheStoredUserIsLoaded) {
  Answer("createAuthUri", R"({"allProviders":["password"]})");
  for (const InitialUserCall& c : kInitialUserCalls) {
    SCOPED_TRACE(c.name);
    StoreAnonymousUser();
    firebase_test::StorageWorkerHold hold;
    ASSERT_TRUE(hold.started()) << "the storage worker did not start the held load";
    auth_ = Auth::GetAuth(app_);
    // The worker waits at a gate until the callback is attached, so that the callback runs there.
    auto gate = std::make_shared<firebase::Semaphore>();
    auth_->auth_data()->auth_impl->scheduler.Schedule([gate] {
      EXPECT_TRUE(gate->TimedWait(firebase_test::kWaitMs)) << "the worker's gate was not opened";
    });
    Future<FetchProvidersResult> providers = auth_->FetchProvidersForEmail("a@b.c");
    auto seen = std::make_shared<std::string>();
    auto on_worker = std::make_shared<bool>(false);
    auto returned = std::make_shared<firebase::Semaphore>();
    Auth* auth = auth_;
    std::thread::id test_thread = std::this_thread::get_id();
    providers.OnCompletion(
        [&c, auth, seen, on_worker, returned, test_thread](const Future<FetchProvidersResult>&) {
          *on_worker = std::this_thread::get_id() != test_thread;
          *seen = c.call(auth);
          returned->Post();
        });
    gate->Post();
    hold.Release();
    if (!returned->TimedWait(firebase_test::kWaitMs)) {
      ADD_FAILURE() << c.name << " on the worker did not return within " << firebase_test::kWaitMs
                    << " ms of the stored user's load";
      FreeStuckCaller(auth_, returned.get());
      continue;
    }
    EXPECT_TRUE(*on_worker);
    EXPECT_EQ(*seen, "stored-anon");
  }
  EXPECT_EQ(Requests("signupNewUser"), 0);
}

// From another thread (the plug-ins' platform thread) while an exchange queued before the load's
// announcement waits for its reply: the call returns with the loaded user during that wait.
TEST_F(InitialUserTest, ACallElsewhereDoesNotWaitForExchangesQueuedOnTheWorker) {
  for (const InitialUserCall& c : kInitialUserCalls) {
    SCOPED_TRACE(c.name);
    StoreAnonymousUser();
    firebase_test::StorageWorkerHold hold;
    ASSERT_TRUE(hold.started()) << "the storage worker did not start the held load";
    auth_ = Auth::GetAuth(app_);
    auto arrived = std::make_shared<firebase::Semaphore>();
    auto release = std::make_shared<firebase::Semaphore>();
    AnswerWith("getOobConfirmationCode", [arrived, release](const Received&) {
      arrived->Post();
      // Held longer than the test waits for the call, so that a call that waits for this reply
      // is reported as such first.
      EXPECT_TRUE(release->TimedWait(2 * firebase_test::kWaitMs))
          << "the held reply was not released";
      return Status(200, R"({"email":"a@b.c"})");
    });
    Future<void> reset = auth_->SendPasswordResetEmail("a@b.c");
    ASSERT_TRUE(arrived->TimedWait(firebase_test::kWaitMs)) << "the reset mail reached no service";
    hold.Release();
    std::string seen;
    firebase::Semaphore returned;
    std::thread caller([&] {
      seen = c.call(auth_);
      returned.Post();
    });
    bool came_back = returned.TimedWait(firebase_test::kWaitMs);
    release->Post();
    if (!came_back) FreeStuckCaller(auth_, &returned);
    caller.join();
    EXPECT_TRUE(came_back) << c.name << " did not return while the exchange queued before the "
                           << "stored user's announcement waited for its reply";
    EXPECT_EQ(seen, "stored-anon");
    ASSERT_TRUE(Await(reset));
    EXPECT_EQ(reset.error(), 0);
  }
  EXPECT_EQ(Requests("signupNewUser"), 0);
}

// Tear-down that begins while the stored user still loads skips the restore, and ends the wait of
// a call on the worker (a completion callback, which tear-down waits for) before the user is
// known: CurrentUser gives no user, and the anonymous sign-in fails and sends nothing, so that no
// new anonymous account replaces the stored one in the store, which the next Auth then restores.
TEST_F(InitialUserTest, TearDownFreesACallOnTheWorkerAndKeepsTheStoredUser) {
  Answer("createAuthUri", R"({"allProviders":["password"]})");
  Answer("signupNewUser", R"({"localId":"new-anon","idToken":"tn","refreshToken":"rn"})");
  Answer("getAccountInfo", R"({"users":[{"localId":"new-anon"}]})");
  for (const InitialUserCall& c : kInitialUserCalls) {
    SCOPED_TRACE(c.name);
    StoreAnonymousUser();
    firebase_test::StorageWorkerHold hold;
    ASSERT_TRUE(hold.started()) << "the storage worker did not start the held load";
    Auth* auth = Auth::GetAuth(app_);
    AuthData* auth_data = auth->auth_data();
    // The worker waits at a gate until the callback is attached, so that the callback runs there.
    auto gate = std::make_shared<firebase::Semaphore>();
    auth_data->auth_impl->scheduler.Schedule([gate] {
      EXPECT_TRUE(gate->TimedWait(firebase_test::kWaitMs)) << "the worker's gate was not opened";
    });
    Future<FetchProvidersResult> providers = auth->FetchProvidersForEmail("a@b.c");
    auto seen = std::make_shared<std::string>();
    auto returned = std::make_shared<firebase::Semaphore>();
    providers.OnCompletion([&c, auth, seen, returned](const Future<FetchProvidersResult>&) {
      *seen = c.call(auth);
      returned->Post();
    });
    gate->Post();
    firebase::Semaphore deleted;
    std::thread deleter([auth, &deleted] {
      delete auth;
      deleted.Post();
    });
    bool freed = returned->TimedWait(firebase_test::kWaitMs);
    if (!freed) {
      ADD_FAILURE() << "tear-down did not free " << c.name << " waiting on the worker within "
                    << firebase_test::kWaitMs << " ms";
      // Tear-down waits for the callback, so the Auth's state is still there: an anonymous user
      // made current, without telling the listeners (which would store it), ends the wait.
      UserData rescue = firebase_test::SampleUser("rescue");
      rescue.is_anonymous = true;
      {
        UserDataLock lock(auth_data);
        ResetUser(auth_data, lock, rescue);
      }
      EXPECT_TRUE(returned->TimedWait(firebase_test::kWaitMs)) << "the stuck caller stayed stuck";
    }
    hold.Release();
    EXPECT_TRUE(deleted.TimedWait(firebase_test::kWaitMs)) << "the tear-down did not end";
    deleter.join();
    if (freed) {
      EXPECT_EQ(*seen, c.torn_down);
    }

    auth_ = Auth::GetAuth(app_);
    ASSERT_TRUE(firebase_test::AwaitInitialUser(auth_));
    EXPECT_EQ(auth_->CurrentUser().uid(), "stored-anon");
  }
  EXPECT_EQ(Requests("signupNewUser"), 0);
}

TEST_F(SignInTest, AssertionReplies) {
  // An account that exists with other credentials: no lookup.
  Answer("verifyAssertion", R"({"needConfirmation":true,"localId":"x","idToken":"t"})");
  Future<User> conflict =
      auth_->SignInWithCredential(GoogleAuthProvider::GetCredential("google-id-token", nullptr));
  ASSERT_TRUE(Await(conflict));
  EXPECT_EQ(conflict.error(), kAuthErrorAccountExistsWithDifferentCredentials);
  EXPECT_EQ(Requests("getAccountInfo"), 0);

  // GitHub names the user in the profile's "login".
  AnswerSignIn("verifyAssertion", "gh", "tg");
  Answer("verifyAssertion",
         R"({"localId":"gh","idToken":"tg","providerId":"github.com",
             "rawUserInfo":"{\"login\":\"octo\",\"id\":7}"})");
  Future<AuthResult> github =
      auth_->SignInAndRetrieveDataWithCredential(GitHubAuthProvider::GetCredential("gho"));
  ASSERT_TRUE(Await(github));
  ASSERT_EQ(github.error(), 0) << github.error_message();
  const AdditionalUserInfo& info = github.result()->additional_user_info;
  EXPECT_EQ(info.provider_id, "github.com");
  EXPECT_EQ(info.user_name, "octo");
  EXPECT_EQ(info.profile.size(), 2u);

  // A profile that is not a JSON object is logged and left empty.
  Answer("verifyAssertion",
         R"({"localId":"gh","idToken":"tg","providerId":"github.com","rawUserInfo":"[1,2]"})");
  firebase_test::LogCapture log;
  Future<AuthResult> listed =
      auth_->SignInAndRetrieveDataWithCredential(GitHubAuthProvider::GetCredential("gho"));
  ASSERT_TRUE(Await(listed));
  ASSERT_EQ(listed.error(), 0);
  EXPECT_TRUE(listed.result()->additional_user_info.profile.empty());
  EXPECT_EQ(listed.result()->additional_user_info.user_name, "");
  EXPECT_TRUE(log.Contains(
      "ERROR: Expected user profile from server response to contain map as the root element"));
}

TEST_F(SignInTest, ProvidersAndPasswordResetMail) {
  Answer("createAuthUri", R"({"allProviders":["password","google.com"],"registered":true})");
  Future<FetchProvidersResult> providers = auth_->FetchProvidersForEmail("a@b.c");
  ASSERT_TRUE(Await(providers));
  ASSERT_EQ(providers.error(), 0);
  EXPECT_EQ(providers.result()->providers, (std::vector<std::string>{"password", "google.com"}));

  auth_->SetLanguageCode("de");
  Answer("getOobConfirmationCode", R"({"email":"a@b.c"})");
  Future<void> sent = auth_->SendPasswordResetEmail("a@b.c");
  ASSERT_TRUE(Await(sent));
  EXPECT_EQ(sent.error(), 0);
  EXPECT_EQ(server_.received().back().Header("X-Firebase-Locale"), "de");

  Answer("getOobConfirmationCode", R"({"error":{"code":400,"message":"EMAIL_NOT_FOUND"}})", 400);
  Future<void> unknown = auth_->SendPasswordResetEmail("nobody@b.c");
  ASSERT_TRUE(Await(unknown));
  EXPECT_EQ(unknown.error(), kAuthErrorUserNotFound);
  EXPECT_EQ(state_.calls, 1);
}

}  // namespace
