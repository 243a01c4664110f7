// A store of one opaque text per app name, kept by the operating system for the current user.
// Every call blocks; UserSecureManager makes them asynchronous and calls them from one thread at
// a time. Failures are logged, never thrown.
#pragma once

#include <string>

namespace firebase {
namespace secure {

class UserSecureInternal {
 public:
  virtual ~UserSecureInternal() = default;
  // The stored text of `app_name`, or empty when nothing is stored or it cannot be read.
  virtual std::string LoadUserData(const std::string& app_name) = 0;
  // Replaces the stored text of `app_name`; empty data leaves nothing stored.
  virtual void SaveUserData(const std::string& app_name, const std::string& data) = 0;
  virtual void DeleteUserData(const std::string& app_name) = 0;
  // Deletes the texts of every app name in this store's namespace, and nothing outside it.
  virtual void DeleteAllData() = 0;
};

}  // namespace secure
}  // namespace firebase
