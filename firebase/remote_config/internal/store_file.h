// Whole-file reads and crash-safe whole-file replacement (one implementation per platform).
#pragma once

#include <chrono>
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

// A replacement writes its temporary file within moments; one last written this long ago was left
// behind by a process that ended in the middle of a replacement.
constexpr std::chrono::minutes kLeftoverTemporaryFileAge{10};

// Removes the temporary files that replacements of `path` left behind, those last written
// kLeftoverTemporaryFileAge ago or earlier. Younger ones are kept: another process sharing the
// folder may be replacing `path` at this moment.
void RemoveLeftoverTemporaryFiles(const std::string& path);

}  // namespace internal
}  // namespace remote_config
}  // namespace firebase
