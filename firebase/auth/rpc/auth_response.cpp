#include "rpc/auth_response.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "firebase/log.h"

extern const char kAuthResponseSchemaText[];

namespace firebase {
namespace auth {

AuthResponse::AuthResponse() : ResponseJson(kAuthResponseSchemaText) {}

AuthError AuthResponse::ResultError() const {
  if (status() == 200) {
    if (body_parsed()) return kAuthErrorNone;
    // The services always answer JSON; a proxy's or captive portal's page is no answer from them,
    // and taking it for success would report a change (a new password, a deleted account) that
    // never happened.
    LogError(
        "The identity service's 200 reply is not JSON of the response form; the operation "
        "fails.");
    return kAuthErrorFailure;
  }
  const fbs::ErrorT* error = application_data()->error.get();
  if (error == nullptr) return kAuthErrorFailure;
  std::string reason;
  if (!error->errors.empty() && error->errors.front()) reason = error->errors.front()->reason;
  return MapServerError(error->message, reason);
}

int64_t AuthResponse::ExpirationDate(const std::string& expires_in) const {
  errno = 0;
  char* end = nullptr;
  long long seconds = std::strtoll(expires_in.c_str(), &end, 10);
  if (expires_in.empty() || *end != '\0' || errno == ERANGE || seconds < 0) seconds = 0;
  // A lifetime too large to add is as good as never expiring.
  if (seconds > INT64_MAX - server_timestamp()) return INT64_MAX;
  return server_timestamp() + seconds;
}

}  // namespace auth
}  // namespace firebase
