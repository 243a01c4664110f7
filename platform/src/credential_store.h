// The persisted part of the simulated desktop's Credential Manager: the store file and the
// session credentials of the process. credentials.cpp implements the Win32 calls on top of it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

struct CredentialAttribute {
  std::wstring keyword;
  DWORD flags = 0;
  std::string value;
};

struct StoredCredential {
  DWORD type = 0;
  DWORD flags = 0;
  DWORD persist = 0;
  uint64_t last_written = 0;  // 100-nanosecond intervals since 1601
  std::wstring target;
  std::optional<std::wstring> comment;
  std::optional<std::wstring> alias;
  std::optional<std::wstring> user;
  std::string blob;
  std::vector<CredentialAttribute> attributes;
};

// Target names compare without regard to case, as Windows compares them.
std::wstring foldTargetName(const std::wstring& text);

// One call's view of the store: the credentials of the file named by QUILLAMORE_CREDENTIALS
// (default: "quillamore_credentials" in the local application data folder) as read when the view
// was made, and the session credentials. Holds the process's store mutex and an exclusive lock of
// "<file>.lock" for its lifetime, so that calls of this and other processes take turns.
class CredentialStore {
 public:
  CredentialStore();
  ~CredentialStore();
  CredentialStore(const CredentialStore&) = delete;
  CredentialStore& operator=(const CredentialStore&) = delete;

  // Non-zero when the store cannot be used: the Win32 error the call fails with.
  DWORD error() const { return error_; }

  // The list holding (target, type), persisted ones first, with the credential's index in it;
  // null when there is none.
  std::vector<StoredCredential>* Find(const std::wstring& target, DWORD type, size_t* index);

  // The persisted credentials (a change takes effect with Commit) and the session ones.
  std::vector<StoredCredential>& persisted() { return persisted_; }
  std::vector<StoredCredential>& session();

  // Replaces the file with the persisted credentials: written to "<file>.tmp", flushed and renamed
  // over the file, so a process that stops half-way leaves the previous file whole. A file that
  // did not read to its end is kept as "<file>.damaged" first. Returns ERROR_SUCCESS, or the
  // error with the file as it was.
  DWORD Commit();

 private:
  std::lock_guard<std::mutex> lock_;
  std::string path_;
  int lock_fd_ = -1;
  DWORD error_ = ERROR_SUCCESS;
  bool exists_ = false;
  bool damaged_ = false;
  std::vector<StoredCredential> persisted_;
};

}  // namespace desktop
