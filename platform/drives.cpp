// The file operations of the drives-and-files layer.

#include "platform/drives.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/drive_mapping.h"
#include "platform/gathered_appends.h"
#include "platform/open_cache.h"
#include "platform/text_file.h"

namespace platform {
namespace {

using drive_mapping::MappedPath;

bool HasWriteBit(const struct stat& st) { return (st.st_mode & 0222) != 0; }

bool MapExisting(const char* localPath, MappedPath* mapped) {
  if (!drive_mapping::Map(localPath, mapped)) return false;
  if (!mapped->exists) {
    errno = ENOENT;
    return false;
  }
  return true;
}

struct OpenMode {
  int flags = 0;
  bool write = false;
  bool truncate = false;
  bool text = false;
  bool valid = false;
  const char* stdioMode = "rb";
  unsigned createMode = SHARED_FILE_MODE;
};

OpenMode ParseMode(const char* mode) {
  OpenMode parsed;
  if (mode == nullptr || mode[0] == '\0') return parsed;
  bool plus = std::strchr(mode, '+') != nullptr;
  parsed.text = std::strchr(mode, 't') != nullptr;
  switch (mode[0]) {
    case 'r':
      parsed.flags = plus ? O_RDWR : O_RDONLY;
      parsed.write = plus;
      parsed.stdioMode = plus ? "r+b" : "rb";
      break;
    case 'w':
      parsed.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT;
      parsed.write = parsed.truncate = true;
      parsed.stdioMode = plus ? "w+b" : "wb";
      break;
    case 'a':
      parsed.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      parsed.write = true;
      parsed.stdioMode = plus ? "a+b" : "ab";
      break;
    default:
      return parsed;
  }
  // Only reading converts line ends; text writing stays byte for byte.
  if (parsed.write) parsed.text = false;
  parsed.valid = true;
  return parsed;
}

// Every descriptor of the layer: never blocking on a special file, never a controlling terminal,
// never inherited by a program started.
constexpr int kBaseFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Opens the file with every rule of the layer; -1 with errno set.
int OpenDescriptor(const char* localPath, const OpenMode& mode, const char* confineHome,
                   MappedPath* mapped) {
  struct stat st;
  if (!mode.truncate) {
    int fd = open_cache::Reopen(localPath, confineHome, mode.flags | kBaseFlags, mode.write, mapped,
                                &st);
    if (fd >= 0) return fd;
  }
  if (!drive_mapping::Map(localPath, mapped)) return -1;
  if (mapped->isRoot) {
    errno = EISDIR;
    return -1;
  }
  if (mapped->device) {
    int fd = open(mapped->host.c_str(), (mode.flags & ~O_CREAT) | kBaseFlags);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      close(fd);
      errno = EISDIR;
      return -1;
    }
    if (S_ISREG(st.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  if (!mapped->exists && !(mode.flags & O_CREAT)) {
    errno = ENOENT;
    return -1;
  }
  // The folder must lie inside before anything is created in it; what is opened is checked
  // afterwards in any case.
  if ((mode.flags & O_CREAT) && !mapped->exists &&
      !drive_mapping::LeadsInside(mapped->host, false, *mapped, confineHome))
    return -1;

  std::string openPath = mapped->host;
  if (mapped->lastIsLink) {
    char buffer[PATH_MAX];
    if (realpath(openPath.c_str(), buffer) == nullptr) {
      errno = mode.write ? EACCES : ENOENT;
      return -1;
    }
    openPath = buffer;
  }
  bool created = false;
  int fd = -1;
  if (mapped->exists) fd = open(openPath.c_str(), (mode.flags & ~O_CREAT) | O_NOFOLLOW | kBaseFlags);
  if (fd < 0 && (mode.flags & O_CREAT) && (!mapped->exists || errno == ENOENT)) {
    if (mapped->exists && !drive_mapping::LeadsInside(mapped->host, false, *mapped, confineHome))
      return -1;
    fd = open(openPath.c_str(), mode.flags | O_EXCL | O_NOFOLLOW | kBaseFlags, mode.createMode);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST)
      fd = open(openPath.c_str(), (mode.flags & ~O_CREAT) | O_NOFOLLOW | kBaseFlags);
  }
  if (fd < 0) {
    if (errno == ELOOP) errno = EACCES;
    return -1;
  }
  int error = 0;
  if (open_cache::LookAtOpenFile(fd, &st) != 0)
    error = errno;
  else if (S_ISDIR(st.st_mode))
    error = EISDIR;
  else if (!S_ISREG(st.st_mode))
    error = EACCES;
  else if (!drive_mapping::DescriptorInside(fd, openPath, *mapped, confineHome))
    error = EACCES;
  else if (mode.write && !created && !HasWriteBit(st))
    error = EACCES;
  if (error != 0) {
    close(fd);
    if (created) unlink(openPath.c_str());
    errno = error;
    return -1;
  }
  if (mode.truncate && !created && ftruncate(fd, 0) != 0) {
    error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  open_cache::Remember(localPath, confineHome, *mapped, openPath, st);
  // O_NONBLOCK means nothing for a regular file, so it stays.
  return fd;
}

// The mapped path, its real target checked (followLast), for calls that do not open.
bool MapChecked(const char* localPath, bool followLast, const char* confineHome,
                MappedPath* mapped) {
  if (!MapExisting(localPath, mapped)) return false;
  return drive_mapping::LeadsInside(mapped->host, followLast, *mapped, confineHome);
}

// The entry a removal works on: inside, neither a device nor a drive's root; its own look (a
// link is not followed) in *st.
bool MapEntryToRemove(const char* localPath, const char* confineHome, MappedPath* mapped,
                      struct stat* st) {
  if (!MapChecked(localPath, false, confineHome, mapped)) return false;
  if (mapped->device || mapped->isRoot) {
    errno = EACCES;
    return false;
  }
  return lstat(mapped->host.c_str(), st) == 0;
}

DWORD AttributesOf(const struct stat& st, const std::string& name) {
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..")
    attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (!HasWriteBit(st)) attributes |= FILE_ATTRIBUTE_READONLY;
  if (attributes == 0) attributes = S_ISREG(st.st_mode) ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_NORMAL;
  return attributes;
}

}  // namespace

int DriveSetCurrentDirectory(const char* localPath) {
  MappedPath mapped;
  if (!drive_mapping::Map(localPath, &mapped) || mapped.device) {
    errno = ENOENT;
    return -1;
  }
  if (!DriveIsDirectory(localPath)) {
    errno = ENOENT;
    return -1;
  }
  std::string text = localPath;
  if (!(text.size() >= 2 && text[1] == ':')) {
    // Kept absolute, as _getcwd would give it.
    std::string current = drive_mapping::CurrentDirectory();
    if (!text.empty() && (text[0] == '\\' || text[0] == '/'))
      text = current.substr(0, 2) + text;
    else
      text = current + (current.back() == '\\' ? "" : "\\") + text;
  }
  if (text.size() == 2) text += "\\";
  drive_mapping::SetCurrentDirectoryText(text);
  return 0;
}

std::string DriveCurrentDirectory() { return drive_mapping::CurrentDirectory(); }

bool DriveHostPath(const char* localPath, std::string* hostPath, const char* confineHome) {
  MappedPath mapped;
  if (!drive_mapping::Map(localPath, &mapped)) return false;
  if (!drive_mapping::LeadsInside(mapped.host, true, mapped, confineHome)) return false;
  if (hostPath != nullptr) *hostPath = mapped.host;
  return true;
}

FILE* DriveFileOpen(const char* localPath, const char* mode, const char* confineHome,
                    unsigned createMode) {
  OpenMode parsed = ParseMode(mode);
  if (!parsed.valid) {
    errno = EINVAL;
    return nullptr;
  }
  // An open that empties the file comes after what was appended to it; any other waits only
  // for its own file, so the log's line by line opens leave uploads gathered.
  if (parsed.truncate) gathered_appends::WriteOutAll();
  parsed.createMode = createMode;
  MappedPath mapped;
  int fd = OpenDescriptor(localPath, parsed, confineHome, &mapped);
  if (fd < 0) return nullptr;
  gathered_appends::WriteOutFileOf(fd);
  FILE* file = parsed.text ? OpenTextReader(fd) : fdopen(fd, parsed.stdioMode);
  if (file == nullptr) {
    int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

namespace {

// The descriptor for one chunk: the one kept from an open of this millisecond, or a fresh open,
// which the cache then keeps for the chunks that follow. *kept says whether it is the cache's.
int ChunkDescriptor(const char* localPath, const OpenMode& mode, const char* confineHome,
                    MappedPath* mapped, bool* kept) {
  int flags = mode.flags | kBaseFlags;
  int fd = open_cache::KeptForChunk(localPath, confineHome, flags);
  *kept = fd >= 0;
  if (*kept) return fd;
  fd = OpenDescriptor(localPath, mode, confineHome, mapped);
  // A device is opened for every chunk: a port streams from where it is.
  if (fd >= 0 && !mapped->device)
    *kept = open_cache::KeepForChunks(localPath, confineHome, flags, fd);
  return fd;
}

// Done with a chunk's descriptor; after a failure a kept one goes too.
void EndChunk(const char* localPath, int fd, bool kept, bool failed) {
  if (!kept)
    close(fd);
  else if (failed)
    open_cache::ReleaseChunks(localPath);
}

}  // namespace

int64_t DriveFileReadChunk(const char* localPath, uint64_t offset, void* buffer, size_t size,
                           const char* confineHome) {
  MappedPath mapped;
  bool kept;
  int fd = ChunkDescriptor(localPath, ParseMode("rb"), confineHome, &mapped, &kept);
  if (fd < 0) return -1;
  gathered_appends::WriteOutFileOf(fd);
  char* into = static_cast<char*>(buffer);
  size_t got = 0;
  int error = 0;
  // A device that cannot be positioned (a port) streams from where it is.
  if (mapped.device) lseek(fd, static_cast<off_t>(offset), SEEK_SET);
  while (got < size) {
    ssize_t n = mapped.device ? read(fd, into + got, size - got)
                              : pread(fd, into + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    // A device with nothing more to give now has come to its end, as for stdio.
    if (n < 0 && errno != EAGAIN) error = errno;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  EndChunk(localPath, fd, kept, error != 0);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return static_cast<int64_t>(got);
}

int64_t DriveFileAppendChunk(const char* localPath, const void* buffer, size_t size,
                             const char* confineHome, const void* appender,
                             DriveAppendShortfall* shortfall) {
  DriveAppendShortfall unused;
  if (shortfall == nullptr) shortfall = &unused;
  *shortfall = {};
  MappedPath mapped;
  bool kept;
  int fd = ChunkDescriptor(localPath, ParseMode("ab"), confineHome, &mapped, &kept);
  // The descriptor of an earlier millisecond has just closed, or another look at a file wrote
  // out what was gathered: the host may have refused the appender's bytes then.
  int refused;
  if (gathered_appends::TakeFailure(localPath, appender, &refused, &shortfall->unwritten)) {
    if (fd >= 0) EndChunk(localPath, fd, kept, true);
    errno = refused;
    return -1;
  }
  if (fd < 0) return -1;
  if (kept) {
    int64_t end = gathered_appends::Append(fd, localPath, appender, buffer, size,
                                           &shortfall->unwritten);
    if (end < 0) {
      int error = errno;
      EndChunk(localPath, fd, kept, true);
      errno = error;
    }
    return end;
  }
  size_t written = 0;
  int error = gathered_appends::WriteAll(fd, buffer, size, &written);
  off_t end = error != 0 || mapped.device ? 0 : lseek(fd, 0, SEEK_CUR);
  if (error == 0 && end < 0) error = errno;
  if (close(fd) != 0 && errno != EINTR && error == 0) error = errno;
  if (error != 0) {
    shortfall->chunkWritten = written;
    errno = error;
    return -1;
  }
  return static_cast<int64_t>(end);
}

int DriveFileAppendsDone(const char* localPath, const void* appender, uint64_t* unwritten) {
  *unwritten = 0;
  open_cache::ReleaseChunks(localPath);
  int refused;
  if (!gathered_appends::TakeFailure(localPath, appender, &refused, unwritten)) return 0;
  errno = refused;
  return -1;
}

bool DriveFileChunk::Open(const char* localPath, const char* confineHome) {
  MappedPath mapped;
  int fd = ChunkDescriptor(localPath, ParseMode("rb"), confineHome, &mapped, &kept);
  if (fd < 0) return false;
  path = localPath;
  descriptor = fd;
  gathered_appends::WriteOutFileOf(fd);
  // Opened afresh or kept from such an open: a regular file, unless it is a device.
  if (mapped.device) {
    failed = true;
    errno = ESPIPE;
    return false;
  }
  return true;
}

DriveFileChunk::~DriveFileChunk() {
  if (descriptor >= 0) EndChunk(path, descriptor, kept, failed);
}

void DriveFileChunksDone(const char* localPath) { open_cache::ReleaseChunks(localPath); }

bool DriveIsDirectory(const char* localPath, const char* confineHome) {
  gathered_appends::WriteOutAll();
  MappedPath mapped;
  if (!MapChecked(localPath, true, confineHome, &mapped) || mapped.device) return false;
  struct stat st;
  return stat(mapped.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int DriveFileStatus(const char* localPath, DriveFileInfo* info, const char* confineHome) {
  gathered_appends::WriteOutAll();
  MappedPath mapped;
  if (!MapChecked(localPath, true, confineHome, &mapped)) return -1;
  struct statx sx;
  if (statx(AT_FDCWD, mapped.host.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return -1;
  struct stat st;
  if (stat(mapped.host.c_str(), &st) != 0) return -1;
  DriveFileInfo result;
  result.size = static_cast<uint64_t>(st.st_size);
  result.writeTime = st.st_mtime;
  result.accessTime = st.st_atime;
  result.createTime = (sx.stx_mask & STATX_BTIME) ? static_cast<time_t>(sx.stx_btime.tv_sec)
                                                  : st.st_mtime;
  result.isDirectory = S_ISDIR(st.st_mode);
  result.isRegular = S_ISREG(st.st_mode);
  result.isDevice = mapped.device;
  result.attributes = AttributesOf(st, mapped.device ? std::string() : mapped.name);
  if (info != nullptr) *info = result;
  return 0;
}

DWORD DriveGetAttributes(const char* localPath, const char* confineHome) {
  DriveFileInfo info;
  if (DriveFileStatus(localPath, &info, confineHome) != 0) return INVALID_FILE_ATTRIBUTES;
  return info.attributes;
}

int DriveSetReadOnly(const char* localPath, bool readOnly, const char* confineHome) {
  gathered_appends::WriteOutAll();
  MappedPath mapped;
  if (!MapChecked(localPath, true, confineHome, &mapped)) return -1;
  if (mapped.device) {
    errno = EACCES;
    return -1;
  }
  struct stat st;
  if (stat(mapped.host.c_str(), &st) != 0) return -1;
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  return chmod(mapped.host.c_str(), mode);
}

int DriveRemoveFile(const char* localPath, const char* confineHome) {
  gathered_appends::WriteOutAll();
  MappedPath mapped;
  struct stat st;
  if (!MapEntryToRemove(localPath, confineHome, &mapped, &st)) return -1;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  if (!S_ISLNK(st.st_mode) && !HasWriteBit(st)) {
    errno = EACCES;
    return -1;
  }
  // A descriptor kept for a transfer's chunks would hold the deleted file's space.
  open_cache::ReleaseChunksOf(st.st_dev, st.st_ino);
  return unlink(mapped.host.c_str());
}

int DriveRename(const char* fromPath, const char* toPath, const char* confineHome) {
  gathered_appends::WriteOutAll();
  MappedPath from, to;
  if (!MapChecked(fromPath, false, confineHome, &from)) return -1;
  if (!drive_mapping::Map(toPath, &to)) return -1;
  if (from.device || to.device || from.isRoot || to.isRoot) {
    errno = EACCES;
    return -1;
  }
  if (from.drive != to.drive) {
    errno = EXDEV;
    return -1;
  }
  std::string target = to.host;
  if (to.exists) {
    // Only a change of case of the same entry goes ahead, to the name as written.
    if (target != from.host) {
      errno = EEXIST;
      return -1;
    }
    std::string written = toPath;
    size_t cut = written.find_last_of("\\/");
    written = cut == std::string::npos ? written.substr(written.find(':') + 1) : written.substr(cut + 1);
    target = drive_mapping::HostParent(from.host) + "/" + written;
    if (target == from.host) return 0;
  }
  if (!drive_mapping::LeadsInside(target, false, to, confineHome)) return -1;
  if (renameat2(AT_FDCWD, from.host.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without RENAME_NOREPLACE: a hard link never replaces either.
  struct stat st;
  if (lstat(from.host.c_str(), &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    if (link(from.host.c_str(), target.c_str()) != 0) return -1;
    return unlink(from.host.c_str());
  }
  if (lstat(target.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(from.host.c_str(), target.c_str());
}

int DriveMakeDir(const char* localPath, const char* confineHome) {
  gathered_appends::WriteOutAll();
  MappedPath mapped;
  if (!drive_mapping::Map(localPath, &mapped)) return -1;
  if (mapped.device || mapped.exists) {
    errno = EEXIST;
    return -1;
  }
  if (!drive_mapping::LeadsInside(mapped.host, false, mapped, confineHome)) return -1;
  return mkdir(mapped.host.c_str(), 0777);
}

int DriveRemoveDir(const char* localPath, const char* confineHome) {
  gathered_appends::WriteOutAll();
  MappedPath mapped;
  struct stat st;
  if (!MapEntryToRemove(localPath, confineHome, &mapped, &st)) return -1;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  return rmdir(mapped.host.c_str());
}

int DriveTruncate(const char* localPath, uint64_t size, const char* confineHome) {
  gathered_appends::WriteOutAll();
  if (DriveIsDeviceName(localPath)) {
    errno = EACCES;
    return -1;
  }
  OpenMode mode = ParseMode("r+b");
  MappedPath mapped;
  int fd = OpenDescriptor(localPath, mode, confineHome, &mapped);
  if (fd < 0) return -1;
  int result = ftruncate(fd, static_cast<off_t>(size));
  int error = errno;
  close(fd);
  errno = error;
  return result;
}

int64_t DriveFreeBytes(const char* localPath) {
  gathered_appends::WriteOutAll();
  MappedPath mapped;
  if (!drive_mapping::Map(localPath, &mapped)) return -1;
  std::string host = mapped.host;
  struct statvfs vfs;
  while (statvfs(host.c_str(), &vfs) != 0) {
    if (host == "/" || host == "." || host == mapped.driveRoot) return -1;
    host = drive_mapping::HostParent(host);
  }
  return static_cast<int64_t>(static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize);
}

}  // namespace platform
