// The heartbeat file as it may lie on disk (shared by apps and processes, cut short by a crash):
// any bytes read as some heartbeats, which encode into a header payload. The decoder reads only
// from the file, so each input is written to the file of a storage in a private data folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "firebase/heartbeat_controller.h"
#include "firebase/log.h"

namespace {

std::unique_ptr<firebase::HeartbeatStorage> storage;
std::string folder_path;

// Runs on a normal end only (time or run count reached); the ends libFuzzer takes through _Exit
// (a finding, Ctrl-C) leave the folder to whoever owns TMPDIR.
void removeFolder() {
  storage.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_path, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::error_code error;
  folder_path = (std::filesystem::temp_directory_path(error) / "heartbeat_fuzzer.XXXXXX").string();
  if (error || mkdtemp(folder_path.data()) == nullptr) std::abort();
  std::atexit(removeFolder);
  setenv("QUILLAMORE_LOCALAPPDATA", folder_path.c_str(), 1);
  storage = std::make_unique<firebase::HeartbeatStorage>(
      "1:42:android:fuzz", std::make_shared<firebase::SystemLogger>());
  if (storage->path().empty()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream file(storage->path(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file) std::abort();
  }
  firebase::LoggedHeartbeats heartbeats;
  if (!storage->ReadTo(&heartbeats)) std::abort();  // a file this small always reads
  firebase::HeartbeatController::EncodePayload(heartbeats);
  return 0;
}
