#include <filesystem>
#include <fstream>
#include <system_error>

#include "internal/store_file.h"

namespace firebase {
namespace remote_config {
namespace internal {

bool ReadWholeFile(const std::string& path, size_t max_size, std::string* contents) {
  contents->clear();
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary | std::ios::ate);
  if (!file) return false;
  std::streamoff size = file.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > max_size) return false;
  contents->resize(static_cast<size_t>(size));
  file.seekg(0);
  if (size > 0 && !file.read(&(*contents)[0], size)) {
    contents->clear();
    return false;
  }
  return true;
}

void RemoveLeftoverTemporaryFiles(const std::string& path) {
  std::filesystem::path target = std::filesystem::u8path(path);
  std::string prefix = target.filename().u8string() + ".tmp.";
  std::error_code error;
  std::filesystem::directory_iterator it(target.parent_path(), error);
  if (error) return;
  const auto cutoff = std::filesystem::file_time_type::clock::now() - kLeftoverTemporaryFileAge;
  // Advances without exceptions: a folder that changes or fails while it is read ends the sweep.
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::filesystem::directory_entry& entry = *it;
    std::string name = entry.path().filename().u8string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // A younger file may belong to a replacement that another process is making right now.
    std::error_code file_error;
    auto written = entry.last_write_time(file_error);
    if (!file_error && written < cutoff) std::filesystem::remove(entry.path(), file_error);
  }
}

}  // namespace internal
}  // namespace remote_config
}  // namespace firebase
