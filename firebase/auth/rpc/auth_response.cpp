#include "rpc/auth_response.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

extern const char kAuthResponseSchemaText[];

namespace firebase {
namespace auth {

AuthResponse::AuthResponse() : ResponseJson(kAuthResponseSchemaText) {}

AuthError AuthResponse::ResultError() const {
  if (status() == 200) return kAuthErrorNone;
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
