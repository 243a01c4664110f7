// The store file of the simulated desktop's Credential Manager.
//
// File layout, little-endian: the 8 bytes "QCRED1\n\0", then per credential: type, flags and
// persistence (32 bits each), the last-written time (64 bits), the target name, comment, alias and
// user name (each a 32-bit count of UTF-16 units, 0xFFFFFFFF for none, then the units as 16-bit
// values), the blob (32-bit length, bytes), and the attributes (32-bit count, then per attribute
// its keyword, 32-bit flags and value). A file that does not read to its end keeps the
// credentials before the damage.
#include "credential_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "desktop.h"

namespace desktop {
namespace {

constexpr char kMagic[8] = {'Q', 'C', 'R', 'E', 'D', '1', '\n', '\0'};
// Keeps a missing string apart from an empty one, whose count is 0.
constexpr uint32_t kNoString = 0xFFFFFFFF;
// A larger count makes Decoder::Read reject the credential, so the limit that CredWriteW enforces
// must not rise above this one.
constexpr uint32_t kMaxAttributes = 64;

// Turns an errno value into the Win32 error a call reports. The fallback says which step failed:
// in Commit, ENOSPC becomes ERROR_DISK_FULL, while EIO becomes ERROR_WRITE_FAULT.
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

// The order of the fields here is the file format. Decoder::Read takes them in the same order, so
// a change to one needs the same change to the other, and files already written would no longer
// read.
class Encoder {
 public:
  Encoder() { out_.append(kMagic, sizeof(kMagic)); }
  void Add(const StoredCredential& c) {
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
    for (const CredentialAttribute& a : c.attributes) {
      Text(a.keyword);
      U32(a.flags);
      Bytes(a.value);
    }
  }
  const std::string& bytes() const { return out_; }

 private:
  void U32(uint32_t v) {
    // Shifting makes the byte order independent of the host: 0x01020304 is written as 04 03 02 01.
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
      // An element of the string is 32 bits wide but holds one UTF-16 unit, so two bytes are
      // enough. U+1F600, held as D83D DE00, is written as 3D D8 00 DE.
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

// Keeps pos_ at or below the size of the input: each reader checks what is left before it
// advances. That is why in_.size() - pos_ cannot wrap round.
class Decoder {
 public:
  explicit Decoder(const std::string& in) : in_(in) {}

  // Reads every whole credential; false when the text is not a store or ends in the middle of one.
  bool ReadAll(std::vector<StoredCredential>* out) {
    if (in_.size() < sizeof(kMagic) || in_.compare(0, sizeof(kMagic), kMagic, sizeof(kMagic)) != 0)
      return false;
    pos_ = sizeof(kMagic);
    while (pos_ < in_.size()) {
      StoredCredential c;
      // The partly read credential is dropped here, while those already added to the list stay.
      if (!Read(&c)) return false;
      out->push_back(std::move(c));
    }
    return true;
  }

 private:
  bool Read(StoredCredential* c) {
    std::optional<std::wstring> target;
    uint32_t attribute_count = 0;
    // The tests run left to right and stop at the first failure, so their order is the order in
    // the file. Text accepts a missing string; the extra test of target refuses one, because a
    // credential cannot be found without a name.
    if (!U32(&c->type) || !U32(&c->flags) || !U32(&c->persist) || !U64(&c->last_written) ||
        !Text(&target) || !target || !Text(&c->comment) || !Text(&c->alias) || !Text(&c->user) ||
        !Bytes(&c->blob) || !U32(&attribute_count) || attribute_count > kMaxAttributes) {
      return false;
    }
    c->target = *target;
    for (uint32_t i = 0; i < attribute_count; ++i) {
      CredentialAttribute a;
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
    // The cast to uint8_t comes first because char may be signed: a byte 0x80 would otherwise
    // widen to 0xFFFFFF80 and set the higher bits of the result.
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
    // Checked before the string is allocated, so a damaged count cannot ask for gigabytes. The
    // division rounds down: 7 bytes left hold at most 3 units.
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

  // Only a reference, so the string must outlive the decoder.
  const std::string& in_;
  size_t pos_ = 0;
};

// Never destroyed, so a credential call made from a static destructor at exit still finds a live
// mutex.
std::mutex& processMutex() {
  static std::mutex* mutex = new std::mutex();  // used until the process ends
  return *mutex;
}

// Session credentials of this process; guarded by processMutex().
std::vector<StoredCredential>& sessionCredentials() {
  static auto* credentials = new std::vector<StoredCredential>();
  return *credentials;
}

// A variable that is set but empty counts as not set. An empty result means there is no place for
// a file, and only session credentials work.
std::string storePath() {
  const char* configured = std::getenv("QUILLAMORE_CREDENTIALS");
  if (configured != nullptr && *configured != 0) return configured;
  std::string folder = desktop::localAppDataFolder();
  return folder.empty() ? std::string() : folder + "/quillamore_credentials";
}

bool makeParentFolders(const std::string& path) {
  // Starting at 1 skips the root. For "/a/b/store" this makes "/a" and "/a/b"; the last part is
  // the file and is left alone.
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
  // One write may take only part of the bytes, so the loop goes on from where it stopped; EINTR
  // repeats the same piece.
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

}  // namespace

// Used on both sides of a comparison only. The stored name keeps the case it was written with.
std::wstring foldTargetName(const std::wstring& text) {
  std::wstring upper = text;
  if (!upper.empty()) CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  return upper;
}

// The process mutex is taken before the file lock and held as long as the object lives. A thread
// must not make a second store while it has one, since it would wait for itself.
CredentialStore::CredentialStore() : lock_(processMutex()) {
  path_ = storePath();
  if (path_.empty()) return;  // no profile folder: session credentials only
  if (!makeParentFolders(path_)) {
    error_ = errorOf(errno, ERROR_PATH_NOT_FOUND);
    return;
  }
  // The lock is on a file of its own because Commit replaces the store file by renaming. A lock on
  // the store would stay with the old file, and the next process would lock the new one at the
  // same time.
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
    // A missing file is an empty store and no error. Any other failure makes the store unusable,
    // so that Commit does not replace credentials that could not be read.
    if (read_error != ENOENT) error_ = errorOf(read_error, ERROR_READ_FAULT);
    return;
  }
  exists_ = true;
  damaged_ = !Decoder(content).ReadAll(&persisted_);
}
CredentialStore::~CredentialStore() {
  // Runs before the members are destroyed, so the file lock goes first and the mutex last.
  if (lock_fd_ >= 0) close(lock_fd_);  // releases the file lock
}
std::vector<StoredCredential>& CredentialStore::session() { return sessionCredentials(); }

// The result is the address of one of the two lists, and callers compare it with persisted() to
// learn which. The index holds only until that list changes, and is not set when nothing is found.
std::vector<StoredCredential>* CredentialStore::Find(const std::wstring& target, DWORD type,
                                                     size_t* index) {
  std::wstring key = foldTargetName(target);
  for (std::vector<StoredCredential>* list : {&persisted_, &session()}) {
    for (size_t i = 0; i < list->size(); ++i) {
      if ((*list)[i].type == type && foldTargetName((*list)[i].target) == key) {
        *index = i;
        return list;
      }
    }
  }
  return nullptr;
}

DWORD CredentialStore::Commit() {
  if (path_.empty()) return ERROR_NO_SUCH_LOGON_SESSION;
  Encoder encoder;
  for (const StoredCredential& c : persisted_) encoder.Add(c);
  // In the same folder as the store, because rename cannot move a file between file systems.
  std::string temporary = path_ + ".tmp";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errorOf(errno, ERROR_WRITE_FAULT);
  // The data must reach the disk before the rename does; otherwise a power failure could leave the
  // final name on an incomplete file.
  bool written = writeWhole(fd, encoder.bytes()) && fsync(fd) == 0;
  // Saved at once, since close and unlink below may change errno.
  int write_error = errno;
  close(fd);
  if (!written) {
    unlink(temporary.c_str());
    return errorOf(write_error, ERROR_WRITE_FAULT);
  }
  if (exists_ && damaged_) {
    // A second name for the damaged file; the rename below then replaces only the first.
    std::string aside = path_ + ".damaged";
    // link fails when the new name exists, so an earlier copy has to go first.
    unlink(aside.c_str());
    if (link(path_.c_str(), aside.c_str()) == 0) {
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
  // Without a slash, rfind gives npos and adding 1 wraps to 0, so the folder is empty and "." is
  // opened instead.
  std::string folder = path_.substr(0, path_.rfind('/') + 1);
  int folder_fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    fsync(folder_fd);  // makes the rename itself durable
    close(folder_fd);
  }
  return ERROR_SUCCESS;
}

}  // namespace desktop
