// The known-folder query of the shell.
#pragma once

#include <windows.h>

extern "C" {
// The local application data folder of the current user.
extern const KNOWNFOLDERID FOLDERID_LocalAppData;

// On success *path holds a folder path to free with CoTaskMemFree.
HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, LPWSTR* path);
}
