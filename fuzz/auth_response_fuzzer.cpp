// Reply bodies of the identity-toolkit and secure-token services, parsed from JSON into the
// response schema's FlatBuffer when the exchange completes. The first byte picks the status (a
// success or an error reply), the rest is the body.
#include <cstdint>

#include "rpc/auth_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  firebase::auth::AuthResponse response;
  response.set_status(data[0] & 1 ? 200 : 400);
  response.ProcessBody(reinterpret_cast<const char*>(data + 1), size - 1);
  response.MarkCompleted();
  response.ResultError();
  response.ExpirationDate(response.application_data()->expiresIn);
  response.ExpirationDate(response.application_data()->expires_in);
  return 0;
}
