// The Credential Manager of the simulated desktop (the contract is in wincred.h): argument checks
// as Windows makes them, and the returned blocks, over the store of credential_store.h.
//
// Simplifications: only generic credentials are kept (any other type is refused with
// ERROR_INVALID_PARAMETER on writing and not found on reading); session credentials last as long
// as the process rather than the logon session.
#include <windows.h>
// wincred.h needs windows.h before it.
#include <wincred.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "credential_store.h"

namespace {

using desktop::CredentialAttribute;
using desktop::CredentialStore;
using desktop::StoredCredential;

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Counts UTF-16 units, not characters: a surrogate pair counts as two. The text must end in a zero
// unit.
size_t unitCount(LPCWSTR text) {
  size_t count = 0;
  while (text[count] != 0) ++count;
  return count;
}

// Keeps null apart from an empty string, so a later read gives back the same one of the two.
std::optional<std::wstring> optionalText(LPCWSTR text) {
  if (text == nullptr) return std::nullopt;
  return std::wstring(text, unitCount(text));
}

// Counts 100-nanosecond steps since 1601, as FILETIME does. The system clock counts from 1970, so
// the constant adds the years between: one second after the start of 1970 gives
// 116444736010000000.
uint64_t fileTimeNow() {
  constexpr uint64_t kFrom1601To1970 = 116444736000000000ULL;
  auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return kFrom1601To1970 + static_cast<uint64_t>(since_1970.count() / 100);
}

// --- Returned blocks ---------------------------------------------------------------------------

constexpr size_t kAlign = alignof(std::max_align_t);
// With an alignment of 16, sizes 1 and 16 both give 16, 17 gives 32 and 0 stays 0.
size_t roundUp(size_t size) { return (size + kAlign - 1) / kAlign * kAlign; }

// The extra unit is the terminator. An empty string still takes a piece, while a missing one takes
// nothing, just as Block::Text does.
size_t textSize(const std::optional<std::wstring>& text) {
  return text ? roundUp((text->size() + 1) * sizeof(WCHAR)) : 0;
}

// Must add up to what fill takes for the same credential, piece by piece and each rounded up.
// Block does not check its bounds, so a field added to fill but not here would write past the
// allocation.
size_t blockSize(const StoredCredential& c) {
  size_t size = roundUp(sizeof(CREDENTIALW)) +
                roundUp(c.attributes.size() * sizeof(CREDENTIAL_ATTRIBUTEW)) + textSize(c.target) +
                textSize(c.comment) + textSize(c.alias) + textSize(c.user) + roundUp(c.blob.size());
  for (const CredentialAttribute& a : c.attributes)
    size += textSize(a.keyword) + roundUp(a.value.size());
  return size;
}

// Hands out aligned pieces of one zeroed allocation.
class Block {
 public:
  // calloc may return null for a size of 0, which ok() would read as lack of memory; hence at
  // least 1 byte.
  explicit Block(size_t size) : base_(static_cast<char*>(std::calloc(1, size == 0 ? 1 : size))) {}
  bool ok() const { return base_ != nullptr; }
  void* base() const { return base_; }
  // Rounding the used size up keeps the next piece aligned for any type. The caller must have
  // counted the piece in the size given to the constructor.
  void* Take(size_t size) {
    void* piece = base_ + used_;
    used_ += roundUp(size);
    return piece;
  }
  LPWSTR Text(const std::optional<std::wstring>& text) {
    if (!text) return nullptr;
    auto* units = static_cast<LPWSTR>(Take((text->size() + 1) * sizeof(WCHAR)));
    // No terminator is written: the unit after the copy is still zero from calloc.
    std::copy(text->begin(), text->end(), units);
    return units;
  }
  LPBYTE Bytes(const std::string& bytes) {
    // An empty value takes no space, in step with roundUp(0) in blockSize.
    if (bytes.empty()) return nullptr;
    auto* out = static_cast<LPBYTE>(Take(bytes.size()));
    std::memcpy(out, bytes.data(), bytes.size());
    return out;
  }

 private:
  // Not freed by this class, which has no destructor. The memory goes to the caller of the API,
  // who releases it with CredFree.
  char* base_;
  size_t used_ = 0;
};

PCREDENTIALW fill(Block& block, const StoredCredential& c) {
  // The first piece taken. In CredReadW it lies at the start of the block, so the returned pointer
  // is the one CredFree can free.
  auto* out = static_cast<PCREDENTIALW>(block.Take(sizeof(CREDENTIALW)));
  auto* attributes = static_cast<PCREDENTIAL_ATTRIBUTEW>(
      block.Take(c.attributes.size() * sizeof(CREDENTIAL_ATTRIBUTEW)));
  out->Flags = c.flags;
  out->Type = c.type;
  out->TargetName = block.Text(c.target);
  out->Comment = block.Text(c.comment);
  out->LastWritten.dwLowDateTime = static_cast<DWORD>(c.last_written);
  out->LastWritten.dwHighDateTime = static_cast<DWORD>(c.last_written >> 32);
  out->CredentialBlobSize = static_cast<DWORD>(c.blob.size());
  out->CredentialBlob = block.Bytes(c.blob);
  out->Persist = c.persist;
  out->AttributeCount = static_cast<DWORD>(c.attributes.size());
  // With no attributes, Take(0) returned the address of the next piece, which must not be handed
  // out as an array.
  out->Attributes = c.attributes.empty() ? nullptr : attributes;
  for (size_t i = 0; i < c.attributes.size(); ++i) {
    attributes[i].Keyword = block.Text(c.attributes[i].keyword);
    attributes[i].Flags = c.attributes[i].flags;
    attributes[i].ValueSize = static_cast<DWORD>(c.attributes[i].value.size());
    attributes[i].Value = block.Bytes(c.attributes[i].value);
  }
  out->TargetAlias = block.Text(c.alias);
  out->UserName = block.Text(c.user);
  return out;
}

// --- Argument checks ---------------------------------------------------------------------------

bool validName(LPCWSTR target) {
  if (target == nullptr) return false;
  size_t length = unitCount(target);
  // The limit counts units without the terminator.
  return length > 0 && length <= CRED_MAX_GENERIC_TARGET_NAME_LENGTH;
}

bool validType(DWORD type) { return type > 0 && type < CRED_TYPE_MAXIMUM; }

bool fitsLength(LPCWSTR text, size_t limit) { return text == nullptr || unitCount(text) <= limit; }

// Each pointer is tested before it is followed, and copyOf relies on these checks. A null pointer
// with a size or count of 0 is accepted, for the blob as well as for the attributes and their
// values.
bool validForWriting(const CREDENTIALW& c) {
  if (c.Type != CRED_TYPE_GENERIC || !validName(c.TargetName)) return false;
  if (c.Persist < CRED_PERSIST_SESSION || c.Persist > CRED_PERSIST_ENTERPRISE) return false;
  if (c.CredentialBlobSize > CRED_MAX_CREDENTIAL_BLOB_SIZE) return false;
  if (c.CredentialBlobSize > 0 && c.CredentialBlob == nullptr) return false;
  if (!fitsLength(c.Comment, CRED_MAX_STRING_LENGTH) ||
      !fitsLength(c.TargetAlias, CRED_MAX_STRING_LENGTH) ||
      !fitsLength(c.UserName, CRED_MAX_USERNAME_LENGTH)) {
    return false;
  }
  if (c.AttributeCount > CRED_MAX_ATTRIBUTES) return false;
  if (c.AttributeCount > 0 && c.Attributes == nullptr) return false;
  for (DWORD i = 0; i < c.AttributeCount; ++i) {
    const CREDENTIAL_ATTRIBUTEW& a = c.Attributes[i];
    if (a.Keyword == nullptr || unitCount(a.Keyword) == 0 ||
        !fitsLength(a.Keyword, CRED_MAX_STRING_LENGTH) || a.ValueSize > CRED_MAX_VALUE_SIZE ||
        (a.ValueSize > 0 && a.Value == nullptr)) {
      return false;
    }
  }
  return true;
}

// Copies everything out of the caller's memory; validForWriting must have accepted the credential
// first. The time is taken now, and the caller's LastWritten is ignored.
StoredCredential copyOf(const CREDENTIALW& c) {
  StoredCredential out;
  out.type = c.Type;
  out.flags = c.Flags;
  out.persist = c.Persist;
  out.last_written = fileTimeNow();
  out.target = std::wstring(c.TargetName, unitCount(c.TargetName));
  out.comment = optionalText(c.Comment);
  out.alias = optionalText(c.TargetAlias);
  out.user = optionalText(c.UserName);
  if (c.CredentialBlobSize > 0) {
    out.blob.assign(reinterpret_cast<const char*>(c.CredentialBlob), c.CredentialBlobSize);
  }
  for (DWORD i = 0; i < c.AttributeCount; ++i) {
    CredentialAttribute a;
    a.keyword = std::wstring(c.Attributes[i].Keyword, unitCount(c.Attributes[i].Keyword));
    a.flags = c.Attributes[i].Flags;
    if (c.Attributes[i].ValueSize > 0) {
      a.value.assign(reinterpret_cast<const char*>(c.Attributes[i].Value),
                     c.Attributes[i].ValueSize);
    }
    out.attributes.push_back(std::move(a));
  }
  return out;
}

bool matches(const std::wstring& folded_target, const std::wstring& folded_filter) {
  // A star counts only at the end, where it asks for a prefix: "QUILL*" matches "QUILLAMORE", and
  // "*" alone matches every name. Anywhere else it is an ordinary character. Both arguments must
  // already be folded.
  if (!folded_filter.empty() && folded_filter.back() == L'*') {
    return folded_target.compare(0, folded_filter.size() - 1, folded_filter, 0,
                                 folded_filter.size() - 1) == 0 &&
           folded_target.size() >= folded_filter.size() - 1;
  }
  return folded_target == folded_filter;
}

}  // namespace

extern "C" {

BOOL WINAPI CredWriteW(PCREDENTIALW credential, DWORD flags) {
  if (credential == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if ((flags & ~static_cast<DWORD>(CRED_PRESERVE_CREDENTIAL_BLOB)) != 0) {
    return fail(ERROR_INVALID_FLAGS);
  }
  // Checking and copying come before the store is opened, so a bad argument touches no file and
  // the locks are held for less time.
  if (!validForWriting(*credential)) return fail(ERROR_INVALID_PARAMETER);
  StoredCredential fresh = copyOf(*credential);

  CredentialStore store;
  if (store.error() != ERROR_SUCCESS) return fail(store.error());
  size_t index = 0;
  std::vector<StoredCredential>* holder = store.Find(fresh.target, fresh.type, &index);
  if (holder != nullptr && (flags & CRED_PRESERVE_CREDENTIAL_BLOB) != 0) {
    // Has to happen before the old entry is erased below, after which the index would point at
    // another credential or past the end.
    fresh.blob = (*holder)[index].blob;
  }
  // False when nothing was found, since holder is then null.
  bool was_persisted = holder == &store.persisted();
  bool persist = fresh.persist != CRED_PERSIST_SESSION;
  // Erasing and adding again moves a rewritten credential to the end of the list, which
  // CredEnumerateW shows in its order.
  if (was_persisted) store.persisted().erase(store.persisted().begin() + index);
  if (persist) store.persisted().push_back(fresh);
  // The file is rewritten when a credential enters it, changes in it or leaves it for the session.
  // A session credential that replaces none or another session one needs no file, and so works
  // without a profile folder.
  if (was_persisted || persist) {
    DWORD error = store.Commit();
    // The session list is still untouched, and the changed persisted list disappears with the
    // store, so a failed write leaves the earlier credential in place.
    if (error != ERROR_SUCCESS) return fail(error);
  }
  // The file holds the change now; the session list follows it.
  std::vector<StoredCredential>& session = store.session();
  // The index is still right, because only the persisted list has changed since Find.
  if (holder == &session) session.erase(session.begin() + index);
  if (!persist) session.push_back(std::move(fresh));
  return TRUE;
}

BOOL WINAPI CredReadW(LPCWSTR target_name, DWORD type, DWORD flags, PCREDENTIALW* credential) {
  if (flags != 0) return fail(ERROR_INVALID_FLAGS);
  if (!validName(target_name) || !validType(type) || credential == nullptr) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  *credential = nullptr;
  CredentialStore store;
  if (store.error() != ERROR_SUCCESS) return fail(store.error());
  size_t index = 0;
  std::vector<StoredCredential>* holder =
      store.Find(std::wstring(target_name, unitCount(target_name)), type, &index);
  if (holder == nullptr) return fail(ERROR_NOT_FOUND);
  // A reference into the store's list. It stays good until the return because the store holds the
  // mutex and nothing here changes the list.
  const StoredCredential& found = (*holder)[index];
  Block block(blockSize(found));
  if (!block.ok()) return fail(ERROR_NOT_ENOUGH_MEMORY);
  *credential = fill(block, found);
  return TRUE;
}

BOOL WINAPI CredDeleteW(LPCWSTR target_name, DWORD type, DWORD flags) {
  if (flags != 0) return fail(ERROR_INVALID_FLAGS);
  if (!validName(target_name) || !validType(type)) return fail(ERROR_INVALID_PARAMETER);
  CredentialStore store;
  if (store.error() != ERROR_SUCCESS) return fail(store.error());
  size_t index = 0;
  std::vector<StoredCredential>* holder =
      store.Find(std::wstring(target_name, unitCount(target_name)), type, &index);
  if (holder == nullptr) return fail(ERROR_NOT_FOUND);
  holder->erase(holder->begin() + index);
  // Erasing from the session list takes effect at once. Erasing from the persisted list changes
  // only this call's copy until Commit writes it, so after a failure the credential is still in
  // the file.
  if (holder == &store.persisted()) {
    DWORD error = store.Commit();
    if (error != ERROR_SUCCESS) return fail(error);
  }
  return TRUE;
}

BOOL WINAPI CredEnumerateW(LPCWSTR filter, DWORD flags, DWORD* count, PCREDENTIALW** credentials) {
  if (flags != 0) return fail(ERROR_INVALID_FLAGS);
  if (count == nullptr || credentials == nullptr) return fail(ERROR_INVALID_PARAMETER);
  *count = 0;
  *credentials = nullptr;
  CredentialStore store;
  if (store.error() != ERROR_SUCCESS) return fail(store.error());
  // No value means that the caller passed null and wants every credential. An empty filter
  // differs: it matches only an empty name.
  std::optional<std::wstring> folded_filter;
  if (filter != nullptr)
    folded_filter = desktop::foldTargetName(std::wstring(filter, unitCount(filter)));
  std::vector<const StoredCredential*> found;
  size_t size = 0;
  for (const std::vector<StoredCredential>* list : {&store.persisted(), &store.session()}) {
    for (const StoredCredential& c : *list) {
      if (!folded_filter || matches(desktop::foldTargetName(c.target), *folded_filter)) {
        // Pointers into the two lists, which must not change before fill has copied from them.
        found.push_back(&c);
        size += blockSize(c);
      }
    }
  }
  // No match is a failure, with the count at 0 and the list null.
  if (found.empty()) return fail(ERROR_NOT_FOUND);
  // One allocation holds the array of pointers and then every credential. Three pointers of 8
  // bytes take 24, rounded up to 32 when the alignment is 16; size is already a sum of rounded
  // pieces.
  Block block(roundUp(found.size() * sizeof(PCREDENTIALW)) + size);
  if (!block.ok()) return fail(ERROR_NOT_ENOUGH_MEMORY);
  // Taken first so that the array lies at the start of the allocation, the address CredFree needs.
  auto* list = static_cast<PCREDENTIALW*>(block.Take(found.size() * sizeof(PCREDENTIALW)));
  for (size_t i = 0; i < found.size(); ++i) list[i] = fill(block, *found[i]);
  *count = static_cast<DWORD>(found.size());
  *credentials = list;
  return TRUE;
}

// Frees a whole result at once. It takes the pointer from CredReadW or the array from
// CredEnumerateW; the single credentials in that array lie inside the same allocation and must not
// be freed on their own.
void WINAPI CredFree(void* buffer) { std::free(buffer); }

}  // extern "C"
