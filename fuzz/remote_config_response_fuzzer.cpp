// Reply bodies of the Remote Config service, parsed from JSON into the response schema's
// FlatBuffer when the exchange completes, with the entries read as a Variant.
#include <cstdint>

#include "internal/remote_config_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  firebase::remote_config::internal::RemoteConfigResponse response;
  response.set_status(200);
  response.ProcessBody(reinterpret_cast<const char*>(data), size);
  response.MarkCompleted();
  firebase::VariantToJson(response.entries());
  return 0;
}
