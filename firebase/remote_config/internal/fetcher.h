// One exchange with the Remote Config service: the request describing this client, and the
// response whose entries become the fetched layer of one namespace. Used on the client's
// scheduler thread, one fetch at a time; not thread-safe itself. A fetch is two steps, so that
// the client's mutex guards the reply's evaluation but is not held while the exchange waits on
// the network.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "firebase/app.h"
#include "firebase/variant.h"
#include "internal/layered_configs.h"

namespace firebase {
namespace remote_config {
namespace internal {

class RemoteConfigRequest;
class RemoteConfigResponse;

// The time-out a fetch really uses for a configured one: the configured value, except that zero
// or below gives the default of 30000 ms and values above kMaxFetchTimeoutMs (the largest a
// 32-bit `long` holds, as libcurl takes it on Windows) give kMaxFetchTimeoutMs. A transfer
// therefore never waits without a limit.
constexpr int64_t kDefaultFetchTimeoutMs = 30000;
constexpr int64_t kMaxFetchTimeoutMs = 2147483647;
int64_t EffectiveFetchTimeoutMs(int64_t configured_ms);

// The 11-character instance identifier made from a GUID's 16 bytes (URL-safe base64 of 8 bytes
// folded from them).
std::string InstanceIdFromGuid(const uint8_t guid[16]);
// A new identifier from a new GUID of the operating system.
std::string NewInstanceId();

// The service's URL up to the project part: QUILLAMORE_REMOTE_CONFIG_BASE (read on every call)
// or the real service's host, then "/v1/projects".
std::string RemoteConfigProjectsUrl();

class RemoteConfigFetcher {
 public:
  // Copies what it needs of `options`, and `configs` as its own starting copy. Takes a reference
  // on the curl worker for its lifetime.
  RemoteConfigFetcher(const AppOptions& options, const LayeredConfigs& configs,
                      std::string name_space);
  ~RemoteConfigFetcher();
  RemoteConfigFetcher(const RemoteConfigFetcher&) = delete;
  RemoteConfigFetcher& operator=(const RemoteConfigFetcher&) = delete;

  // Builds the request (new instance identifiers, the locale and time zone as they are now),
  // performs it and returns the reply. `timeout_ms` is the configured fetch time-out (see
  // EffectiveFetchTimeoutMs). Touches the request alone: fetched() and metadata() stay as they
  // are, so it may run while other threads read them under the client's mutex.
  std::unique_ptr<RemoteConfigResponse> Exchange(int64_t timeout_ms);
  // Records the reply's outcome in fetched() and metadata(); never fails otherwise.
  void RecordResponse(const RemoteConfigResponse& response);

  const NamespacedConfigData& fetched() const { return configs_.fetched; }
  const RemoteConfigMetadata& metadata() const { return configs_.metadata; }

 private:
  void RecordFailure(int64_t now, int status);

  std::string package_name_;
  std::string app_id_;
  std::string project_id_;
  std::string api_key_;
  std::string namespace_;
  LayeredConfigs configs_;
  std::unique_ptr<RemoteConfigRequest> request_;
};

}  // namespace internal
}  // namespace remote_config
}  // namespace firebase
