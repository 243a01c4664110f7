// The Credential Manager of the current user, declared for the Linux build with the Win32 names,
// types and constant values. The stand-in keeps generic credentials: those persisted for the
// local machine or the enterprise live in the file named by QUILLAMORE_CREDENTIALS (default:
// "quillamore_credentials" in the local application data folder), so that a later process finds
// them; session credentials live as long as the process. Target names compare without regard to
// case. Failures return FALSE and set the last error: ERROR_NOT_FOUND for a missing credential,
// ERROR_INVALID_FLAGS for flags the call does not take, ERROR_INVALID_PARAMETER for anything
// else it refuses (missing or over-long names, an over-long blob or comment, an unknown type or
// persistence).
#pragma once

#include <windows.h>

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

typedef BYTE* LPBYTE;

struct CREDENTIAL_ATTRIBUTEW {
  LPWSTR Keyword;
  DWORD Flags;
  DWORD ValueSize;
  LPBYTE Value;
};
typedef CREDENTIAL_ATTRIBUTEW* PCREDENTIAL_ATTRIBUTEW;

struct CREDENTIALW {
  DWORD Flags;
  DWORD Type;
  LPWSTR TargetName;
  LPWSTR Comment;
  FILETIME LastWritten;
  DWORD CredentialBlobSize;
  LPBYTE CredentialBlob;
  DWORD Persist;
  DWORD AttributeCount;
  PCREDENTIAL_ATTRIBUTEW Attributes;
  LPWSTR TargetAlias;
  LPWSTR UserName;
};
typedef CREDENTIALW* PCREDENTIALW;
typedef const CREDENTIALW* PCCREDENTIALW;

#define CRED_TYPE_GENERIC 1
#define CRED_TYPE_DOMAIN_PASSWORD 2
#define CRED_TYPE_DOMAIN_CERTIFICATE 3
#define CRED_TYPE_DOMAIN_VISIBLE_PASSWORD 4
#define CRED_TYPE_GENERIC_CERTIFICATE 5
#define CRED_TYPE_DOMAIN_EXTENDED 6
#define CRED_TYPE_MAXIMUM 7

#define CRED_PERSIST_NONE 0
#define CRED_PERSIST_SESSION 1
#define CRED_PERSIST_LOCAL_MACHINE 2
#define CRED_PERSIST_ENTERPRISE 3

// CredWriteW: keep the blob of the credential being replaced.
#define CRED_PRESERVE_CREDENTIAL_BLOB 0x1

#define CRED_MAX_STRING_LENGTH 256
#define CRED_MAX_USERNAME_LENGTH (256 + 1 + 256)
#define CRED_MAX_GENERIC_TARGET_NAME_LENGTH 32767
#define CRED_MAX_CREDENTIAL_BLOB_SIZE (5 * 512)
#define CRED_MAX_ATTRIBUTES 64
#define CRED_MAX_VALUE_SIZE 256

extern "C" {

// Creates or replaces the credential of (TargetName, Type). Flags: 0 or
// CRED_PRESERVE_CREDENTIAL_BLOB.
BOOL WINAPI CredWriteW(PCREDENTIALW credential, DWORD flags);
// A copy of the credential in one block, to free with CredFree. Flags must be 0.
BOOL WINAPI CredReadW(LPCWSTR target_name, DWORD type, DWORD flags, PCREDENTIALW* credential);
// Flags must be 0.
BOOL WINAPI CredDeleteW(LPCWSTR target_name, DWORD type, DWORD flags);
// The credentials whose target name matches `filter`: every one for null or "*", those starting
// with the text before a final "*", else the one of that exact name; case does not matter. The
// array and the credentials are one block, to free with CredFree. No match: FALSE with
// ERROR_NOT_FOUND. Flags must be 0.
BOOL WINAPI CredEnumerateW(LPCWSTR filter, DWORD flags, DWORD* count, PCREDENTIALW** credentials);
void WINAPI CredFree(void* buffer);

}  // extern "C"
