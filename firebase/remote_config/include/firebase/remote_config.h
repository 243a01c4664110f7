// Remote Config: per-app parameter values fetched from the Remote Config service, activated on
// request, with in-app defaults and typed getters. All values live in the namespace "firebase".
//
// Threads: every operation may be called from any thread. Getters, defaults and activation take
// the client's mutex briefly; a fetch runs on the client's own worker thread and holds that mutex
// while it takes in the reply, but not while the exchange waits on the network, so no caller
// waits for the service. Fetch and fetch-and-activate futures complete on the worker thread, the
// others on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "firebase/app.h"
#include "firebase/future.h"
#include "firebase/remote_config/config_info.h"
#include "firebase/variant.h"

namespace firebase {
namespace remote_config {

namespace internal {
class RemoteConfigInternal;
}

struct ConfigKeyValue {
  const char* key;
  const char* value;
};

struct ConfigKeyValueVariant {
  const char* key;
  Variant value;
};

// A key's raw value and where it came from, as GetData gives them.
struct RawValue {
  std::string data;
  ValueSource source = kValueSourceStaticValue;
};

// The keys that a real-time config update named.
struct ConfigUpdate {
  std::vector<std::string> updated_keys;
};

// Receives config updates (error 0) or listening failures (any other error number).
using ConfigUpdateListener = std::function<void(ConfigUpdate&&, int error)>;

// The handle of a registered update listener. This client offers no real-time updates: every
// registration it hands out is empty, and removing it does nothing.
class ConfigUpdateListenerRegistration {
 public:
  ConfigUpdateListenerRegistration() = default;
  // Stops the listener (never called for an empty registration).
  void Remove() {}
  bool is_empty() const { return true; }
};

class RemoteConfig {
 public:
  // Future function indices of the last-result getters.
  enum FunctionIndex {
    kFetch = 0,
    kEnsureInitialized = 1,
    kActivate = 2,
    kFetchAndActivate = 3,
    kSetDefaults = 4,
    kSetConfigSettings = 5,
    kFunctionCount = 6,
  };

  // The app's client, created (and its store loaded from "remote_config_data") on first use.
  // Null for a null app or when the client cannot be set up. Deleted with its app, or by the
  // caller; it must not be used after either.
  static RemoteConfig* GetInstance(App* app);

  // Waits for a running fetch, stops the save thread once the last asked-for save is written, and
  // completes fetches that never ran with error 2 ("Remote Config was deleted").
  ~RemoteConfig();
  RemoteConfig(const RemoteConfig&) = delete;
  RemoteConfig& operator=(const RemoteConfig&) = delete;

  App* app() const { return app_; }

  // Completes at once with the fetch information of this process's last fetch.
  Future<ConfigInfo> EnsureInitialized();
  Future<ConfigInfo> EnsureInitializedLastResult();

  // Completes at once: true when fetched values newer than the active ones became active.
  Future<bool> Activate();
  Future<bool> ActivateLastResult();

  // Fetches unless fetched values are younger than `cache_expiration_in_seconds` (0: always)
  // or a fetch is running; such a fetch completes at once with error 0. A fetch that fails
  // completes with error 1 and the message "No Error Message".
  Future<void> Fetch();  // with the minimum fetch interval
  Future<void> Fetch(uint64_t cache_expiration_in_seconds);
  Future<void> FetchLastResult();

  // Fetch with the minimum fetch interval, then Activate; result false when nothing was
  // fetched or activated.
  Future<bool> FetchAndActivate();
  Future<bool> FetchAndActivateLastResult();

  // Replaces all defaults by these pairs (null keys or values skipped, later pairs win) and
  // completes at once. With Variants: blobs give their bytes, null, vectors and maps are
  // skipped, other kinds give their text form.
  Future<void> SetDefaults(const ConfigKeyValue* defaults, size_t count);
  Future<void> SetDefaults(const ConfigKeyValueVariant* defaults, size_t count);
  Future<void> SetDefaultsLastResult();

  // Not stored: every process starts with 30000 ms and 12 hours.
  Future<void> SetConfigSettings(ConfigSettings settings);
  Future<void> SetConfigSettingsLastResult();
  ConfigSettings GetConfigSettings() const;

  // The stored fetch information.
  ConfigInfo GetInfo() const;

  // Typed values of a key: the active value, else the default, else the empty value with
  // source kValueSourceStaticValue. `info`, when given, receives the source and whether the
  // text converted.
  bool GetBoolean(const char* key, ValueInfo* info = nullptr) const;
  int64_t GetLong(const char* key, ValueInfo* info = nullptr) const;
  double GetDouble(const char* key, ValueInfo* info = nullptr) const;
  std::string GetString(const char* key, ValueInfo* info = nullptr) const;
  std::vector<unsigned char> GetData(const char* key, ValueInfo* info = nullptr) const;

  // Keys of the active values and the defaults, sorted, without duplicates.
  std::vector<std::string> GetKeys() const;
  std::vector<std::string> GetKeysByPrefix(const char* prefix) const;
  // Every key's value as its most specific kind: Int64, Double, Bool or String.
  std::map<std::string, Variant> GetAll() const;
  // Every key of GetKeys() with its raw value and source. Like GetAll, read as one picture of the
  // layers: an activation or set-defaults on another thread never lands between two keys.
  std::map<std::string, RawValue> GetAllRaw() const;

  // Real-time updates are not offered: returns an empty registration; the listener never runs.
  ConfigUpdateListenerRegistration AddOnConfigUpdateListener(ConfigUpdateListener listener);

  // Waits until every save signalled so far by every client of the process is written, for at
  // most `limit_milliseconds` in all; false when some were still unwritten then (they go on in
  // the background). For callers that need the stores on disk at a given moment, such as tests
  // and an orderly shutdown.
  static bool WaitForEveryPendingSave(int limit_milliseconds);

 private:
  explicit RemoteConfig(App* app);

  App* app_;
  internal::RemoteConfigInternal* internal_ = nullptr;
};

}  // namespace remote_config
}  // namespace firebase
