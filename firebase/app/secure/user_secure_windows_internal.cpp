#include "firebase/secure/user_secure_windows_internal.h"

#include <windows.h>
// wincred.h needs windows.h before it.
#include <wincred.h>

#include <algorithm>
#include <vector>

#include "firebase/log.h"

namespace firebase {
namespace secure {
namespace {

constexpr char kLoad[] = "LoadUserData";
constexpr char kSave[] = "SaveUserData";
constexpr char kDelete[] = "DeleteUserData";
constexpr char kDeleteAll[] = "DeleteAllData";

// UTF-16 of a UTF-8 text; false (the last error set) when the text is not UTF-8.
bool toWide(const std::string& text, std::wstring* out) {
  out->clear();
  if (text.empty()) return true;
  int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0);
  if (units <= 0) return false;
  std::vector<WCHAR> buffer(static_cast<size_t>(units));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        buffer.data(), units);
  out->assign(buffer.data(), buffer.size());
  return true;
}

std::string toUtf8(LPCWSTR text) {
  if (text == nullptr) return std::string();
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<size_t>(size - 1));
  return out;
}

// Logs a failed Credential Manager call. Invalid flags and invalid parameters are errors, not
// broken invariants: an app name from outside can provoke the latter (a name too long for the
// comment, say), and outside input must not end the process.
void logFailure(const char* operation, const std::string& credential, DWORD error) {
  switch (error) {
    case ERROR_NOT_FOUND:
      LogDebug("%s: Credential %s not found", operation, credential.c_str());
      break;
    case ERROR_NO_SUCH_LOGON_SESSION:
      LogWarning("%s: No logon session for credential %s", operation, credential.c_str());
      break;
    case ERROR_INVALID_FLAGS:
      LogError("%s: Invalid flags for credential %s", operation, credential.c_str());
      break;
    case ERROR_INVALID_PARAMETER:
      LogError("%s: Invalid paremeter for credential %s", operation, credential.c_str());
      break;
    default:
      LogWarning("%s: Operation on credential %s failed with error %d", operation,
                 credential.c_str(), static_cast<int>(error));
      break;
  }
}

}  // namespace

UserSecureWindowsInternal::UserSecureWindowsInternal(const std::string& domain,
                                                     const std::string& service)
    : domain_(domain), namespace_(service + ".firebase." + domain) {}

std::string UserSecureWindowsInternal::TargetName(const std::string& app_name, size_t part) const {
  return namespace_ + "/" + app_name + "[" + std::to_string(part) + "]";
}

std::string UserSecureWindowsInternal::LoadUserData(const std::string& app_name) {
  std::string data;
  for (size_t part = 0;; ++part) {
    std::string target = TargetName(app_name, part);
    std::wstring wide_target;
    PCREDENTIALW credential = nullptr;
    if (!toWide(target, &wide_target) ||
        !::CredReadW(wide_target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      DWORD error = ::GetLastError();
      if (error == ERROR_NOT_FOUND && part > 0) return data;
      logFailure(kLoad, target, error);
      return std::string();
    }
    if (credential->CredentialBlobSize > 0) {
      data.append(reinterpret_cast<const char*>(credential->CredentialBlob),
                  credential->CredentialBlobSize);
    }
    ::CredFree(credential);
  }
}

// Each part is written over the one of the same number, and only then are the parts that the
// earlier, longer text had beyond the new ones removed: a process killed in the middle of a save
// leaves the earlier text (or, for a one-part text, the new one) instead of nothing.
void UserSecureWindowsInternal::SaveUserData(const std::string& app_name, const std::string& data) {
  std::string comment_prefix = "Firebase " + domain_ + " persistent data for ";
  for (size_t part = 0; part * kPartSize < data.size(); ++part) {
    std::string target = TargetName(app_name, part);
    std::wstring wide_target;
    std::wstring comment;
    bool written = false;
    if (toWide(target, &wide_target) && toWide(comment_prefix + target, &comment)) {
      size_t offset = part * kPartSize;
      size_t size = std::min(kPartSize, data.size() - offset);
      CREDENTIALW credential = {};
      credential.Type = CRED_TYPE_GENERIC;
      credential.TargetName = &wide_target[0];
      credential.Comment = &comment[0];
      credential.CredentialBlobSize = static_cast<DWORD>(size);
      credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(data.data() + offset));
      credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
      written = ::CredWriteW(&credential, 0) != FALSE;
    }
    if (!written) {
      DWORD error = ::GetLastError();
      logFailure(kSave, target, error);
      // Part of a text would load as if it were whole, and an earlier text is not what the
      // caller wanted kept: nothing of either stays.
      if (error != ERROR_NOT_FOUND) DeleteParts(kSave, app_name);
      return;
    }
  }
  size_t parts = (data.size() + kPartSize - 1) / kPartSize;
  DeleteParts(kSave, app_name, parts);
}

void UserSecureWindowsInternal::DeleteUserData(const std::string& app_name) {
  DeleteParts(kDelete, app_name);
}

void UserSecureWindowsInternal::DeleteParts(const char* operation, const std::string& app_name,
                                            size_t first_part) {
  for (size_t part = first_part;; ++part) {
    std::string target = TargetName(app_name, part);
    std::wstring wide_target;
    if (toWide(target, &wide_target) && ::CredDeleteW(wide_target.c_str(), CRED_TYPE_GENERIC, 0)) {
      continue;
    }
    DWORD error = ::GetLastError();
    // A missing part 0 is worth a line (nothing was stored); the end of a text is not.
    if (error != ERROR_NOT_FOUND || part == 0) logFailure(operation, target, error);
    return;
  }
}

void UserSecureWindowsInternal::DeleteAllData() {
  std::string filter = namespace_ + "/*";
  std::wstring wide_filter;
  DWORD count = 0;
  PCREDENTIALW* credentials = nullptr;
  if (!toWide(filter, &wide_filter) ||
      !::CredEnumerateW(wide_filter.c_str(), 0, &count, &credentials)) {
    logFailure(kDeleteAll, filter, ::GetLastError());
    return;
  }
  for (DWORD i = 0; i < count; ++i) {
    if (!::CredDeleteW(credentials[i]->TargetName, credentials[i]->Type, 0)) {
      logFailure(kDeleteAll, toUtf8(credentials[i]->TargetName), ::GetLastError());
    }
  }
  ::CredFree(credentials);
}

}  // namespace secure
}  // namespace firebase
