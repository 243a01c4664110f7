// Persistence of one client's layers: the file "remote_config_data" in the app's data folder, and
// the save thread that writes it whenever the client signals a change.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "internal/layered_configs.h"

namespace firebase {
namespace remote_config {
namespace internal {

class ConfigFile {
 public:
  static constexpr char kFileName[] = "remote_config_data";
  // Files larger than this are not read (no store this client writes comes near it).
  static constexpr size_t kMaxFileSize = 256u << 20;

  // The path of an app's store: AppDataDir(package_name + "/" + app_name, create) + "/" +
  // kFileName. Empty, after an error in the log, when the folder cannot be had, or when a
  // component of the folder name is "." or "..", which would place the store outside the data
  // folder.
  static std::string PathForApp(const std::string& package_name, const std::string& app_name);

  // `path` empty: nothing is loaded or saved.
  explicit ConfigFile(std::string path) : path_(std::move(path)) {}

  // The layers of the file: empty when it is missing, unreadable or does not verify (see
  // DeserializeLayeredConfigs). Also removes temporary files that an interrupted save left.
  LayeredConfigs Load() const;
  // Replaces the file atomically (see ReplaceFileAtomically); false, after an error in the log,
  // when it could not be written (the previous file then stays as it was).
  bool Save(const LayeredConfigs& configs) const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The save thread of one client. Each signal asks for one save of a fresh snapshot; signals that
// arrive before the thread wakes are merged into one save.
class ConfigSaver {
 public:
  // Starts the thread. `snapshot` is called on the save thread for every save and returns a copy
  // of the layers (taking the client's mutex while it copies). `file` must outlive the saver.
  ConfigSaver(const ConfigFile* file, std::function<LayeredConfigs()> snapshot);
  // Stop().
  ~ConfigSaver();
  ConfigSaver(const ConfigSaver&) = delete;
  ConfigSaver& operator=(const ConfigSaver&) = delete;

  // Asks for a save. Any thread.
  void Signal();
  // Ends the thread and joins it: a save in progress finishes, and a signalled one that has not
  // started is written first. Idempotent; not from the save thread.
  void Stop();
  // Waits until every save signalled before the call has been written (or the saver stopped), for
  // at most until `deadline`; false when it passed first.
  bool WaitUntilSaved(std::chrono::steady_clock::time_point deadline);

 private:
  void Run();

  const ConfigFile* file_;
  std::function<LayeredConfigs()> snapshot_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable saved_;
  bool signalled_ = false;  // guarded by mutex_
  bool stopped_ = false;    // guarded by mutex_
  uint64_t requested_ = 0;  // signals so far; guarded by mutex_
  uint64_t written_ = 0;    // signals covered by finished saves; guarded by mutex_
  std::thread thread_;
};

}  // namespace internal
}  // namespace remote_config
}  // namespace firebase
