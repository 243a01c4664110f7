/*
 * Reads a whole binary file into a string, refusing one larger than the caller's limit and leaving
 * the string empty on every failure.
 */
#include "internal/store_file.h"

#include <filesystem>
#include <fstream>

namespace firebase {
namespace remote_config {
namespace internal {

bool ReadWholeFile(const std::string& path, size_t max_size, std::string* contents) {
  contents->clear();
  // Opened at its end, so that tellg gives the size before memory is set aside.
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

}  // namespace internal
}  // namespace remote_config
}  // namespace firebase
