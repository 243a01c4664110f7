// The records that the Remote Config client reports to its callers: fetch information, settings
// and where a value came from.
#pragma once

#include <cstdint>

namespace firebase {
namespace remote_config {

enum LastFetchStatus {
  kLastFetchStatusSuccess = 0,
  kLastFetchStatusFailure = 1,
  kLastFetchStatusPending = 2,
};

enum FetchFailureReason {
  kFetchFailureReasonNone = 0,
  kFetchFailureReasonThrottled = 1,
  kFetchFailureReasonError = 2,
};

// What is known about the last fetch. Times are milliseconds since 1970.
struct ConfigInfo {
  int64_t fetch_time = 0;
  int last_fetch_status = kLastFetchStatusSuccess;
  int last_fetch_failure_reason = kFetchFailureReasonNone;
  int64_t throttled_end_time = 0;

  bool operator==(const ConfigInfo& o) const {
    return fetch_time == o.fetch_time && last_fetch_status == o.last_fetch_status &&
           last_fetch_failure_reason == o.last_fetch_failure_reason &&
           throttled_end_time == o.throttled_end_time;
  }
};

// Fetch settings of one client; they are not stored and start at their defaults in every process.
struct ConfigSettings {
  int64_t fetch_timeout_in_milliseconds = 30000;
  int64_t minimum_fetch_interval_in_milliseconds = 43200000;  // 12 hours
};

enum ValueSource {
  kValueSourceStaticValue = 0,   // the key is in neither layer: the getter's empty value
  kValueSourceRemoteValue = 1,   // from the active layer
  kValueSourceDefaultValue = 2,  // from the in-app defaults
};

struct ValueInfo {
  ValueSource source = kValueSourceStaticValue;
  bool conversion_successful = false;
};

}  // namespace remote_config
}  // namespace firebase
