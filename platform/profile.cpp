// GetPrivateProfileString and its companions over a cached, revalidated parse of the file.

#include "platform/profile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/non_copyable.h"
#include "platform/profile_text.h"

namespace {

using platform::ProfileText;

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  struct timespec modified {};
  bool operator==(const Identity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

struct CachedFile : private NonCopyable {
  Identity identity;
  bool exists = false;
  uint64_t lookedInRound = 0;  // the reads-at-once round whose look found it
  bool writable = false;  // a write bit, as the look that found the file saw it
  struct timespec changed {};  // its status change time, as the last look saw it
  // Whether this process may read it, as the host last answered, and the status change time of
  // that answer: rights change only with the status.
  bool readable = false;
  struct timespec readableAsOf {};
  ProfileText text;
  // The file held open for writes in place (a counter written back for every chunk of an
  // upload), with the device and inode it was opened on.
  int patchFd = -1;
  dev_t patchDevice = 0;
  ino_t patchInode = 0;

  CachedFile() = default;
  ~CachedFile() { DropPatchDescriptor(); }
  void DropPatchDescriptor() {
    if (patchFd >= 0) close(patchFd);
    patchFd = -1;
  }
};

std::map<std::string, std::unique_ptr<CachedFile>>& Cache() {
  static std::map<std::string, std::unique_ptr<CachedFile>> cache;
  return cache;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

Identity IdentityOf(const struct stat& st) {
  Identity identity;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.size = st.st_size;
  identity.modified = st.st_mtim;
  return identity;
}

bool ReadAll(const std::string& path, std::string* bytes, struct stat* st) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    close(fd);
    return false;
  }
  bytes->clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes->append(buffer, static_cast<size_t>(n));
  }
  // The identity of what was read, in case the file changed meanwhile.
  fstat(fd, st);
  close(fd);
  return true;
}

int g_readsAtOnce = 0;      // live ProfileReadsAtOnce objects
uint64_t g_readsRound = 0;  // counts the outermost ones

// The file as it stands on disk, parsed; re-read only when its identity changed. A read inside a
// reads-at-once round keeps to what the round's first look found.
CachedFile* Load(const std::string& path, bool forRead = false) {
  std::unique_ptr<CachedFile>& slot = Cache()[path];
  if (!slot) slot = std::make_unique<CachedFile>();
  if (forRead && g_readsAtOnce > 0 && slot->exists && slot->lookedInRound == g_readsRound)
    return slot.get();
  slot->lookedInRound = g_readsAtOnce > 0 ? g_readsRound : 0;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    slot->exists = false;
    slot->DropPatchDescriptor();  // a file gone is not held
    slot->identity = Identity();
    slot->text = ProfileText();
    return slot.get();
  }
  slot->writable = (st.st_mode & 0222) != 0;
  slot->changed = st.st_ctim;
  if (slot->exists && slot->identity == IdentityOf(st)) return slot.get();
  std::string bytes;
  if (!ReadAll(path, &bytes, &st)) {
    slot->exists = false;
    slot->DropPatchDescriptor();  // a file gone is not held
    slot->identity = Identity();
    slot->text = ProfileText();
    return slot.get();
  }
  slot->exists = true;
  slot->identity = IdentityOf(st);
  slot->text = ProfileText(std::move(bytes));
  return slot.get();
}

bool WriteFullyAt(int fd, const std::string& bytes, off_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done,
                       offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The file a path names once symbolic links are followed to their end, which need not exist
// yet (a new file is made where a dangling link points).
bool FinalTarget(const std::string& path, std::string* target) {
  constexpr int kMaxLinks = 40;  // as the kernel's own limit, so a loop ends
  *target = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st;
    if (lstat(target->c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    char destination[PATH_MAX];
    ssize_t length = readlink(target->c_str(), destination, sizeof destination);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof destination) return false;
    std::string next(destination, static_cast<size_t>(length));
    size_t slash = target->find_last_of('/');
    if (next[0] != '/' && slash != std::string::npos) next = target->substr(0, slash + 1) + next;
    *target = next;
  }
  return false;
}

// Rewrites the file itself, for a folder where no temporary file can be made. Room for a longer
// text is reserved first, so a full disk refuses before a byte changes; a write that fails all
// the same puts the old contents back.
bool RewriteInPlace(const std::string& target, const std::string& bytes, const std::string& before,
                    struct stat* now) {
  int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  if (static_cast<off_t>(bytes.size()) > st.st_size &&
      fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    close(fd);
    return false;
  }
  bool ok = WriteFullyAt(fd, bytes, 0) && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
            fstat(fd, now) == 0;
  if (!ok) {
    // Should this fail too, there is nothing more to try; the caller is told either way.
    [[maybe_unused]] bool restored =
        WriteFullyAt(fd, before, 0) && ftruncate(fd, static_cast<off_t>(before.size())) == 0;
  }
  ok = close(fd) == 0 && ok;
  return ok;
}

// Replaces the file's contents atomically: a fresh file beside it renamed over it, keeping its
// mode and owner. A symbolic link stays: its final target is the file replaced. Only where the
// folder lets no file be made is the file rewritten in place; any other failure leaves the file
// as it was (before: what it holds now) and no temporary file behind. On success *written is
// the identity of the file now on disk.
bool Store(const std::string& path, const std::string& bytes, const std::string& before,
           Identity* written) {
  std::string target;
  if (!FinalTarget(path, &target)) return false;
  struct stat old;
  bool existed = stat(target.c_str(), &old) == 0;
  size_t slash = target.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  std::string temp = folder + "/.tarvix-ini-XXXXXX";
  struct stat now;
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    if (!existed || (errno != EACCES && errno != EPERM)) return false;
    if (!RewriteInPlace(target, bytes, before, &now)) return false;
    *written = IdentityOf(now);
    return true;
  }
  bool ok = true;
  // A new file keeps mkostemp's 0600.
  if (existed && (old.st_mode & 07777) != 0600) ok = fchmod(fd, old.st_mode & 07777) == 0;
  if (existed && (old.st_uid != geteuid() || old.st_gid != getegid()) &&
      fchown(fd, old.st_uid, old.st_gid) != 0 && geteuid() == 0)
    ok = false;
  ok = ok && WriteFullyAt(fd, bytes, 0) && fstat(fd, &now) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), target.c_str()) == 0) {
    *written = IdentityOf(now);
    return true;
  }
  unlink(temp.c_str());
  return false;
}

// The usual write-back (a counter that keeps its length) changes a few bytes inside one disk
// sector: written in place with one pwrite, which a device writes whole, so it is as atomic as
// a replace and costs a fraction of creating and renaming a file.
bool PatchInPlace(const std::string& path, CachedFile& file, size_t first, size_t last,
                  Identity* written, struct timespec* changed) {
  constexpr size_t kSector = 512;
  if (first / kSector != last / kSector) return false;
  const std::string& after = file.text.Bytes();
  const Identity& expected = file.identity;
  struct stat st;
  // The descriptor held is used while the path still leads to its file, as the look just made
  // found; any other file is opened afresh.
  if (file.patchFd >= 0 &&
      (file.patchDevice != expected.device || file.patchInode != expected.inode))
    file.DropPatchDescriptor();
  if (file.patchFd < 0) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    // Only the very file the edit was made on; a file replaced meanwhile is written whole.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(IdentityOf(st) == expected)) {
      close(fd);
      return false;
    }
    file.patchFd = fd;
    file.patchDevice = st.st_dev;
    file.patchInode = st.st_ino;
  }
  size_t length = last - first + 1;
  bool ok = pwrite(file.patchFd, after.data() + first, length, static_cast<off_t>(first)) ==
                static_cast<ssize_t>(length) &&
            fstat(file.patchFd, &st) == 0;
  if (!ok) {
    file.DropPatchDescriptor();
    return false;
  }
  *written = IdentityOf(st);
  *changed = st.st_ctim;
  return true;
}

bool Holds(const char* text, const char* characters) {
  return text != nullptr && std::strpbrk(text, characters) != nullptr;
}

// How many of text's bytes fit in room without splitting a UTF-8 character: one that would
// cross the end is left out whole. Bytes that are not UTF-8 are cut where they stand.
size_t WholeCharacters(const std::string& text, size_t room) {
  if (text.size() <= room) return text.size();
  auto continuation = [&](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
  if (!continuation(room)) return room;
  size_t lead = room;
  while (lead > 0 && room - lead < 3 && continuation(lead)) --lead;
  unsigned char first = static_cast<unsigned char>(text[lead]);
  size_t length = first >= 0xF0 && first < 0xF8 ? 4 : first >= 0xE0 && first < 0xF0 ? 3
                  : first >= 0xC0 && first < 0xE0 ? 2 : 0;
  return length != 0 && lead + length > room ? lead : room;
}

// Copies a list of names, each ending with a 0 and the list with one more; cut as Windows cuts
// (the length returned says so), though never inside a character.
DWORD CopyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
  if (size == 0) return 0;
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  DWORD used = 0;
  for (const std::string& name : names) {
    if (used + name.size() + 1 > size - 1) {
      size_t fits = WholeCharacters(name, size - 2 > used ? size - 2 - used : 0);
      std::memcpy(buffer + used, name.data(), fits);
      std::memset(buffer + used + fits, 0, size - used - fits);
      return size - 2;
    }
    std::memcpy(buffer + used, name.c_str(), name.size() + 1);
    used += static_cast<DWORD>(name.size() + 1);
  }
  buffer[used] = '\0';
  if (used == 0 && size >= 2) buffer[1] = '\0';
  return used;
}

// Applies one edit to the file's text and writes the result in one atomic step; the cache never
// claims what the disk does not hold.
template <typename Change>
BOOL Edit(LPCSTR fileName, bool onlyDeletes, const Change& change) {
  CachedFile* file = Load(fileName);
  if (!file->exists && onlyDeletes) return TRUE;  // nothing to delete
  // A file without a write bit is read-only, for root too, as on Windows: no write succeeds.
  if (file->exists && !file->writable) return FALSE;
  // The edit is followed rather than the whole text copied and compared: a record changed for
  // every chunk of an upload must not cost a pass over a file of many users.
  file->text.BeginEdits();
  change(file->text);
  if (file->exists && !file->text.Edited()) {
    file->text.EndEdits();
    return TRUE;
  }
  Identity written;
  struct timespec changedBy {};
  size_t first = 0, last = 0;
  if (file->exists && file->text.EditedInPlace(&first, &last) &&
      PatchInPlace(fileName, *file, first, last, &written, &changedBy)) {
    // Writing the file changed its status time, not who may read it.
    if (SameTime(file->readableAsOf, file->changed)) file->readableAsOf = changedBy;
    file->changed = changedBy;
  } else if (!Store(fileName, file->text.Bytes(), file->text.BytesBeforeEdits(), &written)) {
    Cache().erase(fileName);
    return FALSE;
  }
  file->text.EndEdits();
  file->exists = true;
  file->identity = written;
  return TRUE;
}

}  // namespace

DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                              DWORD size, LPCSTR fileName) {
  if (buffer == nullptr || size == 0 || fileName == nullptr) return 0;
  CachedFile* file = Load(fileName, true);
  if (section == nullptr) return CopyList(file->text.Sections(), buffer, size);
  if (key == nullptr) return CopyList(file->text.Keys(section), buffer, size);
  std::optional<std::string> value = file->text.Value(section, key);
  std::string text = value ? *value : std::string(defaultValue != nullptr ? defaultValue : "");
  size_t length = WholeCharacters(text, size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return static_cast<DWORD>(length);
}

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName) {
  if (section == nullptr || key == nullptr || fileName == nullptr)
    return static_cast<UINT>(defaultValue);
  std::optional<std::string> value = Load(fileName, true)->text.Value(section, key);
  if (!value) return static_cast<UINT>(defaultValue);
  // As scanf's "%d": blanks, a sign, decimal digits; wrapping in 32 bits.
  const char* p = value->c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return static_cast<UINT>(defaultValue);
  uint32_t number = 0;
  for (; *p >= '0' && *p <= '9'; ++p) number = number * 10u + static_cast<uint32_t>(*p - '0');
  return negative ? 0u - number : number;
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
  if (section == nullptr && key == nullptr && value == nullptr) {
    if (fileName == nullptr)
      Cache().clear();
    else
      Cache().erase(fileName);
    return TRUE;
  }
  if (section == nullptr || fileName == nullptr) return FALSE;
  if (Holds(section, "\r\n]") || Holds(key, "\r\n") || Holds(value, "\r\n")) return FALSE;
  return Edit(fileName, value == nullptr, [&](ProfileText& text) {
    if (key == nullptr)
      text.DeleteSection(section);
    else if (value == nullptr)
      text.DeleteKey(section, key);
    else
      text.SetValue(section, key, value);
  });
}

BOOL WritePrivateProfileSection(LPCSTR section, LPCSTR keysAndValues, LPCSTR fileName) {
  if (section == nullptr || keysAndValues == nullptr || fileName == nullptr) return FALSE;
  if (Holds(section, "\r\n]")) return FALSE;
  std::vector<std::pair<std::string, std::string>> keys;
  for (const char* entry = keysAndValues; *entry; entry += std::strlen(entry) + 1) {
    const char* equals = std::strchr(entry, '=');
    if (equals == nullptr || equals == entry || Holds(entry, "\r\n")) return FALSE;
    keys.emplace_back(std::string(entry, equals), std::string(equals + 1));
  }
  return Edit(fileName, false,
              [&](ProfileText& text) { text.ReplaceSection(section, keys); });
}


namespace platform {

bool ProfileFileReadable(const char* fileName) {
  if (fileName == nullptr || fileName[0] == '\0') return false;
  CachedFile* file = Load(fileName, true);
  if (!file->exists) return false;
  if (file->readable && SameTime(file->readableAsOf, file->changed)) return true;
  file->readable = access(fileName, R_OK) == 0;
  file->readableAsOf = file->changed;
  return file->readable;
}

ProfileReadsAtOnce::ProfileReadsAtOnce() {
  if (g_readsAtOnce++ == 0) ++g_readsRound;
}

ProfileReadsAtOnce::~ProfileReadsAtOnce() { --g_readsAtOnce; }

}  // namespace platform
