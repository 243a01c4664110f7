// Apps: named configurations of the Firebase client, kept in a process-wide registry. Every
// service object is created for one app and finds it again by name. All registry operations are
// thread-safe and may re-enter.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "firebase/log.h"
#include "firebase/mutex.h"

namespace firebase {

class HeartbeatController;
class DateProvider;
class App;

// The identifiers of an app; each field is empty when unset.
class AppOptions {
 public:
  std::string package_name;
  std::string api_key;
  std::string app_id;
  std::string client_id;
  std::string database_url;
  std::string ga_tracking_id;
  std::string messaging_sender_id;
  std::string storage_bucket;
  std::string project_id;

  // Reads a Google services configuration (JSON text) into these options. False, after an error
  // in the log, when the text does not fit the schema or lacks project_info or a usable client.
  bool LoadFromJsonConfig(const char* config);

  // Reads the first of the default config path + "google-services-desktop.json" and +
  // "google-services.json" that loads (at most 512000 bytes each).
  bool LoadDefault();

  // Fills an empty api_key, app_id or project_id from the configuration files; false when one of
  // the three is still empty afterwards.
  bool PopulateRequiredWithDefaults();
};

// Lets one module call another by number: function(app, arguments, output) -> success.
class FunctionRegistry {
 public:
  using Function = bool (*)(App* app, void* arguments, void* output);

  // True when the id was free; the first registration of an id stays.
  bool RegisterFunction(int id, Function function);
  // False when the id is not registered, else the function's result (called without the lock).
  bool CallFunction(int id, App* app, void* arguments, void* output);
  bool FunctionExists(int id);

 private:
  Mutex mutex_{Mutex::kModeRecursive};
  std::map<int, Function> functions_;  // guarded by mutex_
};

class App {
 public:
  static constexpr char kDefaultAppName[] = "__FIRAPP_DEFAULT";

  // Creates and registers an app. An app of that name that exists already is returned unchanged
  // (its options stay; the error "App %s already created, options will not be applied." is
  // logged). Null when the required options are missing even after the configuration files.
  static App* Create(const AppOptions& options, const char* name);
  // The default app from the configuration files; null when they cannot be loaded.
  static App* Create();

  static App* GetInstance(const char* name);
  static App* GetInstance();  // the default app
  // All apps in name order, the default app last.
  static std::vector<App*> GetApps();
  // The default app, else the first in name order, else null.
  static App* GetAnyInstance();

  // Registers or replaces a library version in the client identification string.
  static void RegisterLibrary(const char* library, const char* version);
  // Registers every "library/version" pair of a space-separated identification string.
  static void RegisterLibrariesFromUserAgent(const char* user_agent);
  // "desktop-client/13.9.0 desktop-client-arch/x86_64 …": every registered library, in name order.
  static std::string GetUserAgent();
  // The version of a registered library, empty when unknown.
  static std::string GetLibraryVersion(const char* library);
  // The first of "wrapper-engine", "wrapper-dotnet", "desktop-client" registered with a version.
  static std::pair<std::string, std::string> GetOuterMostSdk();

  // The folder prefix of the configuration files; "\" is appended to a non-empty path that ends
  // in neither slash.
  static void SetDefaultConfigPath(const char* path);

  // Deletes every app, the default one last.
  static void DeleteAll();

  // Removes the app from the registry, tearing down every service still registered with its
  // clean-up notifier, then frees it.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::string& name() const { return name_; }
  const AppOptions& options() const { return options_; }

  FunctionRegistry* function_registry() { return &function_registry_; }
  std::shared_ptr<HeartbeatController> heartbeat_controller() const { return heartbeat_; }
  // The app's logger; its parent is the process logger.
  const LoggerBase& logger() const;

 private:
  App(const std::string& name, const AppOptions& options);

  std::string name_;
  AppOptions options_;
  FunctionRegistry function_registry_;
  // Shared with the heartbeat controller, which may outlive the app. The logger's parent is the
  // process logger, which is never destroyed.
  std::shared_ptr<Logger> logger_;  // lowest level: filtering is left to the process logger
  std::shared_ptr<const DateProvider> date_provider_;
  // Declared last: its worker stops before the logger and date provider it uses go away.
  std::shared_ptr<HeartbeatController> heartbeat_;
};

}  // namespace firebase
