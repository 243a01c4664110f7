// Test helpers: waiting for a future, for a bounded time (which the tests of other modules use
// too), and a Credential Manager store of the test's own (a file on the simulated desktop, the
// real service under Wine).
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
// wincred.h needs windows.h before it.
#include <wincred.h>

#include <filesystem>
#include <memory>
#include <string>

#include "firebase/future.h"
#include "firebase/semaphore.h"
#include "quillamore_desktop.h"
#include "temp_folder.h"

namespace firebase_test {

// How long a test waits for another thread before it fails: generous, since sanitizer builds on
// a busy machine run many times slower.
constexpr int kWaitMs = 30000;

// Waits until `future` completes, for kWaitMs at most: ASSERT_TRUE(Await(future)).
[[nodiscard]] inline ::testing::AssertionResult Await(const firebase::FutureBase& future) {
  auto done = std::make_shared<firebase::Semaphore>();
  future.AddOnCompletion([done](const firebase::FutureBase&) { done->Post(); });
  if (done->TimedWait(kWaitMs)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the future did not complete within " << kWaitMs << " ms";
}

inline std::wstring WideAscii(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// Writes a generic credential the way the store writes its parts, persisted for the machine.
inline void WriteCredential(const std::string& target, const std::string& blob) {
  std::wstring wide_target = WideAscii(target);
  CREDENTIALW credential = {};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = &wide_target[0];
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(blob.data()));
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  ASSERT_TRUE(CredWriteW(&credential, 0)) << target;
}

// Points the simulated desktop's Credential Manager at a fresh file for the test's lifetime, in a
// folder that no other test, nor another run of the same test, uses.
class CredentialStoreFile {
 public:
  CredentialStoreFile() : path_((std::filesystem::path(folder_.path()) / "credentials").string()) {
    DesktopSetEnvironment("QUILLAMORE_CREDENTIALS", path_.c_str());
  }
  ~CredentialStoreFile() { DesktopSetEnvironment("QUILLAMORE_CREDENTIALS", nullptr); }

 private:
  TempFolder folder_;
  std::string path_;
};

}  // namespace firebase_test
