/*
 * Keeps one RemoteConfig client for an App in a shared map and passes its public calls on to the
 * client's internal_ object, which holds the values and does the work. GetInstance finds or builds
 * the client and enters it in the map under instancesMutex(); the destructor takes it out again.
 * Calls that fetch, activate or change settings return the Future that internal_ makes. The typed
 * getters fetch stored text through LookUp and parse it here, reporting where it came from and
 * whether it converted through an optional ValueInfo.
 */
#include "firebase/remote_config.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>

#include "firebase/cleanup_notifier.h"
#include "firebase/log.h"
#include "internal/remote_config_internal.h"

namespace firebase {
namespace remote_config {
namespace {

// App -> its client; guarded by instancesMutex().
std::map<App*, RemoteConfig*>& instances() {
  // Allocated once and never deleted, so that a client deleted late in the program's exit still
  // finds a live map.
  static auto* map = new std::map<App*, RemoteConfig*>();
  return *map;
}

// Recursive, so a thread that already holds it can lock it again. Like the map it is never
// destroyed.
Mutex& instancesMutex() {
  static auto* mutex = new Mutex(Mutex::kModeRecursive);
  return *mutex;
}

constexpr const char* kTrueWords[] = {"1", "true", "t", "yes", "y", "on"};
constexpr const char* kFalseWords[] = {"0", "false", "f", "no", "n", "off"};

// Compares whole words in exact case, so "TRUE" is in neither list. The parameter is a reference
// to an array of exactly six words: a list that grows needs this size, and the other list, changed
// with it.
bool isOneOf(const std::string& text, const char* const (&words)[6]) {
  for (const char* word : words) {
    if (text == word) return true;
  }
  return false;
}

// Text that is a whole base-10 integer (no leading white space, nothing after it).
bool parseLong(const std::string& text, int64_t* value) {
  // strtoll and the stream would both skip leading white space, so it is refused here. The cast
  // matters because isspace is undefined for a negative char, which a byte above 127 can be.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  // Called only to learn where the number ends; "12x" stops at the x and is refused below. The
  // result is dropped because strtoll clamps a number that is out of range, whereas the stream
  // fails on it: "9223372036854775808" is one too large and returns false.
  std::strtoll(text.c_str(), &end, 10);
  // Measured against size(), so text with a zero byte in the middle is refused too.
  if (end != text.c_str() + text.size()) return false;
  std::istringstream stream(text);
  long long parsed = 0;
  stream >> parsed;
  if (stream.fail()) return false;
  *value = parsed;
  return true;
}

// Works in the same two steps as parseLong: strtod shows that the number reaches the end of the
// text, then the stream supplies the value. *value is written only on success.
bool parseDouble(const std::string& text, double* value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  std::istringstream stream(text);
  double parsed = 0;
  stream >> parsed;
  if (stream.fail()) return false;
  *value = parsed;
  return true;
}

void report(ValueInfo* info, ValueSource source, bool converted) {
  if (info == nullptr) return;
  info->source = source;
  info->conversion_successful = converted;
}

// Runs when the app cleans up a client that is still registered. The app must still be usable at
// this point, because the message and the destructor both refer to it.
void cleanUpWithApp(void* object) {
  auto* remote_config = static_cast<RemoteConfig*>(object);
  LogWarning("Remote Config object 0x%08x should be deleted before the App 0x%08x it depends upon.",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(remote_config)),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(remote_config->app())));
  delete remote_config;
}

}  // namespace

RemoteConfig::RemoteConfig(App* app) : app_(app) {}

// Lock order: the app registry and clean-up notifiers come before instancesMutex(), since an
// app's deletion tears its client down while holding them. So the client is built, and its
// clean-up registered, without instancesMutex() held; a client that loses a race to be entered
// for the same app is deleted again.
RemoteConfig* RemoteConfig::GetInstance(App* app) {
  if (app == nullptr) return nullptr;
  {
    MutexLock lock(instancesMutex());
    auto existing = instances().find(app);
    if (existing != instances().end()) return existing->second;
  }
  auto* remote_config = new RemoteConfig(app);
  remote_config->internal_ = new internal::RemoteConfigInternal(app);
  LogDebug("Creating RemoteConfig %p for App %s", static_cast<void*>(remote_config),
           app->name().c_str());
  if (!remote_config->internal_->initialized()) {
    delete remote_config;
    return nullptr;
  }
  RemoteConfig* winner = nullptr;
  {
    // Searched a second time, because another thread may have entered a client for this app while
    // the mutex was free.
    MutexLock lock(instancesMutex());
    auto existing = instances().find(app);
    if (existing != instances().end()) {
      winner = existing->second;
    } else {
      instances()[app] = remote_config;
    }
  }
  if (winner != nullptr) {
    delete remote_config;
    return winner;
  }
  if (CleanupNotifier* notifier = CleanupNotifier::FindByOwner(app)) {
    notifier->RegisterObject(remote_config, cleanUpWithApp);
  }
  return remote_config;
}

RemoteConfig::~RemoteConfig() {
  // Unregistered before anything is torn down, so that the app's clean-up does not delete this
  // client a second time.
  if (CleanupNotifier* notifier = CleanupNotifier::FindByOwner(app_)) {
    notifier->UnregisterObject(this);
  }
  {
    // Forgotten first, so that GetInstance never hands out a client being deleted.
    MutexLock lock(instancesMutex());
    auto entry = instances().find(app_);
    // The entry may belong to another client: one that lost the race in GetInstance is deleted
    // while the winner is in the map, and must leave the winner's entry alone.
    if (entry != instances().end() && entry->second == this) instances().erase(entry);
  }
  // Done after the mutex is released, since this waits for a running fetch and would otherwise
  // block GetInstance for every app meanwhile.
  delete internal_;
  internal_ = nullptr;
}

Future<ConfigInfo> RemoteConfig::EnsureInitialized() { return internal_->EnsureInitialized(); }
Future<ConfigInfo> RemoteConfig::EnsureInitializedLastResult() {
  return Future<ConfigInfo>(internal_->LastResult(kEnsureInitialized));
}

Future<bool> RemoteConfig::Activate() { return internal_->Activate(); }
Future<bool> RemoteConfig::ActivateLastResult() {
  return Future<bool>(internal_->LastResult(kActivate));
}

Future<void> RemoteConfig::Fetch() {
  int64_t interval = internal_->GetConfigSettings().minimum_fetch_interval_in_milliseconds;
  // Whole seconds, rounded down: 1999 ms becomes 1 and 999 ms becomes 0. A 0 makes the internal
  // fetch skip its freshness check.
  return Fetch(interval > 0 ? static_cast<uint64_t>(interval / 1000) : 0);
}
Future<void> RemoteConfig::Fetch(uint64_t cache_expiration_in_seconds) {
  return internal_->Fetch(cache_expiration_in_seconds);
}
Future<void> RemoteConfig::FetchLastResult() { return Future<void>(internal_->LastResult(kFetch)); }

Future<bool> RemoteConfig::FetchAndActivate() { return internal_->FetchAndActivate(); }
Future<bool> RemoteConfig::FetchAndActivateLastResult() {
  return Future<bool>(internal_->LastResult(kFetchAndActivate));
}

Future<void> RemoteConfig::SetDefaults(const ConfigKeyValue* defaults, size_t count) {
  // A null array leaves the present defaults as they are, while a non-null array with a count of 0
  // replaces them with an empty set.
  if (defaults == nullptr) return internal_->SetDefaults(std::nullopt);
  std::map<std::string, std::string> map;
  for (size_t i = 0; i < count; ++i) {
    // Incomplete entries are skipped, not treated as errors. When a key occurs twice, the later
    // entry wins.
    if (defaults[i].key == nullptr || defaults[i].value == nullptr) continue;
    map[defaults[i].key] = defaults[i].value;
  }
  return internal_->SetDefaults(std::move(map));
}

Future<void> RemoteConfig::SetDefaults(const ConfigKeyValueVariant* defaults, size_t count) {
  if (defaults == nullptr) return internal_->SetDefaults(std::nullopt);
  std::map<std::string, std::string> map;
  for (size_t i = 0; i < count; ++i) {
    const Variant& value = defaults[i].value;
    // Nulls, vectors and maps have no text form here, so such entries are dropped. A blob is
    // copied by its size below, which keeps zero bytes.
    if (defaults[i].key == nullptr || value.is_null() || value.is_vector() || value.is_map()) {
      continue;
    }
    map[defaults[i].key] =
        value.is_blob()
            ? std::string(reinterpret_cast<const char*>(value.blob_data()), value.blob_size())
            : value.AsString();
  }
  return internal_->SetDefaults(std::move(map));
}

Future<void> RemoteConfig::SetDefaultsLastResult() {
  return Future<void>(internal_->LastResult(kSetDefaults));
}

Future<void> RemoteConfig::SetConfigSettings(ConfigSettings settings) {
  return internal_->SetConfigSettings(settings);
}
Future<void> RemoteConfig::SetConfigSettingsLastResult() {
  return Future<void>(internal_->LastResult(kSetConfigSettings));
}
ConfigSettings RemoteConfig::GetConfigSettings() const { return internal_->GetConfigSettings(); }

ConfigInfo RemoteConfig::GetInfo() const { return internal_->GetInfo(); }

bool RemoteConfig::GetBoolean(const char* key, ValueInfo* info) const {
  std::string text;
  // Left unset because LookUp writes the source on every path, even when it finds nothing.
  ValueSource source;
  if (!internal_->LookUp(key, &text, &source)) {
    // A key without a value counts as converted; only the static source tells the caller that
    // false was not configured.
    report(info, source, true);
    return false;
  }
  if (isOneOf(text, kTrueWords)) {
    report(info, source, true);
    return true;
  }
  if (isOneOf(text, kFalseWords)) {
    report(info, source, true);
    return false;
  }
  report(info, source, false);
  return true;
}

int64_t RemoteConfig::GetLong(const char* key, ValueInfo* info) const {
  std::string text;
  ValueSource source;
  if (!internal_->LookUp(key, &text, &source)) {
    report(info, source, true);
    return 0;
  }
  // Text such as "1.5" gives 0 with conversion_successful false, while a missing key gives 0 with
  // it true.
  int64_t value = 0;
  bool converted = parseLong(text, &value);
  report(info, source, converted);
  return converted ? value : 0;
}

double RemoteConfig::GetDouble(const char* key, ValueInfo* info) const {
  std::string text;
  ValueSource source;
  if (!internal_->LookUp(key, &text, &source)) {
    report(info, source, true);
    return 0.0;
  }
  double value = 0.0;
  bool converted = parseDouble(text, &value);
  report(info, source, converted);
  return converted ? value : 0.0;
}

std::string RemoteConfig::GetString(const char* key, ValueInfo* info) const {
  std::string text;
  ValueSource source;
  // The result can be ignored: on a miss text stays empty and the source is the static one. Text
  // needs no conversion, so success is reported either way.
  internal_->LookUp(key, &text, &source);
  report(info, source, true);
  return text;
}

std::vector<unsigned char> RemoteConfig::GetData(const char* key, ValueInfo* info) const {
  // The string carries its own length, so zero bytes in the value survive the copy.
  std::string text = GetString(key, info);
  return std::vector<unsigned char>(text.begin(), text.end());
}

std::vector<std::string> RemoteConfig::GetKeys() const { return GetKeysByPrefix(""); }

std::vector<std::string> RemoteConfig::GetKeysByPrefix(const char* prefix) const {
  return internal_->GetKeysByPrefix(prefix != nullptr ? prefix : "");
}

std::map<std::string, Variant> RemoteConfig::GetAll() const {
  std::map<std::string, Variant> all;
  for (const auto& [key, raw] : GetAllRaw()) {
    const std::string& text = raw.data;
    int64_t integer;
    double number;
    // The order decides the type. "1" and "0" are also in the word lists but become integers here;
    // "1.5" falls through to a double, "on" to true, and what matches nothing stays a string.
    if (parseLong(text, &integer)) {
      all[key] = Variant(integer);
    } else if (parseDouble(text, &number)) {
      all[key] = Variant(number);
    } else if (isOneOf(text, kTrueWords)) {
      all[key] = Variant(true);
    } else if (isOneOf(text, kFalseWords)) {
      all[key] = Variant(false);
    } else {
      all[key] = Variant(text);
    }
  }
  return all;
}

std::map<std::string, RawValue> RemoteConfig::GetAllRaw() const { return internal_->GetAllRaw(); }

ConfigUpdateListenerRegistration RemoteConfig::AddOnConfigUpdateListener(ConfigUpdateListener) {
  return ConfigUpdateListenerRegistration();
}

bool RemoteConfig::WaitForEveryPendingSave(int limit_milliseconds) {
  // One deadline is shared by all clients: with a limit of 100 ms, a first client that takes 70
  // leaves 30 for those after it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_milliseconds);
  // Held while waiting, so that no client is deleted meanwhile; the save threads never take it.
  MutexLock lock(instancesMutex());
  for (const auto& [app, remote_config] : instances()) {
    if (!remote_config->internal_->WaitForPendingSaves(deadline)) return false;
  }
  return true;
}

}  // namespace remote_config
}  // namespace firebase
