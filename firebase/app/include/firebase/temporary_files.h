// Temporary files that a crash-safe replacement writes beside its target, named
// "<target's file name>.tmp.<anything>", before it renames one over the target.
#pragma once

#include <chrono>
#include <string>

namespace firebase {

// A replacement writes its temporary file within moments; one last written this long ago was left
// behind by a process that ended in the middle of a replacement.
constexpr std::chrono::minutes kLeftoverTemporaryFileAge{10};

// Removes the temporary files that replacements of `path` (UTF-8) left behind, those last written
// kLeftoverTemporaryFileAge ago or earlier. Younger ones are kept: another process sharing the
// folder may be replacing `path` at this moment. Errors end the sweep quietly.
void RemoveLeftoverTemporaryFiles(const std::string& path);

}  // namespace firebase
