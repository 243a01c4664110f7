// The signed-in user as the Auth client presents it: the record it keeps, the provider entries,
// and the User handle that reads both under the Auth's user-data lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "firebase/future.h"

namespace firebase {
namespace auth {

struct AuthData;
class Credential;
struct AuthResult;
class FederatedAuthProvider;

// The signed-in user's record. In every record the client writes, access_token equals id_token
// and provider_id is "Firebase".
struct UserData {
  std::string uid;
  std::string email;
  std::string display_name;
  std::string photo_url;
  std::string provider_id;
  std::string phone_number;
  bool is_anonymous = false;
  bool is_email_verified = false;
  std::string id_token;
  std::string refresh_token;
  std::string access_token;
  int64_t access_token_expiration_date = 0;  // seconds since 1970
  bool has_email_password_credential = false;
  uint64_t last_sign_in_timestamp = 0;  // the service's values, unchanged
  uint64_t creation_timestamp = 0;
};

class UserInfoInterface {
 public:
  virtual ~UserInfoInterface() = default;
  virtual std::string uid() const = 0;
  virtual std::string email() const = 0;
  virtual std::string display_name() const = 0;
  virtual std::string photo_url() const = 0;
  virtual std::string provider_id() const = 0;
  virtual std::string phone_number() const = 0;
};

// One linked provider of the user.
class UserInfoInterfaceImpl : public UserInfoInterface {
 public:
  UserInfoInterfaceImpl() = default;
  UserInfoInterfaceImpl(std::string uid, std::string email, std::string display_name,
                        std::string photo_url, std::string provider_id, std::string phone_number)
      : uid_(std::move(uid)),
        email_(std::move(email)),
        display_name_(std::move(display_name)),
        photo_url_(std::move(photo_url)),
        provider_id_(std::move(provider_id)),
        phone_number_(std::move(phone_number)) {}

  std::string uid() const override { return uid_; }
  std::string email() const override { return email_; }
  std::string display_name() const override { return display_name_; }
  std::string photo_url() const override { return photo_url_; }
  std::string provider_id() const override { return provider_id_; }
  std::string phone_number() const override { return phone_number_; }

 private:
  std::string uid_, email_, display_name_, photo_url_, provider_id_, phone_number_;
};

struct UserMetadata {
  uint64_t last_sign_in_timestamp = 0;
  uint64_t creation_timestamp = 0;
};

// The argument of a profile update. For each value: null leaves the attribute as it is, empty
// deletes it, any other text sets it. The texts are not owned and are copied before the update
// returns.
struct UserProfile {
  const char* display_name = nullptr;
  const char* photo_url = nullptr;
};

// A handle of the signed-in user of one Auth. Every accessor reads the current record, so a copy
// always reflects the latest state; none blocks on the network. A handle without an Auth is
// invalid; one of an Auth where nobody is signed in answers empty values. Any thread.
class User : public UserInfoInterface {
 public:
  User() = default;
  explicit User(AuthData* auth_data) : auth_data_(auth_data) {}

  // True while a user is signed in on this handle's Auth.
  bool is_valid() const;

  std::string uid() const override;
  std::string email() const override;
  std::string display_name() const override;
  std::string photo_url() const override;
  std::string provider_id() const override;
  std::string phone_number() const override;
  bool is_email_verified() const;
  // True when nobody is signed in on a handle of an Auth; false for an invalid handle.
  bool is_anonymous() const;
  UserMetadata metadata() const;
  std::vector<UserInfoInterfaceImpl> provider_data() const;

  // The user's ID token. With a token that has more than five minutes left and no
  // `force_refresh`, the future completes before the call returns; otherwise the token is
  // renewed on the Auth's worker first. Invalid when nobody is signed in.
  Future<std::string> GetToken(bool force_refresh);

  // Operations on the signed-in account. Each returns at once; the work runs on the Auth's
  // worker, after any operation queued earlier. Without a signed-in user (an invalid handle, or
  // nobody signed in) an operation starts nothing and returns an invalid future, which never
  // completes. Failures complete the future with an AuthError and its message; an argument that
  // cannot be used fails it before the call returns, sending nothing. Operations that send the
  // user's ID token first refresh it when it is about to expire.
  //
  // When the service answers that the account is disabled, gone or its credential expired
  // (kAuthErrorUserDisabled, kAuthErrorUserNotFound, kAuthErrorUserTokenExpired), Reload, the
  // two updates, Unlink, a link with a provider credential and both reauthentications sign the
  // user out before failing.

  // Reads the account again: profile, flags, timestamps and provider entries; tokens stay.
  Future<void> Reload();
  // Null or empty: kAuthErrorMissingPassword.
  Future<void> UpdatePassword(const char* password);
  Future<void> UpdateUserProfile(const UserProfile& profile);
  // A provider the user is not linked to (null and empty included): kAuthErrorNoSuchProvider.
  // Completes with the current user; kAuthErrorNoSignedInUser when the user signed out while the
  // request was on its way.
  Future<AuthResult> Unlink(const char* provider);
  // Adds a provider to the account; one already linked fails with
  // kAuthErrorProviderAlreadyLinked. The uid stays, so normally only ID-token listeners hear of
  // it. kAuthErrorNoSignedInUser when the user signed out while the request was on its way.
  Future<AuthResult> LinkWithCredential(const Credential& credential);
  // Signs in again as the same user: another account's credential fails with
  // kAuthErrorUserMismatch and leaves the signed-in user and its tokens alone.
  Future<void> Reauthenticate(const Credential& credential);
  Future<AuthResult> ReauthenticateAndRetrieveData(const Credential& credential);
  Future<void> SendEmailVerification();
  // Mails a link that changes the account's e-mail to `email` once followed.
  Future<void> SendEmailVerificationBeforeUpdatingEmail(const char* email);
  // Deletes the account; on success the user is signed out.
  Future<void> Delete();
  // Not offered on the desktop: fail at once with kAuthErrorUnsupportedOnPlatform (-1).
  Future<AuthResult> LinkWithProvider(FederatedAuthProvider* provider);
  Future<AuthResult> ReauthenticateWithProvider(FederatedAuthProvider* provider);
  // Phone numbers are not offered on the desktop: fails at once with kAuthErrorApiNotAvailable;
  // never sends a request.
  Future<User> UpdatePhoneNumberCredential(const Credential& credential);

  AuthData* auth_data() const { return auth_data_; }

 private:
  AuthData* auth_data_ = nullptr;
};

class UserDataLock;

// Holds the user record of `user`'s Auth still while it lives: reads through any User of that
// Auth then see one record, so several reads (a user's whole description) never mix a user with
// the next one or with nobody. The owning thread may take it again; never hold it across a wait
// for a future or a listener call. Nothing is held for an invalid handle.
class UserRecordLock {
 public:
  explicit UserRecordLock(const User& user);
  ~UserRecordLock();
  UserRecordLock(const UserRecordLock&) = delete;
  UserRecordLock& operator=(const UserRecordLock&) = delete;

 private:
  std::unique_ptr<UserDataLock> lock_;
};

}  // namespace auth
}  // namespace firebase
