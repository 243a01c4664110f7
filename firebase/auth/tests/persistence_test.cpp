#include "persistence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "auth_data.h"
#include "auth_test_util.h"
#include "firebase/app.h"
#include "firebase/auth/auth.h"
#include "firebase/secure/user_secure_manager.h"
#include "firebase/secure/user_secure_windows_internal.h"
#include "firebase/semaphore.h"
#include "log_capture.h"

namespace {

using namespace firebase::auth;
using firebase::App;
using firebase::secure::UserSecureManager;
using firebase::secure::UserSecureWindowsInternal;
using firebase_test::Await;
using firebase_test::CountingStateListener;
using firebase_test::CountingTokenListener;
using firebase_test::Drain;
using firebase_test::SampleUser;
using firebase_test::SignInAs;

class PersistenceTest : public firebase_test::AuthFixture {
 protected:
  // The store of the app's Auth, as a second client sees it.
  std::unique_ptr<UserSecureManager> Store() {
    return std::make_unique<UserSecureManager>(
        std::make_unique<UserSecureWindowsInternal>("auth", PersistenceServiceName(*app_)));
  }
  std::string Stored() {
    auto store = Store();
    auto loaded = store->LoadUserData(app_->name());
    ::testing::AssertionResult completed = Await(loaded);
    EXPECT_TRUE(completed);
    return completed && loaded.error() == 0 ? *loaded.result() : std::string();
  }
  // Makes `uid` the app's stored user, as an earlier run that signed them in would.
  void StoreUser(const std::string& uid, bool anonymous = false) {
    Auth* auth = Auth::GetAuth(app_);
    ASSERT_TRUE(firebase_test::AwaitInitialState(auth));
    UserData user = SampleUser(uid);
    user.is_anonymous = anonymous;
    SignInAs(auth, user);
    Drain(auth);
    delete auth;
  }
  // Makes `*auth` a new Auth for the app, once its stored user has been loaded and announced.
  void Restart(CountingStateListener* state, CountingTokenListener* token, Auth** auth) {
    *auth = Auth::GetAuth(app_);
    (*auth)->AddAuthStateListener(state);
    (*auth)->AddIdTokenListener(token);
    ASSERT_TRUE(firebase_test::AwaitInitialState(*auth));
    Drain(*auth);
  }
};

TEST(PersistenceServiceNameTest, JoinsWhatIsThere) {
  struct Case {
    const char* package;
    const char* project;
    const char* service;
  } cases[] = {
      {"com.a", "proj", "com.a.proj"}, {"", "proj", "proj"}, {"com.a", "", "com.a"}, {"", "", ""}};
  firebase_test::TempFolder data;
  DesktopSetEnvironment("QUILLAMORE_LOCALAPPDATA", data.path().c_str());
  for (const Case& c : cases) {
    firebase::AppOptions options;
    options.api_key = "key";
    options.app_id = "app";
    options.project_id = c.project;
    options.package_name = c.package;
    // An app needs a project id; set the option after creation through a second app of its own.
    std::unique_ptr<App> app(App::Create(options, firebase_test::UniqueName("svc").c_str()));
    if (!app) {
      EXPECT_EQ(c.project[0], '\0');  // refused for want of a project
      continue;
    }
    EXPECT_EQ(PersistenceServiceName(*app), c.service);
  }
}

TEST(UserRecordTest, RoundTripAndBrokenRecords) {
  UserData user = SampleUser("u1");
  // Set together with the email credential flag, which SampleUser already turns on, to show that
  // both survive in one record.
  user.is_anonymous = true;
  std::vector<UserInfoInterfaceImpl> infos = {
      UserInfoInterfaceImpl("fid", "e", "d", "p", "google.com", "+1"),
      UserInfoInterfaceImpl("a@b.c", "a@b.c", "", "", "password", "")};
  std::string bytes = EncodeUserRecord(user, infos);
  UserData decoded;
  std::vector<UserInfoInterfaceImpl> decoded_infos;
  ASSERT_TRUE(DecodeUserRecord(bytes, &decoded, &decoded_infos));
  EXPECT_EQ(decoded.uid, "u1");
  EXPECT_EQ(decoded.refresh_token, "refresh-u1");
  EXPECT_EQ(decoded.access_token_expiration_date, 4102444800);
  EXPECT_EQ(decoded.last_sign_in_timestamp, 1700000000123u);
  EXPECT_TRUE(decoded.is_anonymous);
  EXPECT_TRUE(decoded.has_email_password_credential);
  ASSERT_EQ(decoded_infos.size(), 2u);
  // Each info is checked for a field the other lacks or has differently, so swapped or merged
  // entries would show.
  EXPECT_EQ(decoded_infos[0].phone_number(), "+1");
  EXPECT_EQ(decoded_infos[1].provider_id(), "password");

  // Encoding does not validate: a record without a uid, or with a negative expiry, is written
  // normally and refused only when decoded.
  UserData no_uid = user;
  no_uid.uid.clear();
  UserData negative_expiry = user;
  negative_expiry.access_token_expiration_date = -1;
  struct Case {
    std::string bytes;
    // The warning tells two failures apart. Cut, empty or overwritten bytes fail while verifying
    // the structure; a well-formed record with an unacceptable value passes that step and fails
    // while reading.
    const char* warning;
  } cases[] = {
      {bytes.substr(0, bytes.size() / 2), "WARNING: Auth: Error verifying persistent user data."},
      {bytes.substr(0, 4), "WARNING: Auth: Error verifying persistent user data."},
      {"", "WARNING: Auth: Error verifying persistent user data."},
      {std::string("\xff\xff\xff\x7f") + bytes.substr(4),
       "WARNING: Auth: Error verifying persistent user data."},
      {EncodeUserRecord(no_uid, {}), "WARNING: Auth: Error reading persistent user data."},
      {EncodeUserRecord(negative_expiry, {}), "WARNING: Auth: Error reading persistent user data."},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so a warning from an earlier case cannot satisfy a later check.
    firebase_test::LogCapture log;
    EXPECT_FALSE(DecodeUserRecord(c.bytes, &decoded, &decoded_infos)) << c.warning;
    EXPECT_TRUE(log.Contains(c.warning)) << c.bytes.size() << " bytes";
  }
}

TEST(UserRecordTest, TextsWithNulCharactersComeBackWhole) {
  // A profile may hold a NUL character (JSON's \u0000); a uid starting with one was once saved
  // as empty, and the record then refused, signing the user out.
  UserData user = SampleUser("u1");
  // The explicit length matters: built from the bare literal, the string would stop at the leading
  // NUL and be empty instead of 3 characters long.
  user.uid = std::string("\0u1", 3);
  user.display_name = std::string("Ann\0Bo", 6);
  std::vector<UserInfoInterfaceImpl> infos = {
      UserInfoInterfaceImpl("fid", std::string("a\0b", 3), "", "", "google.com", "")};
  UserData decoded;
  std::vector<UserInfoInterfaceImpl> decoded_infos;
  ASSERT_TRUE(DecodeUserRecord(EncodeUserRecord(user, infos), &decoded, &decoded_infos));
  EXPECT_EQ(decoded.uid, user.uid);
  EXPECT_EQ(decoded.display_name, user.display_name);
  ASSERT_EQ(decoded_infos.size(), 1u);
  // Compared as a 3-character string, because a plain literal would end after "a" and could not
  // match the whole text.
  EXPECT_EQ(decoded_infos[0].email(), std::string("a\0b", 3));
}

TEST_F(PersistenceTest, SignedInUserSurvivesANewAuth) {
  Auth* auth = Auth::GetAuth(app_);
  ASSERT_TRUE(firebase_test::AwaitInitialState(auth));
  SignInAs(auth, SampleUser("u1"));
  Drain(auth);
  delete auth;  // tear-down keeps the stored user
  EXPECT_EQ(Stored().substr(0, 1), "#");

  CountingStateListener state;
  CountingTokenListener token;
  ASSERT_NO_FATAL_FAILURE(Restart(&state, &token, &auth));
  User user = auth->CurrentUser();
  EXPECT_EQ(user.uid(), "u1");
  EXPECT_EQ(user.email(), "u1@example.com");
  ASSERT_EQ(user.provider_data().size(), 1u);
  EXPECT_EQ(auth->auth_data()->user_data->refresh_token, "refresh-u1");
  EXPECT_EQ(state.calls, 1);
  EXPECT_EQ(token.calls, 1);

  // Signing out deletes the record: the next Auth restores nobody and still announces that.
  auth->SignOut();
  delete auth;
  CountingStateListener state2;
  CountingTokenListener token2;
  ASSERT_NO_FATAL_FAILURE(Restart(&state2, &token2, &auth));
  EXPECT_FALSE(auth->CurrentUser().is_valid());
  EXPECT_EQ(state2.calls, 1);
  EXPECT_EQ(token2.calls, 1);
  delete auth;
}

// Records the uid of the current user (empty for nobody) at every notification.
class UidRecorder : public AuthStateListener {
 public:
  void OnAuthStateChanged(Auth* auth) override { uids.push_back(auth->CurrentUser().uid()); }
  std::vector<std::string> uids;  // written by the notifying threads, one at a time
};

// A sign-in or sign-out made while the stored user is still loading is newer than that user: the
// restore leaves it as it is, the initial notification announces it, and the store ends holding
// it (or nothing) instead of the user it held. A stored anonymous user yields the same way.
TEST_F(PersistenceTest, AChangeMadeWhileTheStoredUserLoadsWins) {
  struct Case {
    const char* name;
    bool stored_anonymous;
    bool sign_in;  // else sign out
    std::vector<std::string> heard;
    std::string stored_uid;  // empty: nothing stored
  } cases[] = {
      {"sign-in", false, true, {"new", "new"}, "new"},
      {"sign-out", false, false, {""}, ""},
      {"sign-in over a stored anonymous user", true, true, {"new", "new"}, "new"},
      {"sign-out of a stored anonymous user", true, false, {""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StoreUser("old", c.stored_anonymous));
    firebase_test::StorageWorkerHold hold;
    ASSERT_TRUE(hold.started()) << "the storage worker did not start the held load";
    Auth* auth = Auth::GetAuth(app_);  // its load waits behind the held one
    UidRecorder recorder;
    auth->AddAuthStateListener(&recorder);
    if (c.sign_in) {
      SignInAs(auth, SampleUser("new"));
    } else {
      auth->SignOut();
    }
    hold.Release();
    Stored();  // queued behind the Auth's load, so the restore has run once this returns
    ASSERT_TRUE(firebase_test::AwaitInitialState(auth));
    Drain(auth);  // the initial notification, whose save the next Stored() waits behind

    EXPECT_EQ(auth->CurrentUser().uid(), c.sign_in ? "new" : "");
    auth->RemoveAuthStateListener(&recorder);
    EXPECT_EQ(recorder.uids, c.heard);
    std::string stored = Stored();
    std::string bytes;
    UserData user;
    std::vector<UserInfoInterfaceImpl> infos;
    if (!stored.empty()) {
      ASSERT_TRUE(UserSecureManager::AsciiToBinary(stored, &bytes));
      ASSERT_TRUE(DecodeUserRecord(bytes, &user, &infos));
    }
    EXPECT_EQ(user.uid, c.stored_uid);
    auth->SignOut();
    Drain(auth);
    delete auth;
  }
}

// A sign-out made while the stored user still loads removes that user from the store as soon as
// the load is done, without waiting for the initial notification (which a program that ends, or
// an Auth torn down, first never runs). The Auth's worker, which runs that notification, is held
// meanwhile.
TEST_F(PersistenceTest, ASignOutWhileTheStoredUserLoadsRemovesItRightAfterTheLoad) {
  ASSERT_NO_FATAL_FAILURE(StoreUser("old"));
  firebase_test::StorageWorkerHold hold;
  ASSERT_TRUE(hold.started()) << "the storage worker did not start the held load";
  Auth* auth = Auth::GetAuth(app_);
  firebase::Semaphore release_worker;
  auth->auth_data()->auth_impl->scheduler.Schedule([&release_worker] {
    EXPECT_TRUE(release_worker.TimedWait(firebase_test::kWaitMs)) << "the worker was not released";
  });
  auth->SignOut();
  hold.Release();
  EXPECT_EQ(Stored(), "");  // queued behind the load and what the sign-out queued
  release_worker.Post();
  ASSERT_TRUE(firebase_test::AwaitInitialState(auth));
  EXPECT_FALSE(auth->CurrentUser().is_valid());
  delete auth;
}

// An ID-token listener added once the initial notification has told the auth-state listeners,
// but before it tells the ID-token ones, is called once: by that notification, not also at once.
// The add is made from the auth-state listener's own call, inside that window.
TEST_F(PersistenceTest, ATokenListenerAddedBetweenTheTwoInitialNotificationsIsCalledOnce) {
  struct AddingListener : AuthStateListener {
    void OnAuthStateChanged(Auth* auth) override {
      if (calls++ == 0) auth->AddIdTokenListener(&token);
    }
    std::atomic<int> calls{0};
    CountingTokenListener token;
  } state;
  ASSERT_NO_FATAL_FAILURE(StoreUser("u1"));
  Auth* auth;
  {
    firebase_test::StorageWorkerHold hold;  // the listener hears the initial notification
    ASSERT_TRUE(hold.started()) << "the storage worker did not start the held load";
    auth = Auth::GetAuth(app_);
    auth->AddAuthStateListener(&state);
  }
  ASSERT_TRUE(firebase_test::AwaitInitialState(auth));
  Drain(auth);
  EXPECT_EQ(state.calls, 1);
  EXPECT_EQ(state.token.calls, 1);
  auth->RemoveAuthStateListener(&state);
  auth->RemoveIdTokenListener(&state.token);
  delete auth;
}

// A notification that reaches only the ID-token listeners (a sign-in as the same user, a token
// refresh) and comes before the initial one ends the initial state as any notification does: an
// ID-token listener that asks for the current user must not wait for the initial notification,
// which is queued behind it. An auth-state listener added then is called at once.
TEST_F(PersistenceTest, AnIdTokenNotificationBeforeTheInitialOneEndsTheInitialState) {
  ASSERT_NO_FATAL_FAILURE(StoreUser("u1"));
  firebase_test::StorageWorkerHold hold;
  ASSERT_TRUE(hold.started()) << "the storage worker did not start the held load";
  Auth* auth = Auth::GetAuth(app_);
  NotifyIdTokenListeners(auth->auth_data());
  CountingStateListener state;
  auth->AddAuthStateListener(&state);
  EXPECT_EQ(state.calls, 1);
  hold.Release();
  ASSERT_TRUE(firebase_test::AwaitInitialState(auth));
  Drain(auth);
  auth->RemoveAuthStateListener(&state);
  delete auth;
}

TEST_F(PersistenceTest, UnreadableStoredTextsRestoreNobody) {
  struct Case {
    std::string stored;
    const char* warning;
  } cases[] = {
      {"#!!not base64!!", "WARNING: Auth: Error decoding persistent user data."},
      {"plain", "WARNING: Auth: Error decoding persistent user data."},
      {UserSecureManager::BinaryToAscii(EncodeUserRecord(SampleUser("u1"), {}).substr(0, 20)),
       "WARNING: Auth: Error verifying persistent user data."},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Await(Store()->SaveUserData(app_->name(), c.stored)));
    firebase_test::LogCapture log;
    CountingStateListener state;
    CountingTokenListener token;
    Auth* auth = nullptr;
    ASSERT_NO_FATAL_FAILURE(Restart(&state, &token, &auth));
    EXPECT_FALSE(auth->CurrentUser().is_valid()) << c.stored;
    EXPECT_TRUE(log.Contains(c.warning)) << c.stored;
    EXPECT_EQ(state.calls, 1) << c.stored;
    EXPECT_EQ(token.calls, 1) << c.stored;
    delete auth;
  }
}

TEST_F(PersistenceTest, AppsOfOneProjectKeepTheirOwnRecords) {
  App* sibling =
      firebase_test::CreateApp(firebase_test::UniqueName("sibling"), app_->options().project_id);
  EXPECT_EQ(PersistenceServiceName(*sibling), PersistenceServiceName(*app_));
  Auth* first = Auth::GetAuth(app_);
  Auth* second = Auth::GetAuth(sibling);
  ASSERT_TRUE(firebase_test::AwaitInitialState(first));
  ASSERT_TRUE(firebase_test::AwaitInitialState(second));
  SignInAs(first, SampleUser("one"));
  SignInAs(second, SampleUser("two"));
  Drain(first);
  Drain(second);
  delete first;
  delete second;

  CountingStateListener state;
  CountingTokenListener token;
  ASSERT_NO_FATAL_FAILURE(Restart(&state, &token, &first));
  second = Auth::GetAuth(sibling);
  ASSERT_TRUE(firebase_test::AwaitInitialUser(second));
  EXPECT_EQ(first->CurrentUser().uid(), "one");
  EXPECT_EQ(second->CurrentUser().uid(), "two");
  delete first;
  delete second;
  delete sibling;
}

}  // namespace
