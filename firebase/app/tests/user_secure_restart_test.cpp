// The stored user data outlives the process: ctest runs the first case in one process and the
// second in a later one (Windows lane: Wine's Credential Manager; Linux: the stand-in's file).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "firebase/secure/user_secure_manager.h"
#include "firebase/secure/user_secure_windows_internal.h"
#include "tests/user_secure_test_util.h"

namespace {

using firebase::Future;
using firebase::secure::UserSecureManager;
using firebase::secure::UserSecureWindowsInternal;
using firebase_test::Await;

constexpr char kService[] = "quillamore-test.restart";

std::unique_ptr<UserSecureManager> NewManager() {
  return std::make_unique<UserSecureManager>(
      std::make_unique<UserSecureWindowsInternal>("auth", kService));
}

// Two parts' worth, every byte value.
std::string Data() {
  std::string data(5000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return data;
}

TEST(UserSecureRestartTest, StoresBeforeRestart) {
  auto manager = NewManager();
  ASSERT_TRUE(Await(manager->DeleteAllData()));
  ASSERT_TRUE(Await(manager->SaveUserData("first", Data())));
  ASSERT_TRUE(Await(manager->SaveUserData("second", "#c2Vjb25k")));
  Future<std::string> loaded = manager->LoadUserData("first");
  ASSERT_TRUE(Await(loaded));
  ASSERT_EQ(loaded.error(), 0);
}

TEST(UserSecureRestartTest, FindsAfterRestart) {
  auto manager = NewManager();
  Future<std::string> first = manager->LoadUserData("first");
  ASSERT_TRUE(Await(first));
  ASSERT_EQ(first.error(), 0) << first.error_message();
  EXPECT_TRUE(*first.result() == Data()) << first.result()->size() << " bytes loaded";
  Future<std::string> second = manager->LoadUserData("second");
  ASSERT_TRUE(Await(second));
  ASSERT_EQ(second.error(), 0) << second.error_message();
  EXPECT_EQ(*second.result(), "#c2Vjb25k");
  ASSERT_TRUE(Await(manager->DeleteAllData()));
}

}  // namespace
