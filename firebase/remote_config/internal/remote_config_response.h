// The Remote Config service's reply, read through the response schema when the exchange
// completes: its fields, and its entries also as a Variant. Used by one thread at a time.
#pragma once

#include <flatbuffers/flexbuffers.h>

#include <cstdint>
#include <vector>

#include "firebase/log.h"
#include "firebase/rest/transfer_json.h"
#include "firebase/variant.h"
#include "firebase/variant_util.h"
#include "response_generated.h"

extern const char kRemoteConfigResponseSchemaText[];

namespace firebase {
namespace remote_config {
namespace internal {

class RemoteConfigResponse : public rest::ResponseJson<fbs::Response, fbs::ResponseT> {
 public:
  RemoteConfigResponse() : ResponseJson(kRemoteConfigResponseSchemaText) {}

  void MarkCompleted() override {
    ResponseJson::MarkCompleted();
    entries_ = Variant::Null();
    const std::vector<uint8_t>& bytes = application_data()->entries;
    if (bytes.empty()) return;
    if (!VerifyFlexBuffer(bytes.data(), bytes.size())) {
      LogError("Remote Config response entries are not a valid FlexBuffer.");
      return;
    }
    entries_ = FlexbufferToVariant(flexbuffers::GetRoot(bytes.data(), bytes.size()));
  }

  // The entries' FlexBuffer root converted; null when there are none, or when they do not verify
  // as a FlexBuffer.
  const Variant& entries() const { return entries_; }

 private:
  Variant entries_;
};

}  // namespace internal
}  // namespace remote_config
}  // namespace firebase
