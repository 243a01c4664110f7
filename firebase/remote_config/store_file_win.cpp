/*
 * Replaces a file through a flushed temporary one in the same folder, which is then moved over the
 * path. Paths arrive as UTF-8 and are converted for the wide system calls. After the temporary
 * file exists, a failed step skips the remaining ones and the file is deleted.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "firebase/file_replace_retry.h"
#include "internal/store_file.h"

namespace firebase {
namespace remote_config {
namespace internal {
namespace {

std::atomic<unsigned> temporary_counter{0};

std::wstring wide(const std::string& text) {
  // The length -1 makes the size count the terminating zero, which the return below takes off
  // again; invalid UTF-8 gives 0 and so an empty string.
  int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::vector<WCHAR> buffer(static_cast<size_t>(size));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, buffer.data(), size);
  return std::wstring(buffer.data(), static_cast<size_t>(size - 1));
}

std::string describe(const char* step, const std::string& path) {
  return std::string(step) + " " + path + ": error code " + std::to_string(::GetLastError());
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path, const std::string& contents,
                           std::string* error) {
  std::wstring native_path = wide(path);
  if (native_path.empty()) {
    *error = "path is not UTF-8: " + path;
    return false;
  }
  std::string temporary;
  std::wstring native_temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  // A name may be taken by the file of an ended process that had this process's id: the next one
  // is tried.
  for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE && attempt < kTemporaryNameAttempts;
       ++attempt) {
    temporary = path + ".tmp." + std::to_string(::GetCurrentProcessId()) + "." +
                std::to_string(temporary_counter.fetch_add(1));
    native_temporary = wide(temporary);
    // Share mode 0 keeps others from opening the file while it is written, and CREATE_NEW fails on
    // a name already taken. The handle has to be closed before the move.
    file = ::CreateFileW(native_temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    *error = describe("cannot create", temporary);
    return false;
  }
  bool ok = true;
  size_t written = 0;
  while (ok && written < contents.size()) {
    // WriteFile takes a 32-bit length, so larger contents go out in pieces: 2.5 GiB takes at least
    // three calls of up to 1 GiB.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(contents.size() - written, 1 << 30));
    DWORD done = 0;
    ok = ::WriteFile(file, contents.data() + written, chunk, &done, nullptr) && done > 0;
    written += done;
  }
  if (!ok) *error = describe("cannot write", temporary);
  if (ok && !::FlushFileBuffers(file)) {
    *error = describe("cannot flush", temporary);
    ok = false;
  }
  ::CloseHandle(file);
  // The move is wrapped in a retry, so the lambda must be repeatable; a failed move leaves the
  // temporary file in place for the next try.
  if (ok && !RetryFileReplace([&] {
        return ::MoveFileExW(native_temporary.c_str(), native_path.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      })) {
    *error = describe("cannot rename over", path);
    ok = false;
  }
  if (!ok) ::DeleteFileW(native_temporary.c_str());
  return ok;
}

}  // namespace internal
}  // namespace remote_config
}  // namespace firebase
