#include "platform/open_cache.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/gathered_appends.h"

namespace platform::open_cache {
namespace {

bool Relative(const char* localPath) {
  return !(localPath[0] != '\0' && localPath[1] == ':');
}

// What an open of a local path depends on besides the path itself.
struct Key {
  std::string localPath;
  bool confined = false;
  std::string confineHome;
  std::string currentDirectory;  // only for a relative path
  std::string dosDevices;

  Key() = default;
  Key(const char* path, const char* home, const std::string& folder)
      : localPath(path),
        confined(home != nullptr),
        confineHome(home != nullptr ? home : ""),
        currentDirectory(Relative(path) ? drive_mapping::CurrentDirectory() : ""),
        dosDevices(folder) {}

  bool Matches(const char* path, const char* home, const std::string& folder) const {
    if (localPath != path || confined != (home != nullptr)) return false;
    if (home != nullptr && confineHome != home) return false;
    if (dosDevices != folder) return false;
    return !Relative(path) || currentDirectory == drive_mapping::CurrentDirectory();
  }
};

struct Entry {
  Key key;
  std::string driveLink;  // dosdevices/x:
  dev_t linkDevice = 0;   // what the drive's link led to
  ino_t linkInode = 0;
  uint64_t linkCheckedAt = 0;  // clock milliseconds of that look
  std::string openPath;
  // For a user who is not confined: the drive's directory (O_PATH) and the path below it. The
  // kernel then keeps the look-up beneath the drive, which spares asking where it led.
  int beneath = -1;
  std::string relative;
  dev_t device = 0;
  ino_t inode = 0;
  drive_mapping::MappedPath mapped;
  uint64_t lastUse = 0;
};

// Enough for many sessions each with its own file; the least recently used one goes.
constexpr size_t kEntries = 64;
std::vector<Entry> g_entries;
uint64_t g_uses = 0;
bool g_noOpenat2 = false;  // a host kernel without openat2

void Forget(Entry& entry) {
  if (entry.beneath >= 0) close(entry.beneath);
  entry.beneath = -1;
  entry.relative.clear();
}

// The drive's directory held open, when the link still leads to it; the path below it.
void HoldDrive(Entry& entry, const std::string& driveRoot, const std::string& openPath,
               const struct stat& linked) {
  std::string prefix = driveRoot == "/" ? "/" : driveRoot + "/";
  if (g_noOpenat2 || openPath.compare(0, prefix.size(), prefix) != 0) return;
  int fd = open(driveRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_dev != linked.st_dev || st.st_ino != linked.st_ino) {
    close(fd);
    return;
  }
  entry.beneath = fd;
  entry.relative = openPath.substr(prefix.size());
}

int OpenBeneath(const Entry& entry, int flags) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  int fd = static_cast<int>(syscall(SYS_openat2, entry.beneath, entry.relative.c_str(), &how,
                                    sizeof how));
  if (fd < 0 && errno == ENOSYS) g_noOpenat2 = true;
  return fd;
}

Entry* Find(const char* localPath, const char* confineHome, const std::string& dosDevices) {
  for (Entry& entry : g_entries)
    if (entry.key.Matches(localPath, confineHome, dosDevices)) return &entry;
  return nullptr;
}

std::string DriveLink(const std::string& dosDevices, char drive) {
  std::string folder = dosDevices;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + "dosdevices/" + std::string(1, drive) + ":";
}

}  // namespace

int LookAtOpenFile(int fd, struct stat* out) {
  struct statx seen;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE, &seen) != 0)
    return -1;
  *out = {};
  out->st_dev = makedev(seen.stx_dev_major, seen.stx_dev_minor);
  out->st_ino = seen.stx_ino;
  out->st_mode = seen.stx_mode;
  out->st_size = static_cast<off_t>(seen.stx_size);
  return 0;
}

void Remember(const char* localPath, const char* confineHome,
              const drive_mapping::MappedPath& mapped, const std::string& openPath,
              const struct stat& opened) {
  if (localPath == nullptr || mapped.device || mapped.lastIsLink || !mapped.asWritten ||
      mapped.drive == 0)
    return;
  std::string dosDevices = DosDevicesFolder();
  std::string link = DriveLink(dosDevices, mapped.drive);
  // The link must lead to the directory the path was mapped through, now: a link changed
  // meanwhile is not remembered with a file of the old drive.
  struct stat linked, root;
  if (stat(link.c_str(), &linked) != 0 || stat(mapped.driveRoot.c_str(), &root) != 0 ||
      linked.st_dev != root.st_dev || linked.st_ino != root.st_ino)
    return;
  Entry* entry = Find(localPath, confineHome, dosDevices);
  if (entry == nullptr) {
    if (g_entries.size() < kEntries) {
      entry = &g_entries.emplace_back();
    } else {
      entry = &g_entries.front();
      for (Entry& candidate : g_entries)
        if (candidate.lastUse < entry->lastUse) entry = &candidate;
      Forget(*entry);
    }
    entry->key = Key(localPath, confineHome, dosDevices);
  }
  entry->driveLink = link;
  entry->linkDevice = linked.st_dev;
  entry->linkInode = linked.st_ino;
  entry->linkCheckedAt = ClockMilliseconds();
  entry->openPath = openPath;
  Forget(*entry);
  if (confineHome == nullptr) HoldDrive(*entry, mapped.driveRoot, openPath, linked);
  entry->device = opened.st_dev;
  entry->inode = opened.st_ino;
  entry->mapped = mapped;
  entry->lastUse = ++g_uses;
}

int Reopen(const char* localPath, const char* confineHome, int flags, bool write,
           drive_mapping::MappedPath* mapped, struct stat* opened) {
  if (localPath == nullptr || g_entries.empty()) return -1;
  Entry* entry = Find(localPath, confineHome, DosDevicesFolder());
  if (entry == nullptr) return -1;
  // The link is looked at again once per millisecond of the clock: a busy transfer opens its
  // file many times in one, and a drive linked elsewhere counts from the next.
  uint64_t now = ClockMilliseconds();
  if (now != entry->linkCheckedAt) {
    struct stat linked;
    if (stat(entry->driveLink.c_str(), &linked) != 0 || linked.st_dev != entry->linkDevice ||
        linked.st_ino != entry->linkInode)
      return -1;
    entry->linkCheckedAt = now;
  }
  int error = errno;
  flags = (flags & ~O_CREAT) | O_NOFOLLOW;
  bool beneath = entry->beneath >= 0 && !g_noOpenat2;
  int fd = beneath ? OpenBeneath(*entry, flags) : open(entry->openPath.c_str(), flags);
  if (fd < 0) {
    errno = error;
    return -1;
  }
  // Where the descriptor really leads is checked as on every open (opened beneath the drive, or
  // asked afterwards): a file moved out of the drive or the home since is not reached through
  // its old name.
  if (LookAtOpenFile(fd, opened) != 0 || !S_ISREG(opened->st_mode) || opened->st_dev != entry->device ||
      opened->st_ino != entry->inode || (write && (opened->st_mode & 0222) == 0) ||
      (!beneath &&
       !drive_mapping::DescriptorInside(fd, entry->openPath, entry->mapped, confineHome))) {
    close(fd);
    errno = error;
    return -1;
  }
  entry->lastUse = ++g_uses;
  *mapped = entry->mapped;
  return fd;
}

namespace {

struct Kept {
  Key key;
  int flags = 0;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  uint64_t openedAt = 0;  // clock milliseconds
};

// A few transfers at once each keep one; beyond that a fresh open per chunk still serves.
constexpr size_t kKeptDescriptors = 64;
// A kept descriptor that no chunk has asked for in this long goes at the next call, so a
// transfer that ended without a word holds no file open for long.
constexpr uint64_t kKeptIdleMs = 1000;
std::vector<Kept> g_kept;

void CloseKept(size_t index) {
  gathered_appends::WriteOutBeforeClose(g_kept[index].fd);
  close(g_kept[index].fd);
  g_kept[index] = std::move(g_kept.back());
  g_kept.pop_back();
}

void SweepKept(uint64_t now) {
  for (size_t i = g_kept.size(); i-- > 0;)
    if (now - g_kept[i].openedAt > kKeptIdleMs) CloseKept(i);
}

}  // namespace

int KeptForChunk(const char* localPath, const char* confineHome, int flags) {
  if (localPath == nullptr || g_kept.empty()) return -1;
  uint64_t now = ClockMilliseconds();
  const std::string& dosDevices = DosDevicesFolder();
  for (size_t i = g_kept.size(); i-- > 0;) {
    Kept& kept = g_kept[i];
    if (kept.flags != flags || !kept.key.Matches(localPath, confineHome, dosDevices)) continue;
    if (kept.openedAt == now) return kept.fd;
    CloseKept(i);  // of an earlier millisecond: the next open looks afresh
    return -1;
  }
  return -1;
}

bool KeepForChunks(const char* localPath, const char* confineHome, int flags, int fd) {
  if (localPath == nullptr) return false;
  struct stat st;
  if (LookAtOpenFile(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  uint64_t now = ClockMilliseconds();
  SweepKept(now);
  const std::string& dosDevices = DosDevicesFolder();
  for (size_t i = g_kept.size(); i-- > 0;)
    if (g_kept[i].flags == flags && g_kept[i].key.Matches(localPath, confineHome, dosDevices))
      CloseKept(i);
  if (g_kept.size() >= kKeptDescriptors) return false;
  Kept& kept = g_kept.emplace_back();
  kept.key = Key(localPath, confineHome, dosDevices);
  kept.flags = flags;
  kept.fd = fd;
  kept.device = st.st_dev;
  kept.inode = st.st_ino;
  kept.openedAt = now;
  return true;
}

void ReleaseChunks(const char* localPath) {
  if (localPath == nullptr) return;
  for (size_t i = g_kept.size(); i-- > 0;)
    if (g_kept[i].key.localPath == localPath) CloseKept(i);
}

void ReleaseChunksOf(dev_t device, ino_t inode) {
  for (size_t i = g_kept.size(); i-- > 0;)
    if (g_kept[i].device == device && g_kept[i].inode == inode) CloseKept(i);
}

}  // namespace platform::open_cache
