#include "internal/fetcher.h"

#include <objbase.h>

#include <cstdlib>
#include <cstring>

#include "firebase/base64.h"
#include "firebase/locale.h"
#include "firebase/log.h"
#include "firebase/rest/transfer_json.h"
#include "firebase/rest/transport.h"
#include "internal/clock.h"
#include "internal/remote_config_response.h"
#include "request_generated.h"

extern const char kRemoteConfigRequestSchemaText[];

namespace firebase {
namespace remote_config {
namespace internal {

class RemoteConfigRequest : public rest::RequestJson<fbs::Request, fbs::RequestT> {
 public:
  RemoteConfigRequest() : RequestJson(kRemoteConfigRequestSchemaText) {
    add_header("x-firebase-client", App::GetUserAgent());
  }
};

namespace {

constexpr char kDefaultServiceBase[] = "https://firebaseremoteconfig.googleapis.com";
constexpr char kPlatformVersion[] = "2";
constexpr char kSdkVersion[] = "10300";

// The text of an entry's value; false for a value that has no text form (null, list, map, blob).
bool entryText(const Variant& value, std::string* text) {
  // Fetched values are kept as text, so numbers and booleans are converted here rather than
  // refused.
  if (value.is_string() || value.is_int64() || value.is_double() || value.is_bool()) {
    *text = value.AsString();
    return true;
  }
  return false;
}

}  // namespace

// Zero and negative settings mean the default, and anything above the maximum is cut to it, so the
// request always gets a bounded time-out.
int64_t EffectiveFetchTimeoutMs(int64_t configured_ms) {
  if (configured_ms <= 0) return kDefaultFetchTimeoutMs;
  return configured_ms > kMaxFetchTimeoutMs ? kMaxFetchTimeoutMs : configured_ms;
}

// Folds 16 bytes into 8 by XOR of the two halves, then encodes them. The first byte keeps only its
// low four bits under a fixed high nibble of 7: guid[0] = 0x12 and guid[8] = 0x34 give 0x26, then
// 0x06, then 0x76. The encoded text therefore begins with c, d, e or f.
std::string InstanceIdFromGuid(const uint8_t guid[16]) {
  std::string bytes(8, '\0');
  bytes[0] = static_cast<char>((((guid[8] ^ guid[0]) & 0x0F) | 0x70));
  for (int i = 1; i < 8; ++i) bytes[i] = static_cast<char>(guid[i] ^ guid[i + 8]);
  return Base64EncodeUrlSafe(bytes);
}

std::string NewInstanceId() {
  GUID guid = {};
  ::CoCreateGuid(&guid);
  uint8_t bytes[16];
  static_assert(sizeof(guid) == sizeof(bytes), "a GUID is 16 bytes");
  // Copies the GUID in its memory layout; byte order does not matter, as the result only has to be
  // distinct.
  std::memcpy(bytes, &guid, sizeof(bytes));
  return InstanceIdFromGuid(bytes);
}

std::string RemoteConfigProjectsUrl() {
  // A non-empty environment variable replaces the service base; an unset or empty one leaves the
  // default.
  const char* base = std::getenv("QUILLAMORE_REMOTE_CONFIG_BASE");
  return std::string(base != nullptr && *base != '\0' ? base : kDefaultServiceBase) +
         "/v1/projects";
}

RemoteConfigFetcher::RemoteConfigFetcher(const AppOptions& options, const LayeredConfigs& configs,
                                         std::string name_space)
    : package_name_(options.package_name),
      app_id_(options.app_id),
      project_id_(options.project_id),
      api_key_(options.api_key),
      namespace_(std::move(name_space)),
      configs_(configs),
      request_(std::make_unique<RemoteConfigRequest>()) {
  rest::InitTransportCurl();
}

RemoteConfigFetcher::~RemoteConfigFetcher() {
  // Members are normally destroyed after this body, so the request is released by hand to go
  // before the transport clean-up that pairs with the constructor's initialisation.
  request_.reset();
  rest::CleanupTransportCurl();
}

// Leaves the fetched values and their timestamp alone, so earlier values stay usable and a failure
// does not make them look fresh. The throttle end is set to now, which imposes no further wait.
// The status can be 200 when the body was at fault.
void RemoteConfigFetcher::RecordFailure(int64_t now, int status) {
  configs_.metadata.info.fetch_time = now;
  configs_.metadata.info.last_fetch_status = kLastFetchStatusFailure;
  configs_.metadata.info.last_fetch_failure_reason = kFetchFailureReasonError;
  configs_.metadata.info.throttled_end_time = now;
  LogError("fetching failure: http code %d", status);
}

std::unique_ptr<RemoteConfigResponse> RemoteConfigFetcher::Exchange(int64_t timeout_ms) {
  std::string instance_id = NewInstanceId();
  std::string instance_id_token = NewInstanceId();

  request_->set_url(RemoteConfigProjectsUrl() + "/" + project_id_ + "/namespaces/" + namespace_ +
                    ":fetch?key=" + api_key_);
  request_->set_method("POST");
  request_->add_header("Content-Type", "application/json");
  request_->add_header("Accept", "application/json");
  request_->set_timeout_ms(EffectiveFetchTimeoutMs(timeout_ms));

  fbs::RequestT* fields = request_->application_data();
  fields->appInstanceId = instance_id;
  fields->appInstanceIdToken = instance_id_token;
  fields->appId = app_id_;
  fields->languageCode = GetLocale();
  fields->platformVersion = kPlatformVersion;
  fields->timeZone = GetTimezone();
  fields->packageName = package_name_;
  fields->sdkVersion = kSdkVersion;
  request_->UpdatePostFields();

  auto response = std::make_unique<RemoteConfigResponse>();
  rest::CreateTransport()->Perform(*request_, *response);
  return response;
}

void RemoteConfigFetcher::RecordResponse(const RemoteConfigResponse& response) {
  int64_t now = NowMs();
  if (response.status() != 200 || response.GetBody().empty()) {
    RecordFailure(now, response.status());
    return;
  }
  if (!response.body_parsed()) {
    // A proxy's page or a cut-off body is no answer from the service: counted as a success, it
    // would hold the next fetch back for the whole minimum interval.
    LogError("Remote Config response is not JSON of the expected form; the fetch fails.");
    RecordFailure(now, response.status());
    return;
  }
  LogDebug("Parsing config response...");
  NamespaceKeyValueMap config = configs_.fetched.config;
  const std::string& state = response.application_data()->state;
  if (state == "NO_CHANGE") {
    LogDebug("No change");
  } else if (state == "UPDATE") {
    const Variant& entries = response.entries();
    if (!entries.is_null() && !entries.is_map()) {
      LogError("Remote Config response entries are not a map; the fetch fails.");
      RecordFailure(now, response.status());
      return;
    }
    std::map<std::string, std::string> values;
    if (entries.is_map()) {
      for (const auto& [key, value] : entries.map()) {
        std::string text;
        if (!key.is_string() || !entryText(value, &text)) {
          LogError("Remote Config response entry %s has no text value; the fetch fails.",
                   key.AsString().c_str());
          RecordFailure(now, response.status());
          return;
        }
        values[key.AsString()] = text;
      }
    }
    for (const auto& [key, value] : values) {
      LogDebug("Update: ns=%s kv=(%s, %s)", namespace_.c_str(), key.c_str(), value.c_str());
    }
    config[namespace_] = std::move(values);
  } else if (state == "NO_TEMPLATE") {
    LogDebug("NotAuthorized: ns=%s", namespace_.c_str());
    config.erase(namespace_);
  } else if (state == "EMPTY_CONFIG") {
    LogDebug("EmptyConfig: ns=%s", namespace_.c_str());
    config[namespace_].clear();
  }
  configs_.fetched.config = std::move(config);
  configs_.fetched.timestamp = static_cast<uint64_t>(now);
  configs_.metadata.info.fetch_time = now;
  configs_.metadata.info.last_fetch_status = kLastFetchStatusSuccess;
}

}  // namespace internal
}  // namespace remote_config
}  // namespace firebase
