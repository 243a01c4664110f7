#include "internal/config_store.h"

#include "firebase/app_data_dir.h"
#include "firebase/log.h"
#include "firebase/temporary_files.h"
#include "internal/store_file.h"

namespace firebase {
namespace remote_config {
namespace internal {

constexpr char ConfigFile::kFileName[];

std::string ConfigFile::PathForApp(const std::string& package_name, const std::string& app_name) {
  std::string folder_name = package_name + "/" + app_name;
  size_t start = 0;
  // Checks whole components, so "a..b" passes. For "a/..", start 0 gives "a" and start 2 gives
  // "..", which is refused. After the last component start is size + 1, which ends the loop.
  while (start <= folder_name.size()) {
    size_t end = folder_name.find('/', start);
    if (end == std::string::npos) end = folder_name.size();
    std::string component = folder_name.substr(start, end - start);
    if (component == "." || component == "..") {
      LogError("Remote Config storage disabled: the folder name %s is not a plain relative path.",
               folder_name.c_str());
      return std::string();
    }
    start = end + 1;
  }
  std::string error;
  std::string folder = AppDataDir(folder_name.c_str(), true, &error);
  if (folder.empty()) {
    LogError("%s", error.c_str());
    return std::string();
  }
  return folder + "/" + kFileName;
}

LayeredConfigs ConfigFile::Load() const {
  if (path_.empty()) return LayeredConfigs();
  RemoveLeftoverTemporaryFiles(path_);
  std::string contents;
  if (!ReadWholeFile(path_, kMaxFileSize, &contents)) return LayeredConfigs();
  return DeserializeLayeredConfigs(reinterpret_cast<const uint8_t*>(contents.data()),
                                   contents.size());
}

bool ConfigFile::Save(const LayeredConfigs& configs) const {
  if (path_.empty()) return false;
  std::string error;
  if (!ReplaceFileAtomically(path_, SerializeLayeredConfigs(configs), &error)) {
    LogError("Remote Config could not save its data: %s", error.c_str());
    return false;
  }
  return true;
}

// thread_ is declared last, so the mutex, conditions and counters are already built when Run
// starts using them.
ConfigSaver::ConfigSaver(const ConfigFile* file, std::function<LayeredConfigs()> snapshot)
    : file_(file), snapshot_(std::move(snapshot)), thread_([this] { Run(); }) {}

ConfigSaver::~ConfigSaver() { Stop(); }

void ConfigSaver::Signal() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = true;
  ++requested_;
  wake_.notify_one();
}

void ConfigSaver::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    wake_.notify_one();
    saved_.notify_all();
  }
  // Joined with the mutex released, because Run has to take it again before it can return.
  if (thread_.joinable()) thread_.join();
}

bool ConfigSaver::WaitUntilSaved(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  uint64_t wanted = requested_;
  return saved_.wait_until(lock, deadline, [&] { return stopped_ || written_ >= wanted; });
}

void ConfigSaver::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return signalled_ || stopped_; });
    // A save asked for before the stop is still written: it holds the latest activation.
    if (!signalled_) return;
    signalled_ = false;
    // Read before unlocking: if requests 1 and 2 are covered and a third arrives during the save,
    // written_ becomes 2 and signalled_ starts another pass for 3.
    uint64_t covered = requested_;
    // Released so that Signal does not wait for the disk, and so that this mutex is not held while
    // the snapshot takes the client's.
    lock.unlock();
    file_->Save(snapshot_());
    lock.lock();
    written_ = covered;
    saved_.notify_all();
  }
}

}  // namespace internal
}  // namespace remote_config
}  // namespace firebase
