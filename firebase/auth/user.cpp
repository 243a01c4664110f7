/*
 * Answers questions about the signed-in user by reading the record that AuthData holds at the
 * moment of the call. A User carries only the auth_data_ pointer, so handles of one Auth see the
 * same user. Each getter takes the user-data lock afresh, so two calls in a row may describe
 * different users if a sign-in falls between them.
 */
#include "firebase/auth/user.h"

#include "auth_data.h"

namespace firebase {
namespace auth {
namespace {

// Reads one field of the current record; `fallback` without an Auth or without a user.
template <typename T, typename Read>
T ReadUser(AuthData* auth_data, T fallback, Read read) {
  if (auth_data == nullptr) return fallback;
  UserDataLock lock(auth_data);
  // The result is built by value before the lock is released, so callers never hold a reference
  // into the record.
  return lock.user() ? read(*lock.user()) : fallback;
}

}  // namespace

// Holds the user-data lock for this object's lifetime; a User without an Auth leaves lock_ null
// and locks nothing.
UserRecordLock::UserRecordLock(const User& user)
    : lock_(user.auth_data() != nullptr ? std::make_unique<UserDataLock>(user.auth_data())
                                        : nullptr) {}

UserRecordLock::~UserRecordLock() = default;

Future<std::string> User::GetToken(bool force_refresh) {
  return StartGetToken(auth_data_, kUserFnGetToken, force_refresh);
}

// The callback ignores the record: reaching it at all means somebody is signed in.
bool User::is_valid() const {
  return ReadUser(auth_data_, false, [](const UserData&) { return true; });
}

std::string User::uid() const {
  return ReadUser(auth_data_, std::string(), [](const UserData& u) { return u.uid; });
}

std::string User::email() const {
  return ReadUser(auth_data_, std::string(), [](const UserData& u) { return u.email; });
}

std::string User::display_name() const {
  return ReadUser(auth_data_, std::string(), [](const UserData& u) { return u.display_name; });
}

std::string User::photo_url() const {
  return ReadUser(auth_data_, std::string(), [](const UserData& u) { return u.photo_url; });
}

std::string User::provider_id() const {
  return ReadUser(auth_data_, std::string(), [](const UserData& u) { return u.provider_id; });
}

std::string User::phone_number() const {
  return ReadUser(auth_data_, std::string(), [](const UserData& u) { return u.phone_number; });
}

bool User::is_email_verified() const {
  return ReadUser(auth_data_, false, [](const UserData& u) { return u.is_email_verified; });
}

// Without an Auth the fallback is false.
bool User::is_anonymous() const {
  // A handle of an Auth where nobody is signed in answers true.
  return ReadUser(auth_data_, auth_data_ != nullptr,
                  [](const UserData& u) { return u.is_anonymous; });
}

UserMetadata User::metadata() const {
  return ReadUser(auth_data_, UserMetadata(), [](const UserData& u) {
    return UserMetadata{u.last_sign_in_timestamp, u.creation_timestamp};
  });
}

// The entries sit in AuthData beside the record, out of ReadUser's reach, so they are copied here
// under the same lock.
std::vector<UserInfoInterfaceImpl> User::provider_data() const {
  if (auth_data_ == nullptr) return {};
  UserDataLock lock(auth_data_);
  return lock.user() ? auth_data_->user_infos : std::vector<UserInfoInterfaceImpl>();
}

}  // namespace auth
}  // namespace firebase
