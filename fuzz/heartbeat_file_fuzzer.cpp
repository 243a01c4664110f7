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

void removeFolder() {
  storage.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_path, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/heartbeat_fuzzer.XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  folder_path = folder;
  std::atexit(removeFolder);
  setenv("QUILLAMORE_LOCALAPPDATA", folder, 1);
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
