// The replies of the identity-toolkit and secure-token services, read through the response
// schema when the exchange completes. A reply succeeds when its status is 200 and its body is JSON
// of the response form; any field may still be absent.
#pragma once

#include <cstdint>
#include <string>

#include "firebase/auth/auth_error.h"
#include "firebase/rest/transfer_json.h"
#include "response_generated.h"

namespace firebase {
namespace auth {

class AuthResponse : public rest::ResponseJson<fbs::Response, fbs::ResponseT> {
 public:
  AuthResponse();

  // kAuthErrorNone for status 200 with a body that parsed; kAuthErrorFailure for status 200
  // without one (empty, not JSON, cut off); else the mapped server error, or kAuthErrorFailure when
  // the reply carries none (an empty body, a failed transfer).
  AuthError ResultError() const;

  // The server time plus a token lifetime given as decimal seconds in text; an absent, empty or
  // non-numeric lifetime counts as 0.
  int64_t ExpirationDate(const std::string& expires_in) const;
};

// One class per operation, so each exchange names what it reads.
class VerifyPasswordResponse : public AuthResponse {};
class SignUpNewUserResponse : public AuthResponse {};  // also the reply of SignUpRequest
class VerifyCustomTokenResponse : public AuthResponse {};
class VerifyAssertionResponse : public AuthResponse {};
class CreateAuthUriResponse : public AuthResponse {};
class GetAccountInfoResponse : public AuthResponse {};
class SetAccountInfoResponse : public AuthResponse {};
class GetOobConfirmationCodeResponse : public AuthResponse {};
class DeleteAccountResponse : public AuthResponse {};
class SecureTokenResponse : public AuthResponse {};

}  // namespace auth
}  // namespace firebase
