#include "token_refresh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>

#include "auth_test_util.h"
#include "firebase/auth/auth.h"
#include "http_test_server.h"
#include "registry_listener.h"
#include "rpc/requests.h"

namespace {

using namespace firebase::auth;
using firebase::Future;
using firebase::Semaphore;
using firebase_test::Await;
using firebase_test::CountingTokenListener;
using firebase_test::HttpTestServer;
using firebase_test::SampleUser;
using firebase_test::SignInAs;
using Reply = HttpTestServer::Reply;

constexpr int64_t kStart = 1800000000000;  // milliseconds since 1970
constexpr int64_t kPeriod = 3480000;  // 58 minutes, written out: the code's constant must match
// The deadline seen when the thread has no refresh to schedule.
constexpr int64_t kForever = RefreshClock::kNoDeadline;

// A clock the test moves by hand. Moving it wakes a waiting thread, as a release would, so that
// the thread looks at the new time.
class FakeRefreshClock : public RefreshClock {
 public:
  int64_t NowMs() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }

  // Returns false at once when the deadline has been reached, otherwise blocks until the semaphore
  // is posted and returns true. True therefore says nothing about the time: after Set moves past
  // the deadline this wait still returns true, and the next call with that deadline returns false.
  bool WaitUntil(Semaphore* wake, int64_t deadline_ms) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (deadline_ms != kNoDeadline && now_ >= deadline_ms) return false;
      // The wait is published under the mutex before blocking. If Set runs between the unlock and
      // Wait, its post stays in the semaphore and the wake-up is not lost.
      waiter_ = wake;
      deadline_ms_ = deadline_ms;
      ++waits_;
      changed_.notify_all();
    }
    // Blocks without holding mutex_, since Set needs that mutex to post.
    wake->Wait();
    std::lock_guard<std::mutex> lock(mutex_);
    waiter_ = nullptr;
    return true;
  }

  // With no thread waiting, the new time is just stored and the next WaitUntil compares against
  // it.
  void Set(int64_t now_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = now_ms;
    if (waiter_ != nullptr) waiter_->Post();
  }

  // Counts waits that really began; a call whose deadline had passed adds nothing.
  int waits() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waits_;
  }

  // Blocks until the refresh thread, in a wait begun after the `since`-th, waits for
  // `deadline_ms`. False when that does not happen within a generous bound.
  bool AwaitWaitFor(int64_t deadline_ms, int since) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A matching wait that began before this call also counts, because the condition is tested
    // before sleeping. The thread must still be waiting, in a wait newer than `since`, for exactly
    // this deadline.
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      return waiter_ != nullptr && waits_ > since && deadline_ms_ == deadline_ms;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t now_ = kStart;
  Semaphore* waiter_ = nullptr;
  // Describes the current wait only while waiter_ is set; it keeps its old value afterwards.
  int64_t deadline_ms_ = 0;
  int waits_ = 0;
};

// An Auth on the fake clock, whose secure-token service is the test server.
class TokenRefreshTest : public firebase_test::AuthFixture {
 protected:
  void SetUp() override {
    // Set before the app exists and cleared after it is gone: its threads read the environment,
    // and changing it while another thread reads it is undefined.
    std::string base = "http://127.0.0.1:" + std::to_string(server_.port());
    DesktopSetEnvironment("QUILLAMORE_SECURE_TOKEN_BASE", base.c_str());
    AuthFixture::SetUp();
    server_.SetHandler([this](const HttpTestServer::Received& request) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (request.path.find("/v1/token?") == std::string::npos) {
        Reply missing;
        missing.status = 404;
        return missing;
      }
      ++token_requests_;
      if (hold_replies_) {
        request_held_ = true;
        held_.notify_all();
        EXPECT_TRUE(held_.wait_for(lock, std::chrono::milliseconds(firebase_test::kWaitMs), [&] {
          return !hold_replies_;
        })) << "the held token request was not released";
      }
      return reply_;
    });
    AnswerTokens("id-new", "refresh-new");
    SetRefreshClockForTesting(&clock_);
    auth_ = Auth::GetAuth(app_);
    ASSERT_TRUE(firebase_test::AwaitInitialState(auth_));
    firebase_test::Drain(auth_);
  }
  void TearDown() override {
    delete auth_;
    SetRefreshClockForTesting(nullptr);
    AuthFixture::TearDown();
    DesktopSetEnvironment("QUILLAMORE_SECURE_TOKEN_BASE", nullptr);
  }

  void Answer(int status, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Starts from a fresh Reply so nothing of the previous one remains. The reply serves every
    // token request until the next Answer.
    reply_ = Reply();
    reply_.status = status;
    reply_.body = body;
  }
  void AnswerTokens(const std::string& id_token, const std::string& refresh_token) {
    Answer(200, R"({"id_token":")" + id_token + R"(","refresh_token":")" + refresh_token +
                    R"(","expires_in":"3600"})");
  }
  void AnswerError(const std::string& message, int status = 400) {
    // Only the HTTP status varies; the code inside the body stays 400, even for a 503.
    Answer(status, R"({"error":{"code":400,"message":")" + message + R"("}})");
  }
  int TokenRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return token_requests_;
  }
  UserData Record() {
    UserDataLock lock(auth_->auth_data());
    // Returns a copy made under the lock, so it can be compared after later changes. With nobody
    // signed in it is an empty UserData.
    return lock.user() ? *lock.user() : UserData();
  }
  TokenRefresher& refresher() { return auth_->auth_data()->auth_impl->token_refresher; }

  // The user as a sign-in makes them current, with a token that expires `seconds_left` from now.
  UserData SignInWithTokenLeft(int64_t seconds_left) {
    UserData user = SampleUser("u1");
    user.access_token_expiration_date = std::time(nullptr) + seconds_left;
    // The caller gets the record as it was at sign-in, to compare with what a refresh leaves.
    SignInAs(auth_, user);
    return user;
  }

  HttpTestServer server_;
  FakeRefreshClock clock_;
  Auth* auth_ = nullptr;
  std::mutex mutex_;
  std::condition_variable held_;
  Reply reply_;                // guarded by mutex_
  int token_requests_ = 0;     // guarded by mutex_
  bool hold_replies_ = false;  // guarded by mutex_
  bool request_held_ = false;  // guarded by mutex_
};

TEST(TokenFreshnessTest, FreshOnlyWithMoreThanFiveMinutesLeft) {
  struct Case {
    const char* what;
    int64_t seconds_left;
    bool force_refresh;
    const char* id_token;
    bool fresh;
  } cases[] = {
      {"301 s left", 301, false, "t", true}, {"exactly 300 s left", 300, false, "t", false},
      {"expired", -10, false, "t", false},   {"forced", 3600, true, "t", false},
      {"no token", 3600, false, "", false},
  };
  const int64_t now = 1800000000;
  for (const Case& c : cases) {
    UserData user;
    user.id_token = c.id_token;
    user.access_token_expiration_date = now + c.seconds_left;
    EXPECT_EQ(IsTokenFresh(user, c.force_refresh, now), c.fresh) << c.what;
  }
}

TEST_F(TokenRefreshTest, FreshTokenCompletesAtOnceAndForcedOneAlwaysAsks) {
  CountingTokenListener listener;
  SignInWithTokenLeft(3600);
  auth_->AddIdTokenListener(&listener);
  int calls = listener.calls;

  User user = auth_->CurrentUser();
  Future<std::string> fresh = user.GetToken(false);
  EXPECT_EQ(fresh.status(), firebase::kFutureStatusComplete);  // before GetToken returned
  EXPECT_EQ(*fresh.result(), "id-u1");
  EXPECT_EQ(TokenRequests(), 0);

  Future<std::string> forced = user.GetToken(true);
  ASSERT_TRUE(Await(forced));
  EXPECT_EQ(forced.error(), kAuthErrorNone);
  EXPECT_EQ(*forced.result(), "id-new");
  EXPECT_EQ(TokenRequests(), 1);
  UserData record = Record();
  EXPECT_EQ(record.id_token, "id-new");
  EXPECT_EQ(record.access_token, "id-new");
  EXPECT_EQ(record.refresh_token, "refresh-new");
  EXPECT_GE(record.access_token_expiration_date, std::time(nullptr) + 3500);
  EXPECT_EQ(listener.calls, calls + 1);
  std::string recorded;
  app_->function_registry()->CallFunction(kAuthRegistryGetCurrentToken, app_, nullptr, &recorded);
  EXPECT_EQ(recorded, "id-new");

  // A second forced request asks again even though the token is fresh now.
  ASSERT_TRUE(Await(user.GetToken(true)));
  EXPECT_EQ(TokenRequests(), 2);
  auth_->RemoveIdTokenListener(&listener);
}

TEST_F(TokenRefreshTest, StaleTokenIsRenewedBeforeUse) {
  SignInWithTokenLeft(300);
  Future<std::string> token = auth_->CurrentUser().GetToken(false);
  ASSERT_TRUE(Await(token));
  EXPECT_EQ(*token.result(), "id-new");
  EXPECT_EQ(TokenRequests(), 1);
}

TEST_F(TokenRefreshTest, RefreshWithTheSameTokenNeitherNotifiesNorMovesTheExpiry) {
  CountingTokenListener listener;
  UserData user = SignInWithTokenLeft(3600);
  auth_->AddIdTokenListener(&listener);
  int calls = listener.calls;
  AnswerTokens(user.id_token, "");

  Future<std::string> token = auth_->CurrentUser().GetToken(true);
  ASSERT_TRUE(Await(token));
  EXPECT_EQ(*token.result(), user.id_token);
  UserData record = Record();
  EXPECT_EQ(record.access_token_expiration_date, user.access_token_expiration_date);
  EXPECT_EQ(record.refresh_token, user.refresh_token);  // an empty one replaces nothing
  EXPECT_EQ(listener.calls, calls);
  auth_->RemoveIdTokenListener(&listener);
}

TEST_F(TokenRefreshTest, AccountErrorsSignOutAndOtherFailuresDoNot) {
  struct Case {
    const char* message;
    int status;
    AuthError error;
    bool signed_out;
  } cases[] = {
      {"USER_DISABLED", 400, kAuthErrorUserDisabled, true},
      {"TOKEN_EXPIRED", 400, kAuthErrorUserTokenExpired, true},
      {"USER_NOT_FOUND", 400, kAuthErrorUserNotFound, true},
      {"BACKEND_ERROR", 503, kAuthErrorFailure, false},
  };
  for (const Case& c : cases) {
    SignInWithTokenLeft(3600);
    AnswerError(c.message, c.status);
    Future<std::string> token = auth_->CurrentUser().GetToken(true);
    ASSERT_TRUE(Await(token));
    EXPECT_EQ(token.error(), c.error) << c.message;
    EXPECT_EQ(token.error_message(), AuthErrorMessage(c.error)) << c.message;
    EXPECT_EQ(auth_->CurrentUser().is_valid(), !c.signed_out) << c.message;
  }
}

// An operation that needs the user's token fails, without running, when the refresh brings none.
TEST_F(TokenRefreshTest, OperationFailsWhenTheRefreshBringsNoToken) {
  SignInWithTokenLeft(60);
  Answer(200, "{}");
  AuthData* auth_data = auth_->auth_data();
  firebase::FutureHandle handle = auth_data->future_impl.AllocTyped<std::string>(-1);
  Future<std::string> future(&auth_data->future_impl, handle);
  std::atomic<bool> ran{false};
  CallAsyncWithFreshToken(auth_data, handle,
                          std::make_unique<GetAccountInfoRequest>(*app_, "key", ""),
                          [&ran](AuthDataHandle*) { ran = true; });
  ASSERT_TRUE(Await(future));
  EXPECT_EQ(future.error(), kAuthErrorFailure);
  EXPECT_FALSE(ran);
  EXPECT_EQ(TokenRequests(), 1);
}

// A 200 reply without an ID token (an empty object, a page that is not JSON) fails the request
// for a token instead of answering an empty one; the user stays signed in with the old tokens.
TEST_F(TokenRefreshTest, GetTokenFailsWhenTheReplyBringsNoToken) {
  for (const char* body : {"{}", "<html>captive portal</html>", R"({"refresh_token": "r2"})"}) {
    UserData user = SignInWithTokenLeft(3600);
    Answer(200, body);
    Future<std::string> token = auth_->CurrentUser().GetToken(true);
    ASSERT_TRUE(Await(token));
    EXPECT_EQ(token.error(), kAuthErrorFailure) << body;
    EXPECT_TRUE(auth_->CurrentUser().is_valid()) << body;
    EXPECT_EQ(Record().id_token, user.id_token) << body;
  }
}

// An operation run with a token that is no longer fresh renews it first, sends the new one, and
// ID-token listeners hear of it.
TEST_F(TokenRefreshTest, OperationWithAStaleTokenRenewsItAndNotifies) {
  CountingTokenListener listener;
  SignInWithTokenLeft(60);
  auth_->AddIdTokenListener(&listener);
  int calls = listener.calls;
  AuthData* auth_data = auth_->auth_data();
  firebase::FutureHandle handle = auth_data->future_impl.Alloc(kUserFnReload);
  Future<void> future(&auth_data->future_impl, handle);
  std::string body;
  CallAsyncWithFreshToken(auth_data, handle,
                          std::make_unique<GetAccountInfoRequest>(*app_, "key", ""),
                          [&body](AuthDataHandle* operation) {
                            body = operation->request->post_fields();
                            operation->auth_data->future_impl.Complete(operation->future, 0, "");
                          });
  ASSERT_TRUE(Await(future));
  EXPECT_EQ(TokenRequests(), 1);
  EXPECT_NE(body.find("\"idToken\": \"id-new\""), std::string::npos) << body;
  EXPECT_EQ(listener.calls, calls + 1);
  auth_->RemoveIdTokenListener(&listener);
}

// Two requests for a token queued while it is stale each renew it: the second was asked for at a
// time the token was not fresh, even though the first has renewed it by the time it runs.
TEST_F(TokenRefreshTest, EveryQueuedRequestRenewsTheToken) {
  SignInWithTokenLeft(60);
  Semaphore release;
  auth_->auth_data()->auth_impl->scheduler.Schedule([&release] {
    EXPECT_TRUE(release.TimedWait(firebase_test::kWaitMs)) << "the worker was not released";
  });
  Future<std::string> first = auth_->CurrentUser().GetToken(false);
  Future<std::string> second = auth_->CurrentUser().GetToken(false);
  release.Post();
  ASSERT_TRUE(Await(first));
  ASSERT_TRUE(Await(second));
  EXPECT_EQ(TokenRequests(), 2);
  EXPECT_EQ(*second.result(), "id-new");
}

// Signing out clears the token the refresh listener recorded, so that the registry's current
// token is then empty, but keeps the time of its last change.
TEST_F(TokenRefreshTest, SignOutClearsTheRecordedTokenButNotItsTime) {
  SignInWithTokenLeft(3600);  // at kStart
  std::string recorded;
  app_->function_registry()->CallFunction(kAuthRegistryGetCurrentToken, app_, nullptr, &recorded);
  EXPECT_EQ(recorded, "id-u1");
  clock_.Set(kStart + 5000);
  auth_->SignOut();
  app_->function_registry()->CallFunction(kAuthRegistryGetCurrentToken, app_, nullptr, &recorded);
  EXPECT_EQ(recorded, "");
  EXPECT_EQ(refresher().listener().last_change_ms(), kStart);
}

// The token exchange takes an App Check token as it goes out, like every identity request.
TEST_F(TokenRefreshTest, TheTokenExchangeCarriesTheAppCheckToken) {
  ASSERT_TRUE(
      app_->function_registry()->RegisterFunction(7, &firebase_test::AppCheckProvider::Provide));
  SignInWithTokenLeft(3600);
  ASSERT_TRUE(Await(auth_->CurrentUser().GetToken(true)));
  std::vector<HttpTestServer::Received> received = server_.received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back().Header("X-Firebase-AppCheck"), "check-token");
}

TEST_F(TokenRefreshTest, SignOutDuringARefreshWins) {
  SignInWithTokenLeft(3600);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_replies_ = true;
  }
  Future<std::string> token = auth_->CurrentUser().GetToken(true);
  bool arrived;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived = held_.wait_for(lock, std::chrono::milliseconds(firebase_test::kWaitMs),
                             [&] { return request_held_; });
  }
  EXPECT_TRUE(arrived) << "the refresh sent no token request";
  auth_->SignOut();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_replies_ = false;
  }
  held_.notify_all();
  ASSERT_TRUE(Await(token));
  EXPECT_EQ(token.error(), kAuthErrorNoSignedInUser);
  EXPECT_FALSE(auth_->CurrentUser().is_valid());
}

TEST_F(TokenRefreshTest, NobodySignedInGivesAnInvalidFuture) {
  SignInWithTokenLeft(3600);
  User user = auth_->CurrentUser();
  // Fills the last-result slot, so that finding it invalid after the sign-out shows it was
  // cleared.
  user.GetToken(false);
  firebase::ReferenceCountedFutureImpl& futures = auth_->auth_data()->future_impl;
  EXPECT_EQ(futures.LastResult(kUserFnGetToken).status(), firebase::kFutureStatusComplete);
  auth_->SignOut();
  // This User object was obtained before the sign-out, yet it gives no token afterwards either.
  EXPECT_EQ(user.GetToken(false).status(), firebase::kFutureStatusInvalid);
  EXPECT_EQ(futures.LastResult(kUserFnGetToken).status(), firebase::kFutureStatusInvalid);
  EXPECT_EQ(auth_->CurrentUser().GetToken(true).status(), firebase::kFutureStatusInvalid);
  EXPECT_EQ(User(auth_->auth_data()).GetToken(false).status(), firebase::kFutureStatusInvalid);
  EXPECT_EQ(TokenRequests(), 0);
}

TEST_F(TokenRefreshTest, RefreshThreadFollowsTheLastChangeAndIdlesWhenUnwanted) {
  EXPECT_EQ(refresher().wanted(), 0);  // the refresher's own listener does not count
  int since = clock_.waits();
  SignInWithTokenLeft(3600);                          // the token changes at kStart
  EXPECT_TRUE(clock_.AwaitWaitFor(kForever, since));  // signed in, but nobody wants refresh

  CountingTokenListener listener;
  since = clock_.waits();
  auth_->AddIdTokenListener(&listener);
  EXPECT_EQ(refresher().wanted(), 1);
  ASSERT_TRUE(clock_.AwaitWaitFor(kStart + kPeriod, since));

  since = clock_.waits();
  clock_.Set(kStart + kPeriod - 1);
  ASSERT_TRUE(clock_.AwaitWaitFor(kStart + kPeriod, since));
  EXPECT_EQ(TokenRequests(), 0);

  int calls = listener.calls;
  since = clock_.waits();
  clock_.Set(kStart + kPeriod);
  ASSERT_TRUE(clock_.AwaitWaitFor(kStart + 2 * kPeriod, since));  // refreshed at kStart + kPeriod
  EXPECT_EQ(TokenRequests(), 1);
  EXPECT_EQ(Record().id_token, "id-new");
  EXPECT_EQ(listener.calls, calls + 1);

  auth_->RemoveIdTokenListener(&listener);
  EXPECT_EQ(refresher().wanted(), 0);
  since = clock_.waits();
  clock_.Set(kStart + 3 * kPeriod);
  ASSERT_TRUE(clock_.AwaitWaitFor(kForever, since));
  EXPECT_EQ(TokenRequests(), 1);
}

TEST_F(TokenRefreshTest, RegistryPartiesWantRefreshToo) {
  SignInWithTokenLeft(3600);
  int since = clock_.waits();
  ASSERT_TRUE(app_->function_registry()->CallFunction(kAuthRegistryStartTokenListener, app_,
                                                      nullptr, nullptr));
  EXPECT_TRUE(clock_.AwaitWaitFor(kStart + kPeriod, since));
  ASSERT_TRUE(app_->function_registry()->CallFunction(kAuthRegistryStopTokenListener, app_, nullptr,
                                                      nullptr));
  EXPECT_EQ(refresher().wanted(), 0);
  since = clock_.waits();
  clock_.Set(kStart + kPeriod);
  EXPECT_TRUE(clock_.AwaitWaitFor(kForever, since));  // idle again, without a refresh
  EXPECT_EQ(TokenRequests(), 0);
}

TEST_F(TokenRefreshTest, ClockSetBackwardsRefreshesAtOnce) {
  CountingTokenListener listener;
  SignInWithTokenLeft(3600);
  int since = clock_.waits();
  auth_->AddIdTokenListener(&listener);
  ASSERT_TRUE(clock_.AwaitWaitFor(kStart + kPeriod, since));

  // One day back, 86400000 ms before the last token change. Keeping the old deadline would delay
  // the refresh by that extra day.
  const int64_t back = kStart - 24 * 3600 * 1000;
  since = clock_.waits();
  clock_.Set(back);
  // The period restarts from the new time, and the single request shows that the refresh came
  // straight after the change.
  ASSERT_TRUE(clock_.AwaitWaitFor(back + kPeriod, since));
  EXPECT_EQ(TokenRequests(), 1);
  auth_->RemoveIdTokenListener(&listener);
}

TEST_F(TokenRefreshTest, FailedRefreshesBackOffAndRecoverOnceTheServiceAnswers) {
  CountingTokenListener listener;
  SignInWithTokenLeft(3600);
  int since = clock_.waits();
  auth_->AddIdTokenListener(&listener);
  ASSERT_TRUE(clock_.AwaitWaitFor(kStart + kPeriod, since));

  AnswerError("BACKEND_ERROR", 503);
  int64_t now = kStart + kPeriod;
  int requests = 0;
  // The wait doubles from one second and is capped at 30 seconds, so 16000 is followed by 30000,
  // not 32000.
  for (int64_t delay : {1000, 2000, 4000, 8000, 16000, 30000, 30000}) {
    since = clock_.waits();
    clock_.Set(now);
    // The first failure, at kStart + kPeriod, must lead to a wait until 1000 ms later; the second,
    // at that time, to one 2000 ms further on.
    ASSERT_TRUE(clock_.AwaitWaitFor(now + delay, since)) << delay;
    EXPECT_EQ(TokenRequests(), ++requests) << delay;
    // Moves to the moment the next try is due. After the loop that is 91 seconds past the first
    // failure, and no request has been made for it yet.
    now += delay;
  }
  EXPECT_TRUE(auth_->CurrentUser().is_valid());

  AnswerTokens("id-back", "refresh-back");
  since = clock_.waits();
  clock_.Set(now);
  // One success ends the short delays: the next deadline is a full period away again.
  ASSERT_TRUE(clock_.AwaitWaitFor(now + kPeriod, since));
  EXPECT_EQ(TokenRequests(), requests + 1);
  EXPECT_EQ(Record().id_token, "id-back");
  auth_->RemoveIdTokenListener(&listener);
}

}  // namespace
