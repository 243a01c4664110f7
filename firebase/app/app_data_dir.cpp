#include "firebase/app_data_dir.h"

#include <shlobj.h>
#include <windows.h>

#include <vector>

namespace firebase {
namespace {

bool utf8ToNative(const std::string& text, std::wstring* out, std::string* error) {
  // Length -1 makes the size include the terminator, which assign() drops below: "ab" gives 3, and
  // 2 characters are kept. Invalid UTF-8 fails instead of being replaced.
  int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
  if (size <= 0) {
    *error = "Utf8ToNative failed with error code " + std::to_string(::GetLastError());
    return false;
  }
  std::vector<WCHAR> buffer(static_cast<size_t>(size));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, buffer.data(), size);
  out->assign(buffer.data(), static_cast<size_t>(size - 1));
  return true;
}

bool nativeToUtf8(const WCHAR* text, std::string* out, std::string* error) {
  int size =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    *error = "NativeToUtf8 failed with error code " + std::to_string(::GetLastError());
    return false;
  }
  std::vector<char> buffer(static_cast<size_t>(size));
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, buffer.data(), size, nullptr,
                        nullptr);
  out->assign(buffer.data(), static_cast<size_t>(size - 1));
  return true;
}

bool createDirectory(const std::string& path, std::string* error) {
  std::wstring native;
  if (!utf8ToNative(path, &native, error)) return false;
  if (::CreateDirectoryW(native.c_str(), nullptr)) return true;
  DWORD code = ::GetLastError();
  // An existing directory counts as success, so repeated calls work; a file of that name does not.
  if (code == ERROR_ALREADY_EXISTS) {
    DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return true;
    }
    *error = "Could not create directory " + path + ": non-directory already exists";
    return false;
  }
  *error = "Could not create directory " + path + ": error code " + std::to_string(code);
  return false;
}

}  // namespace

std::string AppDataDir(const char* app_name, bool create, std::string* error) {
  std::string ignored;
  // Lets the code below write messages without testing for null.
  if (error == nullptr) error = &ignored;
  std::string name = app_name ? app_name : "";
  if (name.empty()) {
    *error = "AppDataDir failed: no app_name provided";
    return std::string();
  }
  if (name.find('\\') != std::string::npos) {
    *error = "AppDataDir failed: app_name should not contain backward slashes";
    return std::string();
  }
  WCHAR* folder = nullptr;
  HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  if (FAILED(result)) {
    *error = "Failed to find the local application data directory (error code: " +
             std::to_string(result) + ")";
    return std::string();
  }
  std::string base;
  // The result is kept aside so that the folder string is freed on failure too.
  bool converted = nativeToUtf8(folder, &base, error);
  ::CoTaskMemFree(folder);
  if (!converted) return std::string();

  // Nothing is created or tidied here: "a//b" keeps both slashes, while the loop below returns
  // "a/b".
  if (!create) return base + "/" + name;
  std::string path = base;
  size_t start = 0;
  // CreateDirectoryW makes one level at a time, so "a/b" creates "a", then "a/b". Levels made
  // before a failure remain.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (end > start) {
      path += "/" + name.substr(start, end - start);
      if (!createDirectory(path, error)) return std::string();
    }
    start = end + 1;
  }
  return path;
}

}  // namespace firebase
