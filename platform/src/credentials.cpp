// The Credential Manager of the simulated desktop (the contract is in wincred.h).
//
// Every call reads the store file afresh under an exclusive lock of "<file>.lock", so processes
// that share the file see each other's credentials as they would on Windows. A change is written
// to "<file>.tmp", flushed to disk and renamed over the file: a process that stops half-way leaves
// the previous file whole. A file that does not read to its end keeps the credentials before the
// damage; the next change moves the damaged file aside to "<file>.damaged" (and says so on
// standard error) instead of overwriting it.
//
// File layout, little-endian: the 8 bytes "QCRED1\n\0", then per credential: type, flags and
// persistence (32 bits each), the last-written time (64 bits), the target name, comment, alias and
// user name (each a 32-bit count of UTF-16 units, 0xFFFFFFFF for none, then the units as 16-bit
// values), the blob (32-bit length, bytes), and the attributes (32-bit count, then per attribute
// its keyword, 32-bit flags and value).
//
// Simplifications: only generic credentials are kept (any other type is refused with
// ERROR_INVALID_PARAMETER on writing and not found on reading); session credentials last as long
// as the process rather than the logon session.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>
// wincred.h needs windows.h before it.
#include <wincred.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop.h"

namespace {

constexpr char kMagic[8] = {'Q', 'C', 'R', 'E', 'D', '1', '\n', '\0'};
constexpr uint32_t kNoString = 0xFFFFFFFF;

struct Attribute {
  std::wstring keyword;
  DWORD flags = 0;
  std::string value;
};

struct Credential {
  DWORD type = 0;
  DWORD flags = 0;
  DWORD persist = 0;
  uint64_t last_written = 0;  // 100-nanosecond intervals since 1601
  std::wstring target;
  std::optional<std::wstring> comment;
  std::optional<std::wstring> alias;
  std::optional<std::wstring> user;
  std::string blob;
  std::vector<Attribute> attributes;
};

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

size_t unitCount(LPCWSTR text) {
  size_t count = 0;
  while (text[count] != 0) ++count;
  return count;
}

std::optional<std::wstring> optionalText(LPCWSTR text) {
  if (text == nullptr) return std::nullopt;
  return std::wstring(text, unitCount(text));
}

std::wstring folded(const std::wstring& text) {
  std::wstring upper = text;
  if (!upper.empty()) CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  return upper;
}

uint64_t fileTimeNow() {
  constexpr uint64_t kFrom1601To1970 = 116444736000000000ULL;
  auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return kFrom1601To1970 + static_cast<uint64_t>(since_1970.count() / 100);
}

DWORD errorOf(int error, DWORD otherwise) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    default:
      return otherwise;
  }
}

// --- The file format ---------------------------------------------------------------------------

class Encoder {
 public:
  Encoder() { out_.append(kMagic, sizeof(kMagic)); }
  void Add(const Credential& c) {
    U32(c.type);
    U32(c.flags);
    U32(c.persist);
    U64(c.last_written);
    Text(c.target);
    Text(c.comment);
    Text(c.alias);
    Text(c.user);
    Bytes(c.blob);
    U32(static_cast<uint32_t>(c.attributes.size()));
    for (const Attribute& a : c.attributes) {
      Text(a.keyword);
      U32(a.flags);
      Bytes(a.value);
    }
  }
  const std::string& bytes() const { return out_; }

 private:
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void Text(const std::optional<std::wstring>& text) {
    if (!text) {
      U32(kNoString);
      return;
    }
    U32(static_cast<uint32_t>(text->size()));
    for (WCHAR unit : *text) {
      out_.push_back(static_cast<char>(unit & 0xFF));
      out_.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
  }
  void Bytes(const std::string& bytes) {
    U32(static_cast<uint32_t>(bytes.size()));
    out_ += bytes;
  }
  std::string out_;
};

class Decoder {
 public:
  explicit Decoder(const std::string& in) : in_(in) {}

  // Reads every whole credential; false when the text is not a store or ends in the middle of one.
  bool ReadAll(std::vector<Credential>* out) {
    if (in_.size() < sizeof(kMagic) || in_.compare(0, sizeof(kMagic), kMagic, sizeof(kMagic)) != 0)
      return false;
    pos_ = sizeof(kMagic);
    while (pos_ < in_.size()) {
      Credential c;
      if (!Read(&c)) return false;
      out->push_back(std::move(c));
    }
    return true;
  }

 private:
  bool Read(Credential* c) {
    std::optional<std::wstring> target;
    uint32_t attribute_count = 0;
    if (!U32(&c->type) || !U32(&c->flags) || !U32(&c->persist) || !U64(&c->last_written) ||
        !Text(&target) || !target || !Text(&c->comment) || !Text(&c->alias) || !Text(&c->user) ||
        !Bytes(&c->blob) || !U32(&attribute_count) || attribute_count > CRED_MAX_ATTRIBUTES) {
      return false;
    }
    c->target = *target;
    for (uint32_t i = 0; i < attribute_count; ++i) {
      Attribute a;
      std::optional<std::wstring> keyword;
      if (!Text(&keyword) || !keyword || !U32(&a.flags) || !Bytes(&a.value)) return false;
      a.keyword = *keyword;
      c->attributes.push_back(std::move(a));
    }
    return true;
  }
  bool U32(uint32_t* v) {
    if (in_.size() - pos_ < 4) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i)
      *v |= static_cast<uint32_t>(static_cast<uint8_t>(in_[pos_ + i])) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool U64(uint64_t* v) {
    uint32_t low = 0, high = 0;
    if (!U32(&low) || !U32(&high)) return false;
    *v = (static_cast<uint64_t>(high) << 32) | low;
    return true;
  }
  bool Text(std::optional<std::wstring>* text) {
    uint32_t units = 0;
    if (!U32(&units)) return false;
    if (units == kNoString) {
      text->reset();
      return true;
    }
    if ((in_.size() - pos_) / 2 < units) return false;
    std::wstring value(units, 0);
    for (uint32_t i = 0; i < units; ++i) {
      value[i] = static_cast<WCHAR>(static_cast<uint8_t>(in_[pos_]) |
                                    (static_cast<uint8_t>(in_[pos_ + 1]) << 8));
      pos_ += 2;
    }
    *text = std::move(value);
    return true;
  }
  bool Bytes(std::string* bytes) {
    uint32_t size = 0;
    if (!U32(&size) || in_.size() - pos_ < size) return false;
    bytes->assign(in_, pos_, size);
    pos_ += size;
    return true;
  }

  const std::string& in_;
  size_t pos_ = 0;
};

// --- The store ---------------------------------------------------------------------------------

std::mutex& processMutex() {
  static std::mutex* mutex = new std::mutex();  // used until the process ends
  return *mutex;
}

// Session credentials of this process; guarded by processMutex().
std::vector<Credential>& sessionCredentials() {
  static auto* credentials = new std::vector<Credential>();
  return *credentials;
}

std::string storePath() {
  const char* configured = std::getenv("QUILLAMORE_CREDENTIALS");
  if (configured != nullptr && *configured != 0) return configured;
  std::string folder = desktop::localAppDataFolder();
  return folder.empty() ? std::string() : folder + "/quillamore_credentials";
}

bool makeParentFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool readFile(const std::string& path, std::string* content, int* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      close(fd);
      return false;
    }
    content->append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return true;
}

bool writeWhole(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// One call's view of the store: holds the process mutex and the file lock for its lifetime.
class Store {
 public:
  Store() : lock_(processMutex()) {
    path_ = storePath();
    if (path_.empty()) return;  // no profile folder: session credentials only
    if (!makeParentFolders(path_)) {
      error_ = errorOf(errno, ERROR_PATH_NOT_FOUND);
      return;
    }
    lock_fd_ = open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) {
      error_ = errorOf(errno, ERROR_PATH_NOT_FOUND);
      return;
    }
    while (flock(lock_fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::string content;
    int read_error = 0;
    if (!readFile(path_, &content, &read_error)) {
      if (read_error != ENOENT) error_ = errorOf(read_error, ERROR_READ_FAULT);
      return;
    }
    exists_ = true;
    damaged_ = !Decoder(content).ReadAll(&persisted_);
  }
  ~Store() {
    if (lock_fd_ >= 0) close(lock_fd_);  // releases the file lock
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Non-zero when the store cannot be used; the call fails with it.
  DWORD error() const { return error_; }

  // Finds (target, type) among the persisted credentials, then the session ones.
  std::vector<Credential>* Find(const std::wstring& target, DWORD type, size_t* index) {
    std::wstring key = folded(target);
    for (std::vector<Credential>* list : {&persisted_, &sessionCredentials()}) {
      for (size_t i = 0; i < list->size(); ++i) {
        if ((*list)[i].type == type && folded((*list)[i].target) == key) {
          *index = i;
          return list;
        }
      }
    }
    return nullptr;
  }

  std::vector<Credential>& persisted() { return persisted_; }

  // Writes the persisted credentials back; ERROR_SUCCESS or the reason it failed, the file then
  // being as it was.
  DWORD Commit() {
    if (path_.empty()) return ERROR_NO_SUCH_LOGON_SESSION;
    Encoder encoder;
    for (const Credential& c : persisted_) encoder.Add(c);
    std::string temporary = path_ + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return errorOf(errno, ERROR_WRITE_FAULT);
    bool written = writeWhole(fd, encoder.bytes()) && fsync(fd) == 0;
    int write_error = errno;
    close(fd);
    if (!written) {
      unlink(temporary.c_str());
      return errorOf(write_error, ERROR_WRITE_FAULT);
    }
    if (exists_ && damaged_) {
      std::string aside = path_ + ".damaged";
      if (rename(path_.c_str(), aside.c_str()) == 0) {
        std::fprintf(stderr, "Credential store %s was damaged; moved to %s\n", path_.c_str(),
                     aside.c_str());
      }
      damaged_ = false;
    }
    if (rename(temporary.c_str(), path_.c_str()) != 0) {
      int rename_error = errno;
      unlink(temporary.c_str());
      return errorOf(rename_error, ERROR_WRITE_FAULT);
    }
    exists_ = true;
    std::string folder = path_.substr(0, path_.rfind('/') + 1);
    int folder_fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
      fsync(folder_fd);  // makes the rename itself durable
      close(folder_fd);
    }
    return ERROR_SUCCESS;
  }

 private:
  std::lock_guard<std::mutex> lock_;
  std::string path_;
  int lock_fd_ = -1;
  DWORD error_ = ERROR_SUCCESS;
  bool exists_ = false;
  bool damaged_ = false;
  std::vector<Credential> persisted_;
};

// --- Returned blocks ---------------------------------------------------------------------------

constexpr size_t kAlign = alignof(std::max_align_t);
size_t roundUp(size_t size) { return (size + kAlign - 1) / kAlign * kAlign; }

size_t textSize(const std::optional<std::wstring>& text) {
  return text ? roundUp((text->size() + 1) * sizeof(WCHAR)) : 0;
}

size_t blockSize(const Credential& c) {
  size_t size = roundUp(sizeof(CREDENTIALW)) +
                roundUp(c.attributes.size() * sizeof(CREDENTIAL_ATTRIBUTEW)) + textSize(c.target) +
                textSize(c.comment) + textSize(c.alias) + textSize(c.user) + roundUp(c.blob.size());
  for (const Attribute& a : c.attributes) size += textSize(a.keyword) + roundUp(a.value.size());
  return size;
}

// Hands out aligned pieces of one zeroed allocation.
class Block {
 public:
  explicit Block(size_t size) : base_(static_cast<char*>(std::calloc(1, size == 0 ? 1 : size))) {}
  bool ok() const { return base_ != nullptr; }
  void* base() const { return base_; }
  void* Take(size_t size) {
    void* piece = base_ + used_;
    used_ += roundUp(size);
    return piece;
  }
  LPWSTR Text(const std::optional<std::wstring>& text) {
    if (!text) return nullptr;
    auto* units = static_cast<LPWSTR>(Take((text->size() + 1) * sizeof(WCHAR)));
    std::copy(text->begin(), text->end(), units);
    return units;
  }
  LPBYTE Bytes(const std::string& bytes) {
    if (bytes.empty()) return nullptr;
    auto* out = static_cast<LPBYTE>(Take(bytes.size()));
    std::memcpy(out, bytes.data(), bytes.size());
    return out;
  }

 private:
  char* base_;
  size_t used_ = 0;
};

PCREDENTIALW fill(Block& block, const Credential& c) {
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
  return length > 0 && length <= CRED_MAX_GENERIC_TARGET_NAME_LENGTH;
}

bool validType(DWORD type) { return type > 0 && type < CRED_TYPE_MAXIMUM; }

bool fitsLength(LPCWSTR text, size_t limit) { return text == nullptr || unitCount(text) <= limit; }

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

Credential copyOf(const CREDENTIALW& c) {
  Credential out;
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
    Attribute a;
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
  if (!validForWriting(*credential)) return fail(ERROR_INVALID_PARAMETER);
  Credential fresh = copyOf(*credential);

  Store store;
  if (store.error() != ERROR_SUCCESS) return fail(store.error());
  size_t index = 0;
  std::vector<Credential>* holder = store.Find(fresh.target, fresh.type, &index);
  if (holder != nullptr && (flags & CRED_PRESERVE_CREDENTIAL_BLOB) != 0) {
    fresh.blob = (*holder)[index].blob;
  }
  bool was_persisted = holder == &store.persisted();
  bool persist = fresh.persist != CRED_PERSIST_SESSION;
  if (was_persisted) store.persisted().erase(store.persisted().begin() + index);
  if (persist) store.persisted().push_back(fresh);
  if (was_persisted || persist) {
    DWORD error = store.Commit();
    if (error != ERROR_SUCCESS) return fail(error);
  }
  // The file holds the change now; the session list follows it.
  std::vector<Credential>& session = sessionCredentials();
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
  Store store;
  if (store.error() != ERROR_SUCCESS) return fail(store.error());
  size_t index = 0;
  std::vector<Credential>* holder =
      store.Find(std::wstring(target_name, unitCount(target_name)), type, &index);
  if (holder == nullptr) return fail(ERROR_NOT_FOUND);
  const Credential& found = (*holder)[index];
  Block block(blockSize(found));
  if (!block.ok()) return fail(ERROR_NOT_ENOUGH_MEMORY);
  *credential = fill(block, found);
  return TRUE;
}

BOOL WINAPI CredDeleteW(LPCWSTR target_name, DWORD type, DWORD flags) {
  if (flags != 0) return fail(ERROR_INVALID_FLAGS);
  if (!validName(target_name) || !validType(type)) return fail(ERROR_INVALID_PARAMETER);
  Store store;
  if (store.error() != ERROR_SUCCESS) return fail(store.error());
  size_t index = 0;
  std::vector<Credential>* holder =
      store.Find(std::wstring(target_name, unitCount(target_name)), type, &index);
  if (holder == nullptr) return fail(ERROR_NOT_FOUND);
  holder->erase(holder->begin() + index);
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
  Store store;
  if (store.error() != ERROR_SUCCESS) return fail(store.error());
  std::optional<std::wstring> folded_filter;
  if (filter != nullptr) folded_filter = folded(std::wstring(filter, unitCount(filter)));
  std::vector<const Credential*> found;
  size_t size = 0;
  for (const std::vector<Credential>* list : {&store.persisted(), &sessionCredentials()}) {
    for (const Credential& c : *list) {
      if (!folded_filter || matches(folded(c.target), *folded_filter)) {
        found.push_back(&c);
        size += blockSize(c);
      }
    }
  }
  if (found.empty()) return fail(ERROR_NOT_FOUND);
  Block block(roundUp(found.size() * sizeof(PCREDENTIALW)) + size);
  if (!block.ok()) return fail(ERROR_NOT_ENOUGH_MEMORY);
  auto* list = static_cast<PCREDENTIALW*>(block.Take(found.size() * sizeof(PCREDENTIALW)));
  for (size_t i = 0; i < found.size(); ++i) list[i] = fill(block, *found[i]);
  *count = static_cast<DWORD>(found.size());
  *credentials = list;
  return TRUE;
}

void WINAPI CredFree(void* buffer) { std::free(buffer); }

}  // extern "C"
