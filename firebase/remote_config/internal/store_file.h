// Whole-file reads and crash-safe whole-file replacement (one implementation per platform).
#pragma once

#include <cstddef>
#include <string>

namespace firebase {
namespace remote_config {
namespace internal {

// Reads the whole file at `path` (UTF-8) in binary mode. False when it cannot be opened or read,
// or holds more than `max_size` bytes.
bool ReadWholeFile(const std::string& path, size_t max_size, std::string* contents);

// Replaces the file at `path` (UTF-8) by `contents` so that, whatever happens meanwhile (a crash,
// a full disk), the path afterwards names either the complete old file or the complete new one:
// the bytes go to a new file of a unique name beside it (`path` + ".tmp." + process id + "." +
// counter, the next counter when a file of that name is left from an ended process of the same
// id), are flushed to the disk, and that file is then renamed over `path`. False, with the
// reason in *error and the temporary file removed, when any step fails. Any thread.
bool ReplaceFileAtomically(const std::string& path, const std::string& contents,
                           std::string* error);
// How many temporary names a replacement tries.
constexpr unsigned kTemporaryNameAttempts = 100;

}  // namespace internal
}  // namespace remote_config
}  // namespace firebase
