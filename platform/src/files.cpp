// Directories and the known folders of the simulated desktop. Paths may use either slash; the
// local application data folder is QUILLAMORE_LOCALAPPDATA, else $XDG_DATA_HOME, else
// ~/.local/share.
#include <shlobj.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop.h"

namespace {

// Converts in two calls: the first measures, the second writes. The length of -1 makes the size
// count the terminator, so C:\a measures 5 bytes and the resize cuts the text to the 4 of C:/a. A
// failed conversion gives an empty path.
std::string fileSystemPath(LPCWSTR path) {
  int size = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path, -1, text.data(), size, nullptr, nullptr);
  text.resize(static_cast<size_t>(size - 1));
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

DWORD errorOf(int error) {
  switch (error) {
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

bool guidEquals(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

}  // namespace

// The first variable that is set wins, even when its value is empty, because getenv answers null
// just for an unset one.
std::string desktop::localAppDataFolder() {
  if (const char* configured = std::getenv("QUILLAMORE_LOCALAPPDATA")) return configured;
  if (const char* data_home = std::getenv("XDG_DATA_HOME")) return data_home;
  if (const char* home = std::getenv("HOME")) return std::string(home) + "/.local/share";
  return std::string();
}

extern "C" {

const KNOWNFOLDERID FOLDERID_LocalAppData = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};

BOOL WINAPI CreateDirectoryW(LPCWSTR path, void*) {
  if (path == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // mkdir makes the last folder of the path alone: a missing parent gives ENOENT, which becomes
  // ERROR_PATH_NOT_FOUND, and an existing folder gives ERROR_ALREADY_EXISTS.
  if (mkdir(fileSystemPath(path).c_str(), 0755) != 0) {
    SetLastError(errorOf(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR path) {
  struct stat info;
  if (path == nullptr || stat(fileSystemPath(path).c_str(), &info) != 0) {
    SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : errorOf(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  // Whatever exists and is not a directory counts as a normal file; read-only and hidden are not
  // reported.
  return S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

// The caller owns the returned string and frees it with CoTaskMemFree. Once the arguments pass,
// the output is nulled first, so the not-found case leaves no stale pointer.
HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD, HANDLE, LPWSTR* path) {
  constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057L);
  constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002L);
  if (path == nullptr || !guidEquals(id, FOLDERID_LocalAppData)) return kInvalidArgument;
  *path = nullptr;
  std::string folder = desktop::localAppDataFolder();
  if (folder.empty()) return kFileNotFound;
  int units = MultiByteToWideChar(CP_UTF8, 0, folder.c_str(), -1, nullptr, 0);
  auto* wide = static_cast<LPWSTR>(std::malloc(sizeof(WCHAR) * static_cast<size_t>(units)));
  MultiByteToWideChar(CP_UTF8, 0, folder.c_str(), -1, wide, units);
  *path = wide;
  return S_OK;
}

// Matches the malloc in SHGetKnownFolderPath; null is accepted, as free ignores it.
void WINAPI CoTaskMemFree(void* memory) { std::free(memory); }

}  // extern "C"
