// One request class per remote operation. Every constructor leaves the request ready to send:
// URL, fields and body set. A needed argument given as null is logged at error level and its
// field left unset; the request is still sent and the server's answer decides.
#pragma once

#include <memory>
#include <string>

#include "rpc/auth_request.h"

namespace firebase {
namespace auth {

class VerifyPasswordRequest : public AuthRequest {
 public:
  VerifyPasswordRequest(App& app, const char* api_key, const char* email, const char* password);
};

class SignUpNewUserRequest : public AuthRequest {
 public:
  // An anonymous account.
  SignUpNewUserRequest(App& app, const char* api_key);
  // Null arguments are left out.
  SignUpNewUserRequest(App& app, const char* api_key, const char* email, const char* password,
                       const char* display_name);
};

class VerifyCustomTokenRequest : public AuthRequest {
 public:
  VerifyCustomTokenRequest(App& app, const char* api_key, const char* token);
};

// A sign-in with an identity provider's tokens. The post body is form text whose values are
// written as given, without encoding; `requestUri` repeats the request's own URL.
class VerifyAssertionRequest : public AuthRequest {
 public:
  static std::unique_ptr<VerifyAssertionRequest> FromAccessToken(App& app, const char* api_key,
                                                                 const char* provider_id,
                                                                 const char* access_token,
                                                                 const char* nonce);
  static std::unique_ptr<VerifyAssertionRequest> FromAccessTokenAndOAuthSecret(
      App& app, const char* api_key, const char* provider_id, const char* access_token,
      const char* oauth_secret);
  static std::unique_ptr<VerifyAssertionRequest> FromIdToken(App& app, const char* api_key,
                                                             const char* provider_id,
                                                             const char* id_token,
                                                             const char* nonce);

  const std::string& post_body() const { return post_body_; }

 private:
  VerifyAssertionRequest(App& app, const char* api_key, const char* provider_id);
  // Appends "&name=value"; a missing value is skipped, and logged when it was required.
  void Append(const char* name, const char* value, const char* missing_message = nullptr);
  void Finish();

  std::string post_body_;
};

class CreateAuthUriRequest : public AuthRequest {
 public:
  // The fixed local address sent as `continueUri`.
  static constexpr char kContinueUri[] = "http://localhost";

  CreateAuthUriRequest(App& app, const char* api_key, const char* identifier);
};

class GetAccountInfoRequest : public AuthRequest {
 public:
  GetAccountInfoRequest(App& app, const char* api_key, const char* id_token);
};

// `idToken` is written before sending (SetIdToken).
class SetAccountInfoRequest : public AuthRequest {
 public:
  static std::unique_ptr<SetAccountInfoRequest> ForUpdatePassword(App& app, const char* api_key,
                                                                  const char* password,
                                                                  const char* language_code);
  // For each argument given: a non-empty value is set, an empty one deletes the attribute.
  static std::unique_ptr<SetAccountInfoRequest> ForUpdateProfile(App& app, const char* api_key,
                                                                 const char* display_name,
                                                                 const char* photo_url);
  static std::unique_ptr<SetAccountInfoRequest> ForUnlink(App& app, const char* api_key,
                                                          const char* provider_id);

 private:
  SetAccountInfoRequest(App& app, const char* api_key);
};

// Mails sent by the service. The verification forms get `idToken` before sending (SetIdToken).
class GetOobConfirmationCodeRequest : public AuthRequest {
 public:
  static std::unique_ptr<GetOobConfirmationCodeRequest> ForPasswordReset(App& app,
                                                                         const char* api_key,
                                                                         const char* email,
                                                                         const char* language_code);
  static std::unique_ptr<GetOobConfirmationCodeRequest> ForEmailVerification(
      App& app, const char* api_key, const char* language_code);
  static std::unique_ptr<GetOobConfirmationCodeRequest> ForVerifyBeforeUpdateEmail(
      App& app, const char* api_key, const char* new_email, const char* language_code);

 private:
  GetOobConfirmationCodeRequest(App& app, const char* api_key, const char* request_type,
                                const char* language_code);
};

// `idToken` is written before sending (SetIdToken).
class DeleteAccountRequest : public AuthRequest {
 public:
  DeleteAccountRequest(App& app, const char* api_key);
};

// The version 1 sign-up, which never goes through the emulator switch. `idToken` is written
// before sending (SetIdToken).
class SignUpRequest : public AuthRequest {
 public:
  SignUpRequest(App& app, const char* api_key, const char* email, const char* password);
};

// The exchange of a refresh token for a new ID token. Carries no heartbeat and never goes through
// the emulator switch.
class SecureTokenRequest : public AuthRequest {
 public:
  SecureTokenRequest(App& app, const char* api_key, const char* refresh_token);
};

}  // namespace auth
}  // namespace firebase
