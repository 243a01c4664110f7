/*
 * Turns the raw tokens and passwords a caller passes into credentials, and later turns those
 * credentials into sign-in requests. A factory checks its pointers, builds the kind that fits the
 * provider and wraps it in a Credential through a shared pointer. When the credential is used,
 * MakeVerifyAssertionRequest on that kind picks the request form its stored texts allow, or gives
 * null where no such request exists. The kinds change nothing after construction, so copies of a
 * Credential can share one.
 */
#include "firebase/auth/credential.h"

#include "firebase/log.h"
#include "rpc/requests.h"

namespace firebase {
namespace auth {
namespace {

// A missing factory argument comes from the caller, which may be the Dart side: it gives an
// invalid credential and an error line, never an ended process.
Credential Refused(const char* condition) {
  // Only the text of the failed condition is logged, never the argument values, which may be
  // passwords or tokens.
  LogError("Cannot build a credential: %s is required.", condition);
  return Credential();
}

// The result points into `text`, so it holds only while that string lives unchanged. Here it is
// applied to members, never to a temporary.
const char* NullIfEmpty(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

class AccessTokenCredential : public AuthCredential {
 public:
  AccessTokenCredential(const char* provider, std::string token)
      : provider_(provider), token_(std::move(token)) {}
  std::string provider() const override { return provider_; }
  std::unique_ptr<VerifyAssertionRequest> MakeVerifyAssertionRequest(
      App& app, const char* api_key) const override {
    return VerifyAssertionRequest::FromAccessToken(app, api_key, provider_, token_.c_str(),
                                                   nullptr);
  }

 private:
  // Kept as a bare pointer, not a copy: whatever is passed must outlive the credential. Both
  // factories using this class pass constants with static lifetime.
  const char* provider_;
  std::string token_;
};

class GoogleAuthCredential : public AuthCredential {
 public:
  GoogleAuthCredential(std::string id_token, std::string access_token)
      : id_token_(std::move(id_token)), access_token_(std::move(access_token)) {}
  std::string provider() const override { return kGoogleProviderId; }
  std::unique_ptr<VerifyAssertionRequest> MakeVerifyAssertionRequest(
      App& app, const char* api_key) const override {
    // The factory fills at most one of the two tokens, so this test finds the one that was kept.
    if (!id_token_.empty()) {
      return VerifyAssertionRequest::FromIdToken(app, api_key, kGoogleProviderId, id_token_.c_str(),
                                                 nullptr);
    }
    return VerifyAssertionRequest::FromAccessToken(app, api_key, kGoogleProviderId,
                                                   access_token_.c_str(), nullptr);
  }

 private:
  std::string id_token_, access_token_;
};

class TwitterAuthCredential : public AuthCredential {
 public:
  TwitterAuthCredential(std::string token, std::string secret)
      : token_(std::move(token)), secret_(std::move(secret)) {}
  std::string provider() const override { return kTwitterProviderId; }
  std::unique_ptr<VerifyAssertionRequest> MakeVerifyAssertionRequest(
      App& app, const char* api_key) const override {
    // This form needs both texts, which is why the factory refuses when either pointer is null.
    return VerifyAssertionRequest::FromAccessTokenAndOAuthSecret(app, api_key, kTwitterProviderId,
                                                                 token_.c_str(), secret_.c_str());
  }

 private:
  std::string token_, secret_;
};

class OAuthCredential : public AuthCredential {
 public:
  OAuthCredential(std::string provider_id, std::string id_token, std::string nonce,
                  std::string access_token)
      : provider_id_(std::move(provider_id)),
        id_token_(std::move(id_token)),
        nonce_(std::move(nonce)),
        access_token_(std::move(access_token)) {}
  std::string provider() const override { return provider_id_; }
  std::unique_ptr<VerifyAssertionRequest> MakeVerifyAssertionRequest(
      App& app, const char* api_key) const override {
    if (!id_token_.empty()) {
      // An absent nonce is stored as an empty string and goes to the request as null. The overload
      // without a nonce stores "", so its requests get null here.
      return VerifyAssertionRequest::FromIdToken(app, api_key, provider_id_.c_str(),
                                                 id_token_.c_str(), NullIfEmpty(nonce_));
    }
    return VerifyAssertionRequest::FromAccessToken(app, api_key, provider_id_.c_str(),
                                                   access_token_.c_str(), NullIfEmpty(nonce_));
  }

 private:
  std::string provider_id_, id_token_, nonce_, access_token_;
};

class PhoneAuthCredential : public AuthCredential {
 public:
  std::string provider() const override { return kPhoneProviderId; }
  std::unique_ptr<VerifyAssertionRequest> MakeVerifyAssertionRequest(App&,
                                                                     const char*) const override {
    // There is no request to build, though the credential itself counts as valid; code calling
    // this through the base class must expect null.
    return nullptr;
  }
};

}  // namespace

std::unique_ptr<VerifyAssertionRequest> EmailAuthCredential::MakeVerifyAssertionRequest(
    App&, const char*) const {
  // Null here as for the phone kind, so a null request alone does not tell the two apart;
  // provider() does.
  return nullptr;
}

Credential EmailAuthProvider::GetCredential(const char* email, const char* password) {
  // Only null is refused. An empty e-mail or password passes and yields a valid credential.
  if (!email || !password) return Refused("email && password");
  return Credential(std::make_shared<EmailAuthCredential>(email, password));
}

Credential FacebookAuthProvider::GetCredential(const char* access_token) {
  if (!access_token) return Refused("access_token");
  return Credential(std::make_shared<AccessTokenCredential>(kFacebookProviderId, access_token));
}

Credential GitHubAuthProvider::GetCredential(const char* token) {
  if (!token) return Refused("token");
  return Credential(std::make_shared<AccessTokenCredential>(kGitHubProviderId, token));
}

Credential GoogleAuthProvider::GetCredential(const char* id_token, const char* access_token) {
  // The null test must come first, since the second reads through the pointer. With "A" and "B"
  // only "A" is kept; with "" and "B" the access token "B" is kept.
  if (id_token && *id_token)
    return Credential(std::make_shared<GoogleAuthCredential>(id_token, ""));
  // Null becomes "" because a std::string cannot be built from a null pointer. With both arguments
  // null the result is still a valid credential, holding two empty tokens.
  return Credential(std::make_shared<GoogleAuthCredential>("", access_token ? access_token : ""));
}

Credential TwitterAuthProvider::GetCredential(const char* token, const char* secret) {
  if (!token || !secret) return Refused("token && secret");
  return Credential(std::make_shared<TwitterAuthCredential>(token, secret));
}

Credential OAuthProvider::GetCredentialWithNonce(const char* provider_id, const char* id_token,
                                                 const char* raw_nonce) {
  if (!provider_id || !id_token || !raw_nonce) {
    return Refused("provider_id && id_token && raw_nonce");
  }
  // No access token is stored, so a request from this credential has only the ID token to carry.
  return Credential(std::make_shared<OAuthCredential>(provider_id, id_token, raw_nonce, ""));
}

Credential OAuthProvider::GetCredential(const char* provider_id, const char* id_token,
                                        const char* raw_nonce, const char* access_token) {
  if (!provider_id || !id_token || !raw_nonce) {
    return Refused("provider_id && id_token && raw_nonce");
  }
  // The access token is the one optional argument: null is stored as "". The ID token may be empty
  // but not null, and an empty one makes the request use the access token.
  return Credential(std::make_shared<OAuthCredential>(provider_id, id_token, raw_nonce,
                                                      access_token ? access_token : ""));
}

// The third argument is an access token here but a nonce in GetCredentialWithNonce. Both are plain
// strings, so the compiler will not notice a mix-up.
Credential OAuthProvider::GetCredential(const char* provider_id, const char* id_token,
                                        const char* access_token) {
  if (!provider_id || !id_token || !access_token) {
    return Refused("provider_id && id_token && access_token");
  }
  return Credential(std::make_shared<OAuthCredential>(provider_id, id_token, "", access_token));
}

Credential PhoneAuthProvider::GetCredential(const char* verification_id,
                                            const char* verification_code) {
  if (!verification_id || !verification_code) {
    return Refused("verification_id && verification_code");
  }
  // The two arguments are checked but not stored, as this kind has no fields.
  return Credential(std::make_shared<PhoneAuthCredential>());
}

}  // namespace auth
}  // namespace firebase
