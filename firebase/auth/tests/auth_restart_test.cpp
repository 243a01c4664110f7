// The signed-in user outlives the process: ctest runs the first case in one process and the second
// in a later one (Windows lane: Wine's Credential Manager; Linux: the stand-in's file).
#include <gtest/gtest.h>

#include "auth_test_util.h"
#include "firebase/app.h"
#include "firebase/auth/auth.h"

namespace {

using namespace firebase::auth;
using firebase_test::CountingStateListener;
using firebase_test::CountingTokenListener;
using firebase_test::Drain;

constexpr char kApp[] = "restart-app";
constexpr char kProject[] = "quillamore-restart";

class AuthRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DesktopSetEnvironment("QUILLAMORE_LOCALAPPDATA", data_.path().c_str());
    app_ = firebase_test::CreateApp(kApp, kProject);
    ASSERT_NE(app_, nullptr);
    auth_ = Auth::GetAuth(app_);
    auth_->AddAuthStateListener(&state_);
    auth_->AddIdTokenListener(&token_);
    ASSERT_TRUE(firebase_test::AwaitInitialState(auth_));
    Drain(auth_);
  }
  void TearDown() override {
    delete auth_;
    delete app_;
  }

  firebase_test::TempFolder data_;
  firebase::App* app_ = nullptr;
  Auth* auth_ = nullptr;
  CountingStateListener state_;
  CountingTokenListener token_;
};

TEST_F(AuthRestartTest, SignsInBeforeRestart) {
  firebase_test::SignInAs(auth_, firebase_test::SampleUser("restart-user"));
}

TEST_F(AuthRestartTest, RestoresAfterRestart) {
  User user = auth_->CurrentUser();
  ASSERT_TRUE(user.is_valid());
  EXPECT_EQ(user.uid(), "restart-user");
  EXPECT_EQ(user.email(), "restart-user@example.com");
  ASSERT_EQ(user.provider_data().size(), 1u);
  EXPECT_EQ(user.provider_data()[0].provider_id(), "password");
  {
    UserDataLock lock(auth_->auth_data());
    EXPECT_EQ(lock.user()->id_token, "id-restart-user");
    EXPECT_EQ(lock.user()->refresh_token, "refresh-restart-user");
    EXPECT_EQ(lock.user()->creation_timestamp, 1600000000456u);
  }
  EXPECT_EQ(state_.calls, 1);
  EXPECT_EQ(token_.calls, 1);
  auth_->SignOut();  // leaves the store as the run found it
}

}  // namespace
