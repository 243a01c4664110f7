#include "firebase/auth/auth.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "auth_data.h"
#include "auth_test_util.h"
#include "firebase/app.h"
#include "firebase/semaphore.h"
#include "log_capture.h"
#include "registry_listener.h"
#include "rpc/requests.h"

namespace {

using namespace firebase::auth;
using firebase::App;
using firebase::Future;
using firebase::FutureHandle;
using firebase_test::CountingStateListener;
using firebase_test::CountingTokenListener;
using firebase_test::Drain;
using firebase_test::SampleUser;
using firebase_test::SignInAs;

class AuthTest : public firebase_test::AuthFixture {
 protected:
  void SetUp() override {
    AuthFixture::SetUp();
    auth_ = Auth::GetAuth(app_);
    ASSERT_NE(auth_, nullptr);
  }
  void TearDown() override {
    delete auth_;
    AuthFixture::TearDown();
  }
  // Waits until the stored user has been loaded and the initial notification has run.
  void AwaitInitialState() {
    ASSERT_TRUE(firebase_test::AwaitInitialState(auth_));
    Drain(auth_);
  }

  Auth* auth_ = nullptr;
};

TEST_F(AuthTest, OneAuthPerApp) {
  EXPECT_EQ(Auth::GetAuth(app_), auth_);
  InitResult result = kInitResultFailedMissingDependency;
  EXPECT_EQ(Auth::GetAuth(app_, &result), auth_);
  EXPECT_EQ(result, kInitResultSuccess);

  App* other_app = firebase_test::CreateApp(firebase_test::UniqueName("other"), "p2");
  Auth* other = Auth::GetAuth(other_app);
  EXPECT_NE(other, auth_);
  ASSERT_NO_FATAL_FAILURE(AwaitInitialState());
  ASSERT_TRUE(firebase_test::AwaitInitialUser(other));
  SignInAs(auth_, SampleUser("u1"));
  EXPECT_EQ(auth_->CurrentUser().uid(), "u1");
  EXPECT_FALSE(other->CurrentUser().is_valid());
  EXPECT_NE(other->auth_data()->auth_impl.get(), auth_->auth_data()->auth_impl.get());
  delete other;
  delete other_app;
}

TEST_F(AuthTest, ListenersHearTheInitialStateOnceAndLaterOnesAtOnce) {
  CountingStateListener early;
  CountingTokenListener early_token;
  auth_->AddAuthStateListener(&early);
  auth_->AddIdTokenListener(&early_token);
  ASSERT_NO_FATAL_FAILURE(AwaitInitialState());
  EXPECT_EQ(early.calls, 1);
  EXPECT_EQ(early_token.calls, 1);

  CountingStateListener late;
  auth_->AddAuthStateListener(&late);
  EXPECT_EQ(late.calls, 1);
  EXPECT_EQ(late.last_thread, std::this_thread::get_id());
  // Adding twice changes nothing.
  auth_->AddAuthStateListener(&late);
  EXPECT_EQ(late.calls, 1);
  auth_->RemoveAuthStateListener(&late);
  auth_->RemoveAuthStateListener(&late);
}

TEST_F(AuthTest, ListenersAddedBeforeTheLoadHearOnlyItsNotification) {
  firebase_test::StorageWorkerHold hold;
  ASSERT_TRUE(hold.started()) << "the storage worker did not start the held load";
  App* other_app = firebase_test::CreateApp(firebase_test::UniqueName("other"), "p2");
  Auth* other = Auth::GetAuth(other_app);
  CountingStateListener early;
  CountingTokenListener early_token;
  other->AddAuthStateListener(&early);
  other->AddIdTokenListener(&early_token);
  EXPECT_EQ(early.calls, 0);
  EXPECT_EQ(early_token.calls, 0);
  hold.Release();
  ASSERT_TRUE(firebase_test::AwaitInitialState(other));
  Drain(other);
  EXPECT_EQ(early.calls, 1);
  EXPECT_EQ(early_token.calls, 1);
  other->RemoveAuthStateListener(&early);
  other->RemoveIdTokenListener(&early_token);
  delete other;
  delete other_app;
}

TEST_F(AuthTest, ListenerChangesDuringANotification) {
  ASSERT_NO_FATAL_FAILURE(AwaitInitialState());
  CountingStateListener removed, added;
  // Once armed, removes one listener and adds another from inside the notification.
  struct Changer : AuthStateListener {
    Auth* auth = nullptr;
    bool armed = false;
    AuthStateListener* victim = nullptr;
    AuthStateListener* newcomer = nullptr;
    void OnAuthStateChanged(Auth*) override {
      if (!armed) return;
      armed = false;
      auth->RemoveAuthStateListener(victim);
      auth->AddAuthStateListener(newcomer);
    }
  } changer;
  changer.auth = auth_;
  changer.victim = &removed;
  changer.newcomer = &added;
  auth_->AddAuthStateListener(&changer);
  auth_->AddAuthStateListener(&removed);
  ASSERT_EQ(removed.calls, 1);
  changer.armed = true;
  SignInAs(auth_, SampleUser("u1"));
  // Removed by an earlier callback: skipped. Added during it: called once, by the adding.
  EXPECT_EQ(removed.calls, 1);
  EXPECT_EQ(added.calls, 1);
  auth_->RemoveAuthStateListener(&changer);
  auth_->RemoveAuthStateListener(&added);
}

TEST_F(AuthTest, ListenerOnTwoAuthsUnregistersFromBothWhenDestroyed) {
  App* other_app = firebase_test::CreateApp(firebase_test::UniqueName("other"), "p2");
  Auth* other = Auth::GetAuth(other_app);
  ASSERT_NO_FATAL_FAILURE(AwaitInitialState());
  ASSERT_TRUE(firebase_test::AwaitInitialState(other));
  size_t before = auth_->auth_data()->listeners.size();
  {
    CountingStateListener both;
    auth_->AddAuthStateListener(&both);
    other->AddAuthStateListener(&both);
    EXPECT_EQ(auth_->auth_data()->listeners.size(), before + 1);
  }
  EXPECT_EQ(auth_->auth_data()->listeners.size(), before);
  EXPECT_EQ(other->auth_data()->listeners.size(), before);
  SignInAs(auth_, SampleUser("u1"));  // no call reaches the destroyed listener
  delete other;
  delete other_app;
}

TEST_F(AuthTest, SignOut) {
  ASSERT_NO_FATAL_FAILURE(AwaitInitialState());
  CountingStateListener state;
  CountingTokenListener token;
  auth_->AddAuthStateListener(&state);
  auth_->AddIdTokenListener(&token);
  ASSERT_EQ(state.calls, 1);
  ASSERT_EQ(token.calls, 1);

  auth_->SignOut();  // nobody signed in: nobody is told
  EXPECT_EQ(state.calls, 1);
  EXPECT_EQ(token.calls, 1);

  SignInAs(auth_, SampleUser("u1"));
  User user = auth_->CurrentUser();
  EXPECT_TRUE(user.is_valid());
  auth_->SignOut();
  EXPECT_EQ(state.calls, 3);
  EXPECT_EQ(token.calls, 3);
  EXPECT_FALSE(auth_->CurrentUser().is_valid());
  // An older handle now reads the empty state.
  EXPECT_EQ(user.uid(), "");
  EXPECT_TRUE(user.is_anonymous());
  EXPECT_FALSE(user.is_email_verified());
  EXPECT_FALSE(User().is_anonymous());
}

TEST_F(AuthTest, UserHandleReadsTheLatestRecord) {
  ASSERT_NO_FATAL_FAILURE(AwaitInitialState());
  SignInAs(auth_, SampleUser("u1"));
  User user = auth_->CurrentUser();
  EXPECT_EQ(user.email(), "u1@example.com");
  EXPECT_EQ(user.metadata().creation_timestamp, 1600000000456u);
  ASSERT_EQ(user.provider_data().size(), 1u);
  EXPECT_EQ(user.provider_data()[0].provider_id(), "password");
  SignInAs(auth_, SampleUser("u2"));
  EXPECT_EQ(user.uid(), "u2");
}

TEST_F(AuthTest, LanguageCodeAndEmulator) {
  EXPECT_EQ(auth_->LanguageCode(), "");
  auth_->SetLanguageCode("de");
  EXPECT_EQ(auth_->LanguageCode(), "de");
  // Null clears the code just as UseDefaultLanguage does, and it then reads as an empty string.
  auth_->SetLanguageCode(nullptr);
  EXPECT_EQ(auth_->LanguageCode(), "");
  auth_->SetLanguageCode("fr");
  auth_->UseDefaultLanguage();
  EXPECT_EQ(auth_->LanguageCode(), "");

  auth_->UseEmulator("127.0.0.1", 9099);
  auth_->UseEmulator("10.0.2.2", 4000);  // the later address replaces the earlier
  EXPECT_EQ(EmulatorAddress(*app_), "10.0.2.2:4000");
}

TEST_F(AuthTest, DeletingTheAppFirstLeavesAnInertHandle) {
  ASSERT_NO_FATAL_FAILURE(AwaitInitialState());
  firebase_test::LogCapture log;
  delete app_;
  app_ = nullptr;
  int warnings = 0;
  for (const std::string& line : log.lines()) {
    if (line.find("WARNING: Auth object 0x") == 0 &&
        line.find("should be deleted before the App 0x") != std::string::npos) {
      ++warnings;
    }
  }
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(auth_->auth_data(), nullptr);
  EXPECT_EQ(auth_->app(), nullptr);
  EXPECT_FALSE(auth_->CurrentUser().is_valid());
  auth_->SignOut();
  CountingStateListener listener;
  auth_->AddAuthStateListener(&listener);
  EXPECT_EQ(listener.calls, 0);
}

// Other modules reach the Auth by number through the app's function registry.
TEST_F(AuthTest, RegistryFunctions) {
  ASSERT_NO_FATAL_FAILURE(AwaitInitialState());
  firebase::FunctionRegistry* registry = app_->function_registry();
  std::string uid = "stale";
  EXPECT_FALSE(registry->CallFunction(kAuthRegistryGetCurrentUserUid, app_, nullptr, &uid));
  EXPECT_EQ(uid, "");
  Future<std::string> token_future;
  EXPECT_FALSE(registry->CallFunction(kAuthRegistryGetToken, app_, nullptr, &token_future));

  SignInAs(auth_, SampleUser("u1"));
  EXPECT_TRUE(registry->CallFunction(kAuthRegistryGetCurrentUserUid, app_, nullptr, &uid));
  EXPECT_EQ(uid, "u1");
  std::string token;
  EXPECT_TRUE(registry->CallFunction(kAuthRegistryGetCurrentToken, app_, nullptr, &token));
  EXPECT_EQ(token, "id-u1");
  bool force = false;
  EXPECT_TRUE(registry->CallFunction(kAuthRegistryGetToken, app_, &force, &token_future));
  Drain(auth_);
  EXPECT_EQ(token_future.error(), 0);
  EXPECT_EQ(*token_future.result(), "id-u1");

  // The caller's future is let go first: with nobody signed in it is left invalid, not holding
  // the earlier token.
  auth_->SignOut();
  EXPECT_FALSE(registry->CallFunction(kAuthRegistryGetToken, app_, &force, &token_future));
  EXPECT_EQ(token_future.status(), firebase::kFutureStatusInvalid);
  SignInAs(auth_, SampleUser("u1"));

  TokenRefresher& refresher = auth_->auth_data()->auth_impl->token_refresher;
  int references = refresher.wanted();
  EXPECT_TRUE(registry->CallFunction(kAuthRegistryStartTokenListener, app_, nullptr, nullptr));
  EXPECT_EQ(refresher.wanted(), references + 1);
  EXPECT_TRUE(registry->CallFunction(kAuthRegistryStopTokenListener, app_, nullptr, nullptr));
  EXPECT_EQ(refresher.wanted(), references);

  // Callbacks in registration order; removal takes the first equal entry only.
  static std::string order;
  order.clear();
  AuthStateCallback a = [](void* context) { order += *static_cast<char*>(context); };
  char first = '1', second = '2';
  EXPECT_TRUE(registry->CallFunction(kAuthRegistryAddAuthStateListener, app_, &a, &first));
  EXPECT_TRUE(registry->CallFunction(kAuthRegistryAddAuthStateListener, app_, &a, &second));
  EXPECT_TRUE(registry->CallFunction(kAuthRegistryAddAuthStateListener, app_, &a, &first));
  SignInAs(auth_, SampleUser("u2"));
  EXPECT_EQ(order, "121");
  EXPECT_TRUE(registry->CallFunction(kAuthRegistryRemoveAuthStateListener, app_, &a, &first));
  EXPECT_TRUE(registry->CallFunction(kAuthRegistryRemoveAuthStateListener, app_, &a, &second));
  order.clear();
  SignInAs(auth_, SampleUser("u3"));
  EXPECT_EQ(order, "1");

  // After tear-down every function finds no Auth.
  delete auth_;
  auth_ = nullptr;
  EXPECT_FALSE(registry->CallFunction(kAuthRegistryGetCurrentToken, app_, nullptr, &token));
  EXPECT_FALSE(registry->CallFunction(kAuthRegistryAddAuthStateListener, app_, &a, &first));
}

TEST_F(AuthTest, DispatchersRunInOrderAndAttachTheToken) {
  ASSERT_NO_FATAL_FAILURE(AwaitInitialState());
  AuthData* auth_data = auth_->auth_data();
  std::string order;
  FutureHandle first = auth_data->future_impl.Alloc(kUserFnReload);
  CallAsync(auth_data, first, nullptr, [&order](AuthDataHandle* handle) {
    order += "a";
    handle->auth_data->future_impl.Complete(handle->future, 0, "");
  });

  // Nobody signed in: the fresh-token dispatch fails and the callback never runs.
  FutureHandle no_user = auth_data->future_impl.Alloc(kUserFnDelete);
  CallAsyncWithFreshToken(auth_data, no_user, std::make_unique<DeleteAccountRequest>(*app_, "key"),
                          [&order](AuthDataHandle*) { order += "x"; });
  Drain(auth_);
  EXPECT_EQ(order, "a");
  Future<void> failed(&auth_data->future_impl, no_user);
  EXPECT_EQ(failed.error(), kAuthErrorNoSignedInUser);
  EXPECT_EQ(failed.error_message(), "Please sign in before trying to get a token.");

  SignInAs(auth_, SampleUser("u1"));
  FutureHandle fresh = auth_data->future_impl.Alloc(kUserFnDelete);
  std::string body;
  CallAsyncWithFreshToken(auth_data, fresh, std::make_unique<DeleteAccountRequest>(*app_, "key"),
                          [&body](AuthDataHandle* handle) {
                            body = handle->request->post_fields();
                            handle->auth_data->future_impl.Complete(handle->future, 0, "");
                          });
  Drain(auth_);
  EXPECT_NE(body.find("\"idToken\": \"id-u1\""), std::string::npos) << body;
}

}  // namespace
