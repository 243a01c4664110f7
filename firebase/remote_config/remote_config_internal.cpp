/*
 * Holds the layers of values (fetched, active and defaults) with their metadata, and moves data
 * between them under mutex_. A fetch is admitted by AdmitFetch, run by RunFetch on the scheduler's
 * thread and stored in the fetched layer; activation copies that layer to the active one. Lookups
 * read the active layer first, then the defaults, and never the fetched one. Activation and new
 * defaults signal the saver, which takes its own copy of the layers. Futures of fetches are
 * completed outside mutex_.
 */
#include "internal/remote_config_internal.h"

#include <algorithm>
#include <set>

#include "firebase/log.h"
#include "internal/clock.h"
#include "internal/remote_config_response.h"

namespace firebase {
namespace remote_config {
namespace internal {
// Tells whether the fetched values are still young enough to make a new fetch unnecessary. A clock
// that reads below zero counts as fresh.
bool FetchedValuesAreFresh(uint64_t fetched_ms, uint64_t expiration_s, int64_t now_ms) {
  if (now_ms < 0) return true;
  uint64_t now = static_cast<uint64_t>(now_ms);
  // Covers a fetch time at or ahead of the clock, which would make the unsigned subtraction below
  // wrap round.
  if (fetched_ms >= now) return true;
  // The age is rounded up to whole seconds. With an expiration of 1 s, an age of 1000 ms gives
  // 1999 / 1000 = 1 and is fresh, while 1001 ms gives 2 and is not.
  return expiration_s >= (now - fetched_ms + 999) / 1000;
}

RemoteConfigInternal::RemoteConfigInternal(App* app)
    : app_(app), file_(ConfigFile::PathForApp(app->options().package_name, app->name())) {
  fetcher_ = std::make_unique<RemoteConfigFetcher>(app->options(), LayeredConfigs(), kNamespace);
  layers_ = file_.Load();
  // The callback returns a copy made under mutex_, so the saver never works on layers that are
  // being changed.
  saver_ = std::make_unique<ConfigSaver>(&file_, [this] {
    MutexLock lock(mutex_);
    return layers_;
  });
  initialized_ = true;
}

RemoteConfigInternal::~RemoteConfigInternal() {
  // A scheduled task locks this reference while it runs and finds null once it is cleared, so no
  // fetch uses the members torn down below.
  safe_this_.ClearReference();  // waits for a running fetch, whose activation is then saved
  saver_->Stop();
  fetcher_.reset();
  scheduler_.CancelAllAndShutdownWorkerThread();
  std::vector<std::pair<FutureHandle, bool>> never_run;
  {
    MutexLock lock(mutex_);
    // Swapped out under the mutex and completed after it is released. These fetches were admitted
    // but never ran; without this their futures would stay pending for good.
    never_run.swap(pending_fetches_);
  }
  for (const auto& [handle, and_activate] : never_run) {
    CompleteFetch(handle, and_activate, kFetchFailureReasonError, "Remote Config was deleted");
  }
  notifier_.CleanupAll();
}

Future<ConfigInfo> RemoteConfigInternal::EnsureInitialized() {
  FutureHandle handle = futures_.AllocTyped<ConfigInfo>(RemoteConfig::kEnsureInitialized);
  ConfigInfo info;
  {
    MutexLock lock(mutex_);
    // Copied first, so that the mutex is free again when the future completes.
    info = fetcher_->metadata().info;
  }
  futures_.CompleteWithResult(handle, 0, kNoErrorMessage, info);
  return Future<ConfigInfo>(&futures_, handle);
}

// Makes the fetched layer the active one if it is newer, and tells whether it did. RunFetch calls
// this with mutex_ held, so the lock below depends on the mutex being recursive.
bool RemoteConfigInternal::ActivateFetched() {
  {
    MutexLock lock(mutex_);
    // Equal timestamps mean there is nothing new: a second call straight after a successful one
    // returns false, as does a call when both are still 0.
    if (layers_.active.timestamp >= layers_.fetched.timestamp) return false;
    layers_.active = layers_.fetched;
  }
  saver_->Signal();
  return true;
}

Future<bool> RemoteConfigInternal::Activate() {
  FutureHandle handle = futures_.AllocTyped<bool>(RemoteConfig::kActivate);
  futures_.CompleteWithResult(handle, 0, kNoErrorMessage, ActivateFetched());
  return Future<bool>(&futures_, handle);
}

uint64_t RemoteConfigInternal::MinimumIntervalSeconds() const {
  int64_t interval = minimum_fetch_interval_ms_.load();
  return interval > 0 ? static_cast<uint64_t>(interval / 1000) : 0;
}

Future<void> RemoteConfigInternal::Fetch(uint64_t cache_expiration_in_seconds) {
  FutureHandle handle = futures_.Alloc(RemoteConfig::kFetch);
  AdmitFetch(handle, cache_expiration_in_seconds, false);
  return Future<void>(&futures_, handle);
}

Future<bool> RemoteConfigInternal::FetchAndActivate() {
  FutureHandle handle = futures_.AllocTyped<bool>(RemoteConfig::kFetchAndActivate);
  AdmitFetch(handle, MinimumIntervalSeconds(), true);
  return Future<bool>(&futures_, handle);
}

// Starts a fetch unless one is running or the fetched values are fresh enough; in those two cases
// the future completes at once with error 0. An expiration of 0 rules out freshness.
void RemoteConfigInternal::AdmitFetch(const FutureHandle& handle,
                                      uint64_t cache_expiration_in_seconds, bool and_activate) {
  bool admitted = false;
  if (!fetch_in_progress_.load()) {
    MutexLock lock(mutex_);
    bool fresh =
        cache_expiration_in_seconds != 0 &&
        FetchedValuesAreFresh(layers_.fetched.timestamp, cache_expiration_in_seconds, NowMs());
    // The load above only saves taking the mutex; this exchange decides, so of several callers
    // just one is admitted.
    if (!fresh && !fetch_in_progress_.exchange(true)) {
      admitted = true;
      // Recorded so that the destructor can complete the future if the task never runs.
      pending_fetches_.emplace_back(handle, and_activate);
      // The task holds this reference, not a bare pointer, since the client may be deleted before
      // the task's turn comes.
      SafeReference<RemoteConfigInternal> reference = safe_this_;
      scheduler_.Schedule([reference, handle, and_activate] {
        SafeReferenceLock lock(reference);
        RemoteConfigInternal* self = lock.GetReference();
        if (self != nullptr) self->RunFetch(handle, and_activate);
      });
    }
  }
  if (!admitted) CompleteFetch(handle, and_activate, 0, kNoErrorMessage);
}

void RemoteConfigInternal::RunFetch(const FutureHandle& handle, bool and_activate) {
  // The exchange runs without the mutex: getters, defaults, activation, the fetch information
  // and the save thread answer meanwhile from the layers as they stand, which the fetch changes
  // only below. fetch_in_progress_ keeps any other fetch from starting in the meantime.
  std::unique_ptr<RemoteConfigResponse> response = fetcher_->Exchange(fetch_timeout_ms_.load());
  int error = 0;
  bool activated = false;
  {
    MutexLock lock(mutex_);
    fetcher_->RecordResponse(*response);
    layers_.fetched = fetcher_->fetched();
    // Copied member by member, which leaves the settings in layers_.metadata untouched.
    layers_.metadata.info = fetcher_->metadata().info;
    layers_.metadata.digest_by_namespace = fetcher_->metadata().digest_by_namespace;
    // Cleared under the same lock that stored the new layer, so the next caller to be admitted
    // checks freshness against the new timestamp.
    fetch_in_progress_ = false;
    // Taken off the list before completion, so that the destructor does not complete the same
    // handle again.
    pending_fetches_.erase(
        std::remove_if(pending_fetches_.begin(), pending_fetches_.end(),
                       [&](const auto& entry) { return entry.first.id() == handle.id(); }),
        pending_fetches_.end());
    activated = and_activate && ActivateFetched();
    error = layers_.metadata.info.last_fetch_status != kLastFetchStatusSuccess ? 1 : 0;
  }
  // Completed without the mutex, so that a reply sent from the completion never holds it.
  CompleteFetch(handle, and_activate, error, kNoErrorMessage, activated);
}

void RemoteConfigInternal::CompleteFetch(const FutureHandle& handle, bool and_activate, int error,
                                         const char* message, bool activated) {
  // The completion has to match how the handle was allocated: FetchAndActivate's carries a bool,
  // Fetch's has no result.
  if (and_activate) {
    futures_.CompleteWithResult(handle, error, message, activated);
  } else {
    futures_.Complete(handle, error, message);
  }
}

Future<void> RemoteConfigInternal::SetDefaults(
    std::optional<std::map<std::string, std::string>> defaults) {
  FutureHandle handle = futures_.Alloc(RemoteConfig::kSetDefaults);
  // Without a value the defaults stay as they are and nothing is saved. With one, the whole map is
  // replaced, so keys missing from the new map are gone.
  if (defaults) {
    {
      MutexLock lock(mutex_);
      layers_.defaults.config[kNamespace] = std::move(*defaults);
    }
    saver_->Signal();
  }
  futures_.Complete(handle, 0, kNoErrorMessage);
  return Future<void>(&futures_, handle);
}

Future<void> RemoteConfigInternal::SetConfigSettings(ConfigSettings settings) {
  FutureHandle handle = futures_.Alloc(RemoteConfig::kSetConfigSettings);
  // Kept outside layers_, so the saver's copy does not contain them. RunFetch reads the timeout
  // when its exchange starts, so a change also reaches a fetch that is still waiting to run.
  fetch_timeout_ms_ = settings.fetch_timeout_in_milliseconds;
  minimum_fetch_interval_ms_ = settings.minimum_fetch_interval_in_milliseconds;
  futures_.Complete(handle, 0, kNoErrorMessage);
  return Future<void>(&futures_, handle);
}

ConfigSettings RemoteConfigInternal::GetConfigSettings() const {
  ConfigSettings settings;
  settings.fetch_timeout_in_milliseconds = fetch_timeout_ms_.load();
  settings.minimum_fetch_interval_in_milliseconds = minimum_fetch_interval_ms_.load();
  return settings;
}

ConfigInfo RemoteConfigInternal::GetInfo() const {
  MutexLock lock(mutex_);
  return layers_.metadata.info;
}

// Looks in the active layer, then in the defaults. *source is set on every path, but *value only
// when the key is found.
bool RemoteConfigInternal::LookUp(const char* key, std::string* value, ValueSource* source) const {
  *source = kValueSourceStaticValue;
  if (key == nullptr) return false;
  MutexLock lock(mutex_);
  for (const auto& [layer, layer_source] :
       {std::make_pair(&layers_.active, kValueSourceRemoteValue),
        std::make_pair(&layers_.defaults, kValueSourceDefaultValue)}) {
    auto name_space = layer->config.find(kNamespace);
    if (name_space == layer->config.end()) continue;
    auto entry = name_space->second.find(key);
    if (entry == name_space->second.end()) continue;
    *value = entry->second;
    *source = layer_source;
    return true;
  }
  return false;
}

std::vector<std::string> RemoteConfigInternal::GetKeysByPrefix(const std::string& prefix) const {
  // A set, because a key may be in both layers; the result has it once, in sorted order.
  std::set<std::string> keys;
  MutexLock lock(mutex_);
  for (const NamespacedConfigData* layer : {&layers_.active, &layers_.defaults}) {
    auto name_space = layer->config.find(kNamespace);
    if (name_space == layer->config.end()) continue;
    // Keys are sorted, so those with the prefix stand together. For "ab" among "aa", "ab", "abc"
    // and "b", the loop starts at "ab" and stops at "b".
    for (auto it = name_space->second.lower_bound(prefix);
         it != name_space->second.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
      keys.insert(it->first);
    }
  }
  return std::vector<std::string>(keys.begin(), keys.end());
}

std::map<std::string, RawValue> RemoteConfigInternal::GetAllRaw() const {
  std::map<std::string, RawValue> all;
  MutexLock lock(mutex_);
  // Defaults first, so that the active layer's values replace theirs.
  for (const auto& [layer, source] : {std::make_pair(&layers_.defaults, kValueSourceDefaultValue),
                                      std::make_pair(&layers_.active, kValueSourceRemoteValue)}) {
    auto name_space = layer->config.find(kNamespace);
    if (name_space == layer->config.end()) continue;
    // A key with default "1" and active value "2" ends up as "2" with the remote source.
    for (const auto& [key, value] : name_space->second) all[key] = RawValue{value, source};
  }
  return all;
}

}  // namespace internal
}  // namespace remote_config
}  // namespace firebase
