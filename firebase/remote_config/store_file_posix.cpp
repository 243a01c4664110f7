/*
 * Replaces a file by writing a temporary one beside it, flushing it and renaming it over the path,
 * so a reader finds either the old contents or the new. The steps after creation share one ok
 * flag, and the first that fails sets the message and leads to the removal of the temporary file.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "internal/store_file.h"

namespace firebase {
namespace remote_config {
namespace internal {
namespace {

std::atomic<unsigned> temporary_counter{0};

// Reads errno, so it must be called before anything else can change it.
std::string describe(const char* step, const std::string& path) {
  return std::string(step) + " " + path + ": " + std::strerror(errno);
}

bool writeAll(int fd, const std::string& contents) {
  size_t written = 0;
  while (written < contents.size()) {
    // A write may take just part of the data, so the loop goes on from where it stopped.
    ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

// Makes the rename itself durable.
void syncFolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // A bare name gives ".", "/a" gives "/" and "/x/a" gives "/x".
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path, const std::string& contents,
                           std::string* error) {
  std::string temporary;
  int fd = -1;
  // A name may be taken by the file of an ended process that had this process's id: the next one
  // is tried.
  for (unsigned attempt = 0; fd < 0 && attempt < kTemporaryNameAttempts; ++attempt) {
    temporary = path + ".tmp." + std::to_string(::getpid()) + "." +
                std::to_string(temporary_counter.fetch_add(1));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *error = describe("cannot create", temporary);
    return false;
  }
  bool ok = writeAll(fd, contents);
  if (!ok) *error = describe("cannot write", temporary);
  // Flushed before the rename; otherwise a power loss could leave the new name on a file whose
  // data never reached the disk.
  if (ok && ::fsync(fd) != 0) {
    *error = describe("cannot flush", temporary);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    *error = describe("cannot close", temporary);
    ok = false;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = describe("cannot rename over", path);
    ok = false;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  syncFolderOf(path);
  return true;
}

}  // namespace internal
}  // namespace remote_config
}  // namespace firebase
