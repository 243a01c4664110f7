#include "firebase/app.h"

#include <cinttypes>
#include <map>

#include "firebase/callback.h"
#include "firebase/heartbeat_controller.h"
#include "firebase/semaphore.h"
#include "internal/app_registry.h"

namespace firebase {
namespace {

constexpr char kClientSdk[] = "desktop-client";
constexpr char kClientSdkVersion[] = "13.9.0";

// Owns the notifier but not the app: erasing the record destroys the notifier, while the app is
// deleted by its holder.
struct AppRecord {
  App* app;
  std::unique_ptr<CleanupNotifier> notifier;  // registered under the owner `app`
};

struct Registry {
  std::map<std::string, AppRecord> apps;  // byte-wise name order
  // Also present in `apps`; null while no app has the default name.
  App* default_app = nullptr;
};

// Library name -> version, and the identification string made of them.
struct LibraryRegistry {
  std::map<std::string, std::string> libraries;
  // Stale after Register() returns true, until Rebuild() runs.
  std::string user_agent;
  bool standard_libraries_registered = false;

  // True when the stored version changed.
  bool Register(const std::string& library, const std::string& version) {
    auto it = libraries.find(library);
    if (it != libraries.end()) {
      if (it->second == version) return false;
      if (!it->second.empty()) {
        LogWarning(
            "Library %s is already registered with version %s. This will be overridden "
            "with version %s.",
            library.c_str(), it->second.c_str(), version.c_str());
      }
    }
    libraries[library] = version;
    return true;
  }

  // Libraries a=1 and b=2 give "a/1 b/2 ", and the last step drops the trailing space.
  void Rebuild() {
    user_agent.clear();
    for (const auto& [library, version] : libraries) {
      user_agent += library + "/" + version + " ";
    }
    if (!user_agent.empty()) user_agent.pop_back();
  }
};

// All guarded by RegistryMutex().
Registry* registry = nullptr;
LibraryRegistry* libraries = nullptr;
// Unlike the library table, this outlives the last app.
std::string* default_config_path = nullptr;

// The caller holds RegistryMutex().
LibraryRegistry& libraryRegistry() {
  if (libraries == nullptr) libraries = new LibraryRegistry();
  return *libraries;
}

void registerStandardLibraries() {
  LibraryRegistry& registry_of_libraries = libraryRegistry();
  if (registry_of_libraries.standard_libraries_registered) return;
  registry_of_libraries.standard_libraries_registered = true;
  const std::pair<const char*, const char*> standard[] = {
      {kClientSdk, kClientSdkVersion},         {"desktop-client-os", "windows"},
      {"desktop-client-arch", "x86_64"},       {"desktop-client-stl", "MD"},
      {"desktop-client-buildsrc", "ci_built"},
  };
  bool changed = false;
  for (const auto& [library, version] : standard) {
    changed = registry_of_libraries.Register(library, version) || changed;
  }
  if (changed) registry_of_libraries.Rebuild();
}

unsigned lowAddress(const void* pointer) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer) & 0xFFFFFFFFu);
}

// The API key as a log line may show it: its last four characters, enough to tell keys apart.
std::string maskedKey(const std::string& key) {
  if (key.empty()) return key;
  // Four characters would be at least half of so short a key, so none are shown. A ten-character
  // "abcdefghij" gives "****ghij".
  if (key.size() <= 8) return "****";
  return "****" + key.substr(key.size() - 4);
}

App* findLocked(const std::string& name) {
  if (registry == nullptr) return nullptr;
  auto it = registry->apps.find(name);
  return it == registry->apps.end() ? nullptr : it->second.app;
}

// The caller holds the mutex and has checked that the name is free; a record under the same name
// would be overwritten here.
void addApp(App* app) {
  if (registry == nullptr) registry = new Registry();
  if (app->name() == App::kDefaultAppName) registry->default_app = app;
  AppRecord record{app, std::make_unique<CleanupNotifier>()};
  // The notifier is on the heap, so its address survives the move of the record into the map.
  record.notifier->RegisterOwner(app);
  registry->apps[app->name()] = std::move(record);
  const AppOptions& o = app->options();
  LogDebug(
      "Added app name=%s: options, api_key=%s, app_id=%s, database_url=%s, "
      "messaging_sender_id=%s, storage_bucket=%s, project_id=%s (0x%08x)",
      app->name().c_str(), maskedKey(o.api_key).c_str(), o.app_id.c_str(), o.database_url.c_str(),
      o.messaging_sender_id.c_str(), o.storage_bucket.c_str(), o.project_id.c_str(),
      lowAddress(app));
  callback::Initialize();
}

void removeApp(App* app) {
  MutexLock lock(app_registry::RegistryMutex());
  auto it =
      registry ? registry->apps.find(app->name()) : std::map<std::string, AppRecord>::iterator();
  if (registry == nullptr || it == registry->apps.end() || it->second.app != app) {
    callback::Terminate(false);
    return;
  }
  LogDebug("Deleting app %s (0x%08x)", app->name().c_str(), lowAddress(app));
  it->second.notifier->CleanupAll();
  registry->apps.erase(it);
  if (registry->default_app == app) registry->default_app = nullptr;
  if (!registry->apps.empty()) {
    callback::Terminate(false);
    return;
  }
  delete registry;
  registry = nullptr;
  callback::Terminate(true);
  delete libraries;  // the standard libraries are registered again by the next app
  libraries = nullptr;
}

}  // namespace

namespace app_registry {

// Recursive because Create holds it while loading default options, which locks it again in
// DefaultConfigPath. It is never deleted, so it stays usable during static destruction.
Mutex& RegistryMutex() {
  static Mutex* mutex = new Mutex(Mutex::kModeRecursive);
  return *mutex;
}

std::string DefaultConfigPath() {
  MutexLock lock(RegistryMutex());
  return default_config_path ? *default_config_path : std::string();
}

CleanupNotifier* FindNotifier(App* app) {
  MutexLock lock(RegistryMutex());
  return CleanupNotifier::FindByOwner(app);
}

}  // namespace app_registry

// The first function registered for an id stays; a second one is refused with false.
bool FunctionRegistry::RegisterFunction(int id, Function function) {
  MutexLock lock(mutex_);
  return functions_.emplace(id, function).second;
}

bool FunctionRegistry::CallFunction(int id, App* app, void* arguments, void* output) {
  // The function is copied out and called after the lock is released, so it does not run under
  // `mutex_`.
  Function function;
  {
    MutexLock lock(mutex_);
    auto it = functions_.find(id);
    if (it == functions_.end()) return false;
    function = it->second;
  }
  return function(app, arguments, output);
}

bool FunctionRegistry::FunctionExists(int id) {
  MutexLock lock(mutex_);
  return functions_.count(id) > 0;
}

App::App(const std::string& name, const AppOptions& options)
    : name_(name),
      options_(options),
      logger_(std::make_shared<Logger>(&ProcessLogger())),
      date_provider_(std::make_shared<DateProviderImpl>()) {}

App::~App() {
  // Goes first, while the members are still alive for cleanup callbacks; the heartbeat is released
  // afterwards.
  removeApp(this);
  heartbeat_.reset();
}

const LoggerBase& App::logger() const { return *logger_; }

// The lock covers the whole call, so two threads cannot both create the same name. `name` must not
// be null.
App* App::Create(const AppOptions& options, const char* name) {
  MutexLock lock(app_registry::RegistryMutex());
  if (App* existing = findLocked(name)) {
    LogError("App %s already created, options will not be applied.", name);
    return existing;
  }
  LogDebug("Creating Firebase App %s for %s %s", name, kClientSdk, kClientSdkVersion);
  LogDebug("Validating semaphore creation.");
  { Semaphore probe; }

  AppOptions populated = options;
  // Checked before anything is registered, so a refusal leaves no app or library entry behind.
  if (!populated.PopulateRequiredWithDefaults()) return nullptr;
  registerStandardLibraries();

  App* app = new App(name, populated);
  std::string heartbeat_id = populated.package_name + "." + name;
  addApp(app);
  // Set after addApp, but still under the lock, so lookups from other threads cannot return the
  // app before it has its heartbeat.
  app->heartbeat_ =
      std::make_shared<HeartbeatController>(heartbeat_id, app->logger_, app->date_provider_);
  app->heartbeat_->LogHeartbeat();
  return app;
}

App* App::Create() {
  AppOptions options;
  if (!options.LoadDefault()) return nullptr;
  return Create(options, kDefaultAppName);
}

App* App::GetInstance(const char* name) {
  MutexLock lock(app_registry::RegistryMutex());
  return findLocked(name);
}

App* App::GetInstance() {
  MutexLock lock(app_registry::RegistryMutex());
  return registry ? registry->default_app : nullptr;
}

App* App::GetAnyInstance() {
  MutexLock lock(app_registry::RegistryMutex());
  if (registry == nullptr) return nullptr;
  if (registry->default_app) return registry->default_app;
  // Without a default app, the first in byte-wise name order is taken.
  return registry->apps.empty() ? nullptr : registry->apps.begin()->second.app;
}

std::vector<App*> App::GetApps() {
  MutexLock lock(app_registry::RegistryMutex());
  std::vector<App*> apps;
  if (registry == nullptr) return apps;
  for (const auto& entry : registry->apps) {
    if (entry.second.app != registry->default_app) apps.push_back(entry.second.app);
  }
  if (registry->default_app) apps.push_back(registry->default_app);
  return apps;
}

void App::DeleteAll() {
  // A copy of the list is needed because each delete erases from the map.
  std::vector<App*> apps = GetApps();  // the default app last
  for (App* app : apps) delete app;
}

void App::RegisterLibrary(const char* library, const char* version) {
  MutexLock lock(app_registry::RegistryMutex());
  if (libraryRegistry().Register(library, version)) libraryRegistry().Rebuild();
}

void App::RegisterLibrariesFromUserAgent(const char* user_agent) {
  MutexLock lock(app_registry::RegistryMutex());
  std::string text = user_agent ? user_agent : "";
  bool changed = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string token = text.substr(start, end - start);
    size_t slash = token.find('/');
    if (slash != std::string::npos && slash > 0 && slash + 1 < token.size()) {
      changed =
          libraryRegistry().Register(token.substr(0, slash), token.substr(slash + 1)) || changed;
    }
    start = end + 1;
  }
  if (changed) libraryRegistry().Rebuild();
}

std::string App::GetUserAgent() {
  MutexLock lock(app_registry::RegistryMutex());
  return libraries ? libraries->user_agent : std::string();
}

std::string App::GetLibraryVersion(const char* library) {
  MutexLock lock(app_registry::RegistryMutex());
  if (libraries == nullptr) return std::string();
  auto it = libraries->libraries.find(library);
  return it == libraries->libraries.end() ? std::string() : it->second;
}

std::pair<std::string, std::string> App::GetOuterMostSdk() {
  // The order decides: a registered wrapper wins over the client SDK below it.
  for (const char* sdk : {"wrapper-engine", "wrapper-dotnet", kClientSdk}) {
    std::string version = GetLibraryVersion(sdk);
    if (!version.empty()) return {sdk, version};
  }
  return {};
}

void App::SetDefaultConfigPath(const char* path) {
  MutexLock lock(app_registry::RegistryMutex());
  // Null or empty clears the folder, and the bare file names are then opened relative to the
  // current directory. "cfg" is stored with a backslash added, "cfg/" as it is.
  std::string folder = path ? path : "";
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  if (default_config_path == nullptr) default_config_path = new std::string();
  *default_config_path = folder;
}

}  // namespace firebase
