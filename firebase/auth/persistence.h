// Keeps the signed-in user between runs: the record, tokens included, goes to the secure user-data
// store on every auth-state change and is read back when the Auth is created.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "firebase/auth/auth.h"
#include "firebase/future.h"
#include "firebase/mutex.h"
#include "firebase/secure/user_secure_manager.h"

namespace firebase {
class App;

namespace auth {

struct AuthData;

// The store's namespace of an app: its package name and project id joined by a dot, each only
// when not empty. Records are kept under the app's name.
std::string PersistenceServiceName(const App& app);

// The binary record of a user and its provider entries, and back. Decoding checks the buffer;
// on failure it logs the reason as a warning and returns false.
std::string EncodeUserRecord(const UserData& user, const std::vector<UserInfoInterfaceImpl>& infos);
bool DecodeUserRecord(const std::string& bytes, UserData* user,
                      std::vector<UserInfoInterfaceImpl>* infos);

// The auth-state listener that saves the signed-in user, or deletes the record when nobody is
// signed in. Owned by the Auth; the store's futures are not waited for.
class UserDataPersist : public AuthStateListener {
 public:
  UserDataPersist(const std::string& service_name, const std::string& app_name);
  // Waits for the latest save or delete to be written, so that a sign-in just before tear-down
  // is not lost, then destroys the store manager before unregistering.
  ~UserDataPersist() override;

  // Saves the current record, or deletes the stored one when nobody is signed in.
  void OnAuthStateChanged(Auth* auth) override;
  // The same, for changes of the signed-in user that no auth-state notification announces (a
  // profile update, a reauthentication). Takes the user-data lock: call without it held.
  void SaveCurrentUser(AuthData* auth_data);

  // Starts reading the stored user of the Auth. When the read ends the user, if any and valid, is
  // made current without notifying, which makes the initial user known (CurrentUser returns);
  // then one job on the Auth's scheduler notifies auth-state and ID-token listeners, which ends
  // the initial state of the listeners. Nothing happens once tear-down has begun.
  void LoadUserData(AuthData* auth_data);

 private:
  std::string app_name_;
  std::unique_ptr<secure::UserSecureManager> manager_;
  // Held from reading the record until its write is queued; taken before the user-data lock.
  Mutex write_mutex_{Mutex::kModeNonRecursive};
  Future<void> last_write_;  // guarded by write_mutex_; earlier writes are superseded by it
};

}  // namespace auth
}  // namespace firebase
