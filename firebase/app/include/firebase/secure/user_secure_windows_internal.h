// The user-data store in the Windows Credential Manager of the current user.
//
// The text of app A lies in generic credentials persisted for the local machine, named
// NAMESPACE "/" A "[i]" for parts i = 0, 1, … of at most 2560 bytes each, where NAMESPACE is
// service ".firebase." domain; each carries the comment "Firebase " domain " persistent data for "
// and its target name, and no user name or attributes. While a save is under way, the new text
// lies in the next set of the same form under NAMESPACE ".next" (see SaveUserData); loading prefers
// it while its part 0, the count of its parts, stands. Failures are logged with the operation,
// the credential and the Windows error: not found at debug level, the rest as warnings or errors.
// Nothing a caller passes (an app name from the Dart side, say) can end the process.
#pragma once

#include <string>

#include "firebase/secure/user_secure_internal.h"

namespace firebase {
namespace secure {

class UserSecureWindowsInternal : public UserSecureInternal {
 public:
  // Bytes of one part: the Credential Manager's largest blob.
  static constexpr size_t kPartSize = 2560;

  UserSecureWindowsInternal(const std::string& domain, const std::string& service);

  std::string LoadUserData(const std::string& app_name) override;
  void SaveUserData(const std::string& app_name, const std::string& data) override;
  void DeleteUserData(const std::string& app_name) override;
  void DeleteAllData() override;

  const std::string& key_namespace() const { return namespace_; }
  // The target name of part `part` of the text of `app_name`.
  std::string TargetName(const std::string& app_name, size_t part) const;
  // The target name of part `part` of the next set of `app_name`: part 0 holds the count N of the
  // parts 1 to N that hold the text.
  std::string NextTargetName(const std::string& app_name, size_t part) const;

 private:
  // The whole text of the next set into `*data`; false when there is none or it is damaged.
  bool LoadNextText(const std::string& app_name, std::string* data);
  // Deletes the next set of `app_name`, its count first.
  void DeleteNextText(const char* operation, const std::string& app_name);
  using TargetNameOf = std::string (UserSecureWindowsInternal::*)(const std::string&, size_t) const;
  // How many parts `text` takes.
  static size_t PartCount(const std::string& text);
  // Writes `text` over the stored parts and deletes the parts past its end; false when a write
  // (see WritePart) or a deletion failed.
  bool WriteStoredText(const std::string& app_name, const std::string& text);
  // Writes `text` into parts first_part, first_part + 1, … of the set `target_name` names; false
  // when a write failed (see WritePart).
  bool WriteParts(const std::string& app_name, const std::string& text, TargetNameOf target_name,
                  size_t first_part);
  // Writes one credential of `app_name`. On failure it logs it and, unless the credential was
  // merely not found, deletes the next set and the stored text of `app_name`; false then.
  bool WritePart(const std::string& app_name, const std::string& target, const char* bytes,
                 size_t size);
  // Deletes parts first_part, first_part + 1, … (of the stored text, or of the set that
  // `target_name` names) until one is missing; `operation` names the caller in log lines. False
  // when a deletion failed otherwise.
  bool DeleteParts(const char* operation, const std::string& app_name, size_t first_part = 0,
                   TargetNameOf target_name = &UserSecureWindowsInternal::TargetName);

  const std::string domain_;
  const std::string namespace_;
  const std::string next_namespace_;
};

}  // namespace secure
}  // namespace firebase
