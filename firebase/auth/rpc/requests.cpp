#include "rpc/requests.h"

#include <cstdlib>

namespace firebase {
namespace auth {
namespace {

// A development setting that replaces the scheme and host of a fixed service URL.
std::string ServiceBase(const char* variable, const char* fallback) {
  // An empty variable counts as unset. The callers append a path that begins with a slash, so the
  // value should end with the host or port, without a slash of its own.
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

VerifyPasswordRequest::VerifyPasswordRequest(App& app, const char* api_key, const char* email,
                                             const char* password)
    : AuthRequest(app, api_key, true) {
  set_url(V3Url("verifyPassword"));
  if (Given(email, "No email given")) application_data_->email = email;
  if (Given(password, "No password given")) application_data_->password = password;
  // Asks the service to include an ID token and a refresh token in the reply; ReadSignInReply and
  // the account lookup after it work from them.
  application_data_->returnSecureToken = true;
  UpdatePostFields();
}

// The body carries neither e-mail nor password. ReadSignInReply later takes the empty e-mail of
// the reply as the mark of an anonymous user.
SignUpNewUserRequest::SignUpNewUserRequest(App& app, const char* api_key)
    : AuthRequest(app, api_key, true) {
  set_url(V3Url("signupNewUser"));
  application_data_->returnSecureToken = true;
  UpdatePostFields();
}

SignUpNewUserRequest::SignUpNewUserRequest(App& app, const char* api_key, const char* email,
                                           const char* password, const char* display_name)
    : AuthRequest(app, api_key, true) {
  set_url(V3Url("signupNewUser"));
  // These arguments are optional, so a null one is skipped without the error that Given would log.
  if (email) application_data_->email = email;
  if (password) application_data_->password = password;
  if (display_name) application_data_->displayName = display_name;
  application_data_->returnSecureToken = true;
  UpdatePostFields();
}

VerifyCustomTokenRequest::VerifyCustomTokenRequest(App& app, const char* api_key, const char* token)
    : AuthRequest(app, api_key, true) {
  set_url(V3Url("verifyCustomToken"));
  if (Given(token, "No token given.")) application_data_->token = token;
  application_data_->returnSecureToken = true;
  UpdatePostFields();
}

// Only starts the form text and generates no body. The factories append their tokens to post_body_
// and then call Finish.
VerifyAssertionRequest::VerifyAssertionRequest(App& app, const char* api_key,
                                               const char* provider_id)
    : AuthRequest(app, api_key, true) {
  set_url(V3Url("verifyAssertion"));
  // Reads back the URL just set, so set_url has to come first.
  application_data_->requestUri = url();
  application_data_->returnSecureToken = true;
  post_body_ = "providerId=";
  if (Given(provider_id, "No provider id given")) post_body_ += provider_id;
}

void VerifyAssertionRequest::Append(const char* name, const char* value,
                                    const char* missing_message) {
  if (value != nullptr) {
    // Starting from "providerId=github.com", the name access_token with the value "abc" gives
    // "providerId=github.com&access_token=abc". An empty value is not skipped: it adds
    // "&access_token=".
    post_body_ = post_body_ + "&" + name + "=" + value;
  } else if (missing_message != nullptr) {
    LogError("%s", missing_message);
  }
}

// Has to be the last step of a factory: text appended to post_body_ afterwards would not reach the
// body.
void VerifyAssertionRequest::Finish() {
  application_data_->postBody = post_body_;
  UpdatePostFields();
}

std::unique_ptr<VerifyAssertionRequest> VerifyAssertionRequest::FromAccessToken(
    App& app, const char* api_key, const char* provider_id, const char* access_token,
    const char* nonce) {
  std::unique_ptr<VerifyAssertionRequest> request(
      new VerifyAssertionRequest(app, api_key, provider_id));
  request->Append("access_token", access_token, "No access token given");
  // No message is passed, so a null nonce is left out without a log entry.
  request->Append("nonce", nonce);
  request->Finish();
  return request;
}

std::unique_ptr<VerifyAssertionRequest> VerifyAssertionRequest::FromAccessTokenAndOAuthSecret(
    App& app, const char* api_key, const char* provider_id, const char* access_token,
    const char* oauth_secret) {
  std::unique_ptr<VerifyAssertionRequest> request(
      new VerifyAssertionRequest(app, api_key, provider_id));
  request->Append("access_token", access_token, "No access token given");
  request->Append("oauth_token_secret", oauth_secret, "No OAuth secret given");
  request->Finish();
  return request;
}

std::unique_ptr<VerifyAssertionRequest> VerifyAssertionRequest::FromIdToken(App& app,
                                                                            const char* api_key,
                                                                            const char* provider_id,
                                                                            const char* id_token,
                                                                            const char* nonce) {
  std::unique_ptr<VerifyAssertionRequest> request(
      new VerifyAssertionRequest(app, api_key, provider_id));
  request->Append("id_token", id_token, "No id token given");
  request->Append("nonce", nonce);
  request->Finish();
  return request;
}

CreateAuthUriRequest::CreateAuthUriRequest(App& app, const char* api_key, const char* identifier)
    : AuthRequest(app, api_key, true) {
  set_url(V3Url("createAuthUri"));
  if (Given(identifier, "No identifier given.")) application_data_->identifier = identifier;
  application_data_->continueUri = kContinueUri;
  UpdatePostFields();
}

// The ID token is an argument here, not left to SetIdToken, because PerformSignIn looks up an
// account whose token it has just received and whose user is not yet the current one.
GetAccountInfoRequest::GetAccountInfoRequest(App& app, const char* api_key, const char* id_token)
    : AuthRequest(app, api_key, true) {
  set_url(V3Url("getAccountInfo"));
  if (Given(id_token, "No id token given.")) application_data_->idToken = id_token;
  UpdatePostFields();
}

// Generates no body; each factory adds its own fields and then calls UpdatePostFields.
SetAccountInfoRequest::SetAccountInfoRequest(App& app, const char* api_key)
    : AuthRequest(app, api_key, true) {
  set_url(V3Url("setAccountInfo"));
  application_data_->returnSecureToken = true;
}

std::unique_ptr<SetAccountInfoRequest> SetAccountInfoRequest::ForUpdatePassword(
    App& app, const char* api_key, const char* password, const char* language_code) {
  std::unique_ptr<SetAccountInfoRequest> request(new SetAccountInfoRequest(app, api_key));
  if (Given(password, "No password given")) request->application_data_->password = password;
  request->SetLocaleHeader(language_code);
  request->UpdatePostFields();
  return request;
}

// Null and empty differ. With display_name "" and photo_url null, deleteAttribute holds just
// DISPLAY_NAME and the body says nothing about the photo.
std::unique_ptr<SetAccountInfoRequest> SetAccountInfoRequest::ForUpdateProfile(
    App& app, const char* api_key, const char* display_name, const char* photo_url) {
  std::unique_ptr<SetAccountInfoRequest> request(new SetAccountInfoRequest(app, api_key));
  fbs::RequestT& fields = *request->application_data_;
  if (display_name) {
    if (*display_name) {
      fields.displayName = display_name;
    } else {
      fields.deleteAttribute.push_back("DISPLAY_NAME");
    }
  }
  if (photo_url) {
    if (*photo_url) {
      fields.photoUrl = photo_url;
    } else {
      fields.deleteAttribute.push_back("PHOTO_URL");
    }
  }
  request->UpdatePostFields();
  return request;
}

std::unique_ptr<SetAccountInfoRequest> SetAccountInfoRequest::ForUnlink(App& app,
                                                                        const char* api_key,
                                                                        const char* provider_id) {
  std::unique_ptr<SetAccountInfoRequest> request(new SetAccountInfoRequest(app, api_key));
  // The field is a list, sent here with a single entry.
  request->application_data_->deleteProvider.push_back(provider_id ? provider_id : "");
  request->UpdatePostFields();
  return request;
}

// The fields needed beside requestType differ by type, so the factories add them and generate the
// body. request_type must not be null, as it is assigned unchecked; the factories pass literals.
GetOobConfirmationCodeRequest::GetOobConfirmationCodeRequest(App& app, const char* api_key,
                                                             const char* request_type,
                                                             const char* language_code)
    : AuthRequest(app, api_key, true) {
  set_url(V3Url("getOobConfirmationCode"));
  application_data_->requestType = request_type;
  SetLocaleHeader(language_code);
}

// Works without a signed-in user: the e-mail address names the account, so no ID token is needed.
std::unique_ptr<GetOobConfirmationCodeRequest> GetOobConfirmationCodeRequest::ForPasswordReset(
    App& app, const char* api_key, const char* email, const char* language_code) {
  std::unique_ptr<GetOobConfirmationCodeRequest> request(
      new GetOobConfirmationCodeRequest(app, api_key, "PASSWORD_RESET", language_code));
  if (Given(email, "No email token given.")) request->application_data_->email = email;
  request->UpdatePostFields();
  return request;
}

std::unique_ptr<GetOobConfirmationCodeRequest> GetOobConfirmationCodeRequest::ForEmailVerification(
    App& app, const char* api_key, const char* language_code) {
  std::unique_ptr<GetOobConfirmationCodeRequest> request(
      new GetOobConfirmationCodeRequest(app, api_key, "VERIFY_EMAIL", language_code));
  request->UpdatePostFields();
  return request;
}

std::unique_ptr<GetOobConfirmationCodeRequest>
GetOobConfirmationCodeRequest::ForVerifyBeforeUpdateEmail(App& app, const char* api_key,
                                                          const char* new_email,
                                                          const char* language_code) {
  std::unique_ptr<GetOobConfirmationCodeRequest> request(
      new GetOobConfirmationCodeRequest(app, api_key, "VERIFY_AND_CHANGE_EMAIL", language_code));
  // The new address has a field of its own; the account to change is named by the ID token, not by
  // this address.
  if (Given(new_email, "No email token given.")) request->application_data_->newEmail = new_email;
  request->UpdatePostFields();
  return request;
}

// The body names no account until SetIdToken has run.
DeleteAccountRequest::DeleteAccountRequest(App& app, const char* api_key)
    : AuthRequest(app, api_key, true) {
  set_url(V3Url("deleteAccount"));
  UpdatePostFields();
}

SignUpRequest::SignUpRequest(App& app, const char* api_key, const char* email, const char* password)
    : AuthRequest(app, api_key, true) {
  set_url(ServiceBase("QUILLAMORE_IDENTITY_V1_BASE", kIdentityV1Base) +
          "/v1/accounts:signUp?key=" + api_key_);
  if (Given(email, "No email given")) application_data_->email = email;
  if (Given(password, "No password given")) application_data_->password = password;
  application_data_->returnSecureToken = true;
  UpdatePostFields();
}

SecureTokenRequest::SecureTokenRequest(App& app, const char* api_key, const char* refresh_token)
    : AuthRequest(app, api_key, false) {
  set_url(ServiceBase("QUILLAMORE_SECURE_TOKEN_BASE", kSecureTokenBase) +
          "/v1/token?key=" + api_key_);
  application_data_->grantType = "refresh_token";
  if (Given(refresh_token, "No refresh token given")) {
    application_data_->refreshToken = refresh_token;
  }
  UpdatePostFields();
}

}  // namespace auth
}  // namespace firebase
