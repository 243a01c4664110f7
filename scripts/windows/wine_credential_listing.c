/* Shows a fault of Wine's Credential Manager (Wine 8.0) with no code of this project: listing
 * credentials while another process adds or removes credentials can count one twice or miss one,
 * and a credential counted twice is written past the end of the returned block, which damages the
 * process heap.
 *
 * CredEnumerateW (dlls/advapi32/cred.c) walks the subkeys of the registry key
 * HKCU\Software\Wine\Credential Manager by index twice, without a lock: once to size the block,
 * once to fill it. A key added by another process before the walk's position moves the key at that
 * position one index on, so the walk meets it again; a key removed makes it skip one.
 *
 * Each copy writes kOwn credentials under a target prefix of its own, lists that prefix, and
 * deletes them again; it prints every listing that does not hold exactly its own credentials. One
 * copy alone never prints one. Several at once, in one Wine prefix:
 *
 *   x86_64-w64-mingw32-gcc-posix -municode -O2 -static -o listing.exe wine_credential_listing.c
 *   for id in a b c d; do timeout 60 wine listing.exe $id 300 & done; wait
 *
 * print listings such as "5 credentials where 4 were written: repro.c/0 repro.c/0 repro.c/1 ..."
 * and most copies crash within seconds in ntdll's heap functions, mostly in RtlAllocateHeap at
 * 0x170029B62 (Debian's Wine 8.0) called from CredEnumerateW's second walk.
 */
#include <windows.h>
/* After windows.h, which wincred.h needs. */
#include <stdio.h>
#include <wchar.h>
#include <wincred.h>

enum { kOwn = 4 };

int wmain(int argc, wchar_t **argv) {
  const wchar_t *id = argc > 1 ? argv[1] : L"a";
  int rounds = argc > 2 ? _wtoi(argv[2]) : 300;
  wchar_t filter[64], name[64];
  swprintf(filter, 64, L"repro.%ls/*", id);
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < kOwn; ++i) {
      BYTE blob[16] = {0};
      CREDENTIALW credential = {0};
      swprintf(name, 64, L"repro.%ls/%d", id, i);
      credential.Type = CRED_TYPE_GENERIC;
      credential.TargetName = name;
      credential.CredentialBlob = blob;
      credential.CredentialBlobSize = sizeof(blob);
      credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
      if (!CredWriteW(&credential, 0)) {
        printf("%ls: writing failed with %lu\n", id, GetLastError());
        return 2;
      }
    }
    DWORD count = 0;
    PCREDENTIALW *list = NULL;
    if (!CredEnumerateW(filter, 0, &count, &list)) {
      printf("%ls round %d: listing failed with %lu\n", id, round, GetLastError());
    } else {
      if (count != kOwn) {
        /* Only the first kOwn entries lie inside the block that was sized for them. */
        printf("%ls round %d: %lu credentials where %d were written:", id, round, count, kOwn);
        for (DWORD i = 0; i < count && i < kOwn; ++i) printf(" %ls", list[i]->TargetName);
        printf("\n");
        fflush(stdout);
      }
      CredFree(list);
    }
    for (int i = 0; i < kOwn; ++i) {
      swprintf(name, 64, L"repro.%ls/%d", id, i);
      CredDeleteW(name, CRED_TYPE_GENERIC, 0);
    }
  }
  printf("%ls: done\n", id);
  return 0;
}
