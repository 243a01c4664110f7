#include "firebase/temporary_files.h"

#include <filesystem>
#include <system_error>

namespace firebase {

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

}  // namespace firebase
