// Credentials a caller builds to sign in, link or reauthenticate, and the records sign-in
// operations return.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "firebase/auth/user.h"
#include "firebase/variant.h"

namespace firebase {
class App;

namespace auth {

class VerifyAssertionRequest;

// The providers' fixed identifiers at the identity service.
constexpr char kEmailPasswordProviderId[] = "password";
constexpr char kPhoneProviderId[] = "phone";
constexpr char kFacebookProviderId[] = "facebook.com";
constexpr char kGitHubProviderId[] = "github.com";
constexpr char kGoogleProviderId[] = "google.com";
constexpr char kTwitterProviderId[] = "twitter.com";

// One kind of credential: which provider it names and how it signs in.
class AuthCredential {
 public:
  virtual ~AuthCredential() = default;
  virtual std::string provider() const = 0;
  // The identity-provider sign-in of this credential; null for the e-mail kind, which signs in
  // with its password instead.
  virtual std::unique_ptr<VerifyAssertionRequest> MakeVerifyAssertionRequest(
      App& app, const char* api_key) const = 0;
};

// A value handed to sign-in, link and reauthenticate operations; copies share the kind. Valid when
// it has one; a factory whose arguments are missing logs an error and gives an invalid credential,
// which fails the operation it is handed to.
class Credential {
 public:
  Credential() = default;
  explicit Credential(std::shared_ptr<const AuthCredential> kind) : kind_(std::move(kind)) {}

  bool is_valid() const { return kind_ != nullptr; }
  // Empty for an invalid credential.
  std::string provider() const { return kind_ ? kind_->provider() : std::string(); }
  const AuthCredential* kind() const { return kind_.get(); }
  int error_code() const { return error_code_; }
  const std::string& error_message() const { return error_message_; }

 private:
  std::shared_ptr<const AuthCredential> kind_;
  int error_code_ = 0;
  std::string error_message_;
};

// The e-mail kind, whose fields the credential check reads.
class EmailAuthCredential : public AuthCredential {
 public:
  EmailAuthCredential(std::string email, std::string password)
      : email_(std::move(email)), password_(std::move(password)) {}
  std::string provider() const override { return kEmailPasswordProviderId; }
  std::unique_ptr<VerifyAssertionRequest> MakeVerifyAssertionRequest(App&,
                                                                     const char*) const override;
  const std::string& email() const { return email_; }
  const std::string& password() const { return password_; }

 private:
  std::string email_, password_;
};

struct EmailAuthProvider {
  static Credential GetCredential(const char* email, const char* password);
};
struct FacebookAuthProvider {
  static Credential GetCredential(const char* access_token);
};
struct GitHubAuthProvider {
  static Credential GetCredential(const char* token);
};
struct GoogleAuthProvider {
  // Keeps one token: the ID token when given and not empty, else the access token.
  static Credential GetCredential(const char* id_token, const char* access_token);
};
struct TwitterAuthProvider {
  static Credential GetCredential(const char* token, const char* secret);
};
struct OAuthProvider {
  static Credential GetCredentialWithNonce(const char* provider_id, const char* id_token,
                                           const char* raw_nonce);
  // The nonce form that also keeps an access token (null: none), which signs in when the ID
  // token is empty.
  static Credential GetCredential(const char* provider_id, const char* id_token,
                                  const char* raw_nonce, const char* access_token);
  static Credential GetCredential(const char* provider_id, const char* id_token,
                                  const char* access_token);
};
// A phone credential, which this platform refuses wherever it is used.
struct PhoneAuthProvider {
  static Credential GetCredential(const char* verification_id, const char* verification_code);
};

struct AdditionalUserInfo {
  std::string provider_id;
  std::string user_name;
  std::map<Variant, Variant> profile;
  Credential updated_credential;  // always invalid here
};

struct AuthResult {
  AdditionalUserInfo additional_user_info;
  Credential credential;  // always invalid here
  User user;              // invalid when the operation failed
};

struct FetchProvidersResult {
  std::vector<std::string> providers;
};

// The provider a federated sign-in would use; this platform does not offer that sign-in.
class FederatedAuthProvider {
 public:
  virtual ~FederatedAuthProvider() = default;
};

class FederatedOAuthProvider : public FederatedAuthProvider {
 public:
  std::string provider_id;
  std::vector<std::string> scopes;
  std::map<std::string, std::string> custom_parameters;
};

}  // namespace auth
}  // namespace firebase
