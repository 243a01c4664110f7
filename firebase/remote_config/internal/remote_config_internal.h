// The state behind one RemoteConfig: layers, store, save thread, fetcher, scheduler and futures.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "firebase/app.h"
#include "firebase/cleanup_notifier.h"
#include "firebase/mutex.h"
#include "firebase/reference_counted_future_impl.h"
#include "firebase/remote_config.h"
#include "firebase/safe_reference.h"
#include "firebase/scheduler.h"
#include "internal/config_store.h"
#include "internal/fetcher.h"
#include "internal/layered_configs.h"

namespace firebase {
namespace remote_config {
namespace internal {

constexpr char kNamespace[] = "firebase";
constexpr char kNoErrorMessage[] = "No Error Message";

// Whether values fetched at `fetched_ms` are still fresh at `now_ms` for an expiration of
// `expiration_s` seconds: fetched + expiration × 1000 ≥ now (without overflow; a clock before
// 1970 or before the fetch counts as fresh). A fresh fetch is not repeated.
bool FetchedValuesAreFresh(uint64_t fetched_ms, uint64_t expiration_s, int64_t now_ms);

class RemoteConfigInternal {
 public:
  // Loads the app's store synchronously and starts the save thread.
  explicit RemoteConfigInternal(App* app);
  // See ~RemoteConfig.
  ~RemoteConfigInternal();
  RemoteConfigInternal(const RemoteConfigInternal&) = delete;
  RemoteConfigInternal& operator=(const RemoteConfigInternal&) = delete;

  bool initialized() const { return initialized_; }

  Future<ConfigInfo> EnsureInitialized();
  Future<bool> Activate();
  Future<void> Fetch(uint64_t cache_expiration_in_seconds);
  Future<bool> FetchAndActivate();
  // Replaces the defaults' namespace; nullopt completes without a change.
  Future<void> SetDefaults(std::optional<std::map<std::string, std::string>> defaults);
  Future<void> SetConfigSettings(ConfigSettings settings);
  ConfigSettings GetConfigSettings() const;
  ConfigInfo GetInfo() const;

  // The raw value of a key: active layer first, then defaults. False (source static) when
  // neither has it or the key is null.
  bool LookUp(const char* key, std::string* value, ValueSource* source) const;
  std::vector<std::string> GetKeysByPrefix(const std::string& prefix) const;
  // Every key of the active layer and the defaults with its raw value and source (as LookUp
  // gives them), under one hold of mutex_.
  std::map<std::string, RawValue> GetAllRaw() const;

  FutureBase LastResult(int function_index) { return futures_.LastResult(function_index); }
  // Runs `job` on the fetch thread, in turn with the fetches. For tests, which hold that thread
  // with it.
  void ScheduleOnFetchThread(std::function<void()> job) { scheduler_.Schedule(std::move(job)); }
  bool WaitForPendingSaves(std::chrono::steady_clock::time_point deadline) {
    return saver_->WaitUntilSaved(deadline);
  }

 private:
  // Activation. Takes mutex_ (recursive, so a caller may hold it) and signals the save thread,
  // which takes mutex_ only after letting go of its own lock.
  bool ActivateFetched();
  // The expiration in seconds that the minimum fetch interval gives.
  uint64_t MinimumIntervalSeconds() const;
  // Admission: schedules a fetch, or completes `handle` at once when one is running or the
  // fetched values are younger than the expiration.
  void AdmitFetch(const FutureHandle& handle, uint64_t cache_expiration_in_seconds,
                  bool and_activate);
  // The scheduled fetch, on the scheduler thread.
  void RunFetch(const FutureHandle& handle, bool and_activate);
  // Completes a fetch's future: a fetch-and-activate's with `activated` as its result.
  void CompleteFetch(const FutureHandle& handle, bool and_activate, int error, const char* message,
                     bool activated = false);

  App* app_;
  ConfigFile file_;
  mutable Mutex mutex_{Mutex::kModeRecursive};
  LayeredConfigs layers_;  // guarded by mutex_
  ReferenceCountedFutureImpl futures_{RemoteConfig::kFunctionCount};
  CleanupNotifier notifier_;
  Scheduler scheduler_;
  SafeReference<RemoteConfigInternal> safe_this_{this};
  // Used on the scheduler thread; its reply is recorded with mutex_ held, and other threads read
  // its metadata under mutex_.
  std::unique_ptr<RemoteConfigFetcher> fetcher_;
  std::atomic<int64_t> fetch_timeout_ms_{kDefaultFetchTimeoutMs};
  std::atomic<int64_t> minimum_fetch_interval_ms_{43200000};
  // Written with mutex_ held; read without it so that admission does not wait for a fetch.
  std::atomic<bool> fetch_in_progress_{false};
  // Fetch futures scheduled but not yet completed; guarded by mutex_.
  std::vector<std::pair<FutureHandle, bool>> pending_fetches_;
  std::unique_ptr<ConfigSaver> saver_;
  bool initialized_ = false;
};

}  // namespace internal
}  // namespace remote_config
}  // namespace firebase
