#include "firebase/secure/user_secure_windows_internal.h"

#include <windows.h>
// wincred.h needs windows.h before it.
#include <wincred.h>

#include <algorithm>
#include <cstdlib>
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

// One credential's blob; false, with the Windows error in `*error`, when it cannot be read.
bool readPart(const std::string& target, std::string* blob, DWORD* error) {
  std::wstring wide_target;
  PCREDENTIALW credential = nullptr;
  if (!toWide(target, &wide_target) ||
      !::CredReadW(wide_target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
    *error = ::GetLastError();
    return false;
  }
  blob->assign(reinterpret_cast<const char*>(credential->CredentialBlob),
               credential->CredentialBlobSize);
  ::CredFree(credential);
  return true;
}

// Writes one credential; false, with the last error set, on failure.
bool writePart(const std::string& target, const std::string& comment, const char* data,
               size_t size) {
  std::wstring wide_target;
  std::wstring wide_comment;
  if (!toWide(target, &wide_target) || !toWide(comment, &wide_comment)) return false;
  CREDENTIALW credential = {};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = &wide_target[0];
  credential.Comment = &wide_comment[0];
  credential.CredentialBlobSize = static_cast<DWORD>(size);
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(data));
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  return ::CredWriteW(&credential, 0) != FALSE;
}

}  // namespace

UserSecureWindowsInternal::UserSecureWindowsInternal(const std::string& domain,
                                                     const std::string& service)
    : domain_(domain),
      namespace_(service + ".firebase." + domain),
      next_namespace_(namespace_ + ".next") {}

std::string UserSecureWindowsInternal::TargetName(const std::string& app_name, size_t part) const {
  return namespace_ + "/" + app_name + "[" + std::to_string(part) + "]";
}

std::string UserSecureWindowsInternal::NextTargetName(const std::string& app_name,
                                                      size_t part) const {
  return next_namespace_ + "/" + app_name + "[" + std::to_string(part) + "]";
}

std::string UserSecureWindowsInternal::LoadUserData(const std::string& app_name) {
  std::string data;
  if (LoadNextText(app_name, &data)) return data;
  data.clear();
  for (size_t part = 0;; ++part) {
    std::string target = TargetName(app_name, part);
    std::string blob;
    DWORD error = 0;
    if (!readPart(target, &blob, &error)) {
      if (error == ERROR_NOT_FOUND && part > 0) return data;
      logFailure(kLoad, target, error);
      return std::string();
    }
    data += blob;
  }
}

bool UserSecureWindowsInternal::LoadNextText(const std::string& app_name, std::string* data) {
  std::string count_text;
  DWORD error = 0;
  if (!readPart(NextTargetName(app_name, 0), &count_text, &error)) return false;
  char* end = nullptr;
  unsigned long long count = std::strtoull(count_text.c_str(), &end, 10);
  if (count_text.empty() || *end != '\0' || count == 0) {
    LogWarning("%s: Credential %s is damaged", kLoad, NextTargetName(app_name, 0).c_str());
    return false;
  }
  for (size_t part = 1; part <= count; ++part) {
    std::string blob;
    if (!readPart(NextTargetName(app_name, part), &blob, &error)) {
      logFailure(kLoad, NextTargetName(app_name, part), error);
      return false;
    }
    *data += blob;
  }
  return true;
}

// A save must never leave a text that is neither the earlier one nor the new one, yet its parts
// are several credentials and the process may be killed between any two writes. So the new text
// is first written whole to the next set (NAMESPACE ".next", parts 1 to N), and only then part 0
// of that set with the count N: from then on loading finds the new text there. Then the stored
// parts are written over, the earlier text's surplus parts removed, and the next set deleted, its
// part 0 first. A kill at any point leaves the earlier text (the next set not yet counted) or the
// new one (counted in the next set, or whole in the stored parts).
//
// A save killed while it wrote over the stored parts leaves them mixed, and only the count of its
// next set keeps its text whole. So a save that finds a counted next set first writes that text
// over the stored parts: only then may it take the next set apart.
void UserSecureWindowsInternal::SaveUserData(const std::string& app_name, const std::string& data) {
  std::string interrupted;
  if (LoadNextText(app_name, &interrupted) && !WriteStoredText(app_name, interrupted)) return;
  DeleteNextText(kSave, app_name);
  if (!data.empty()) {
    std::string count = std::to_string(PartCount(data));
    if (!WriteParts(app_name, data, &UserSecureWindowsInternal::NextTargetName, 1) ||
        !WritePart(app_name, NextTargetName(app_name, 0), count.data(), count.size())) {
      return;
    }
  }
  if (WriteStoredText(app_name, data)) DeleteNextText(kSave, app_name);
}

size_t UserSecureWindowsInternal::PartCount(const std::string& text) {
  return (text.size() + kPartSize - 1) / kPartSize;
}

bool UserSecureWindowsInternal::WriteStoredText(const std::string& app_name,
                                                const std::string& text) {
  // The earlier text's surplus parts, left behind, would load as the new text's tail.
  return WriteParts(app_name, text, &UserSecureWindowsInternal::TargetName, 0) &&
         DeleteParts(kSave, app_name, PartCount(text));
}

bool UserSecureWindowsInternal::WriteParts(const std::string& app_name, const std::string& text,
                                           TargetNameOf target_name, size_t first_part) {
  for (size_t part = 0; part < PartCount(text); ++part) {
    size_t offset = part * kPartSize;
    if (!WritePart(app_name, (this->*target_name)(app_name, first_part + part),
                   text.data() + offset, std::min(kPartSize, text.size() - offset))) {
      return false;
    }
  }
  return true;
}

bool UserSecureWindowsInternal::WritePart(const std::string& app_name, const std::string& target,
                                          const char* bytes, size_t size) {
  if (writePart(target, "Firebase " + domain_ + " persistent data for " + target, bytes, size)) {
    return true;
  }
  DWORD error = ::GetLastError();
  logFailure(kSave, target, error);
  // Part of a text would load as if it were whole, and an earlier text is not what the caller
  // wanted kept: nothing of either stays.
  if (error != ERROR_NOT_FOUND) {
    DeleteNextText(kSave, app_name);
    DeleteParts(kSave, app_name);
  }
  return false;
}

void UserSecureWindowsInternal::DeleteUserData(const std::string& app_name) {
  // The next set first: while its count stands, it is the app's text.
  DeleteNextText(kDelete, app_name);
  DeleteParts(kDelete, app_name);
}

void UserSecureWindowsInternal::DeleteNextText(const char* operation, const std::string& app_name) {
  // Its count first, then the parts, looked for also when there was no count (a save cut short
  // before counting them). Most of the time there is no next set: that is not worth a line.
  DeleteParts(operation, app_name, 0, &UserSecureWindowsInternal::NextTargetName);
  DeleteParts(operation, app_name, 1, &UserSecureWindowsInternal::NextTargetName);
}

bool UserSecureWindowsInternal::DeleteParts(const char* operation, const std::string& app_name,
                                            size_t first_part, TargetNameOf target_name) {
  for (size_t part = first_part;; ++part) {
    std::string target = (this->*target_name)(app_name, part);
    std::wstring wide_target;
    if (toWide(target, &wide_target) && ::CredDeleteW(wide_target.c_str(), CRED_TYPE_GENERIC, 0)) {
      continue;
    }
    DWORD error = ::GetLastError();
    // A missing stored part 0 is worth a line (nothing was stored); the end of a text is not.
    bool stored_text_missing = part == 0 && target_name == &UserSecureWindowsInternal::TargetName;
    if (error != ERROR_NOT_FOUND || stored_text_missing) logFailure(operation, target, error);
    return error == ERROR_NOT_FOUND;
  }
}

void UserSecureWindowsInternal::DeleteAllData() {
  // The next sets first: while a count stands, it is an app's text.
  for (const std::string* space : {&next_namespace_, &namespace_}) {
    std::string filter = *space + "/*";
    std::wstring wide_filter;
    DWORD count = 0;
    PCREDENTIALW* credentials = nullptr;
    if (!toWide(filter, &wide_filter) ||
        !::CredEnumerateW(wide_filter.c_str(), 0, &count, &credentials)) {
      DWORD error = ::GetLastError();
      // Most of the time there are no next sets.
      if (space == &namespace_ || error != ERROR_NOT_FOUND) logFailure(kDeleteAll, filter, error);
      continue;
    }
    for (DWORD i = 0; i < count; ++i) {
      if (!::CredDeleteW(credentials[i]->TargetName, credentials[i]->Type, 0)) {
        logFailure(kDeleteAll, toUtf8(credentials[i]->TargetName), ::GetLastError());
      }
    }
    ::CredFree(credentials);
  }
}

}  // namespace secure
}  // namespace firebase
