// Drives and files: local paths in the Windows form ("c:\ftp\pub\readme.txt") mapped to the
// host.
//
// Drive letters are symbolic links in a folder dosdevices/ beside TARVIX.INI (dosdevices/d: ->
// any host directory); without dosdevices/c:, C: is the host's root directory. Every component
// is found without regard to ASCII case (the exact name first, else the lowest name in byte
// order among the case-blind matches, else a file whose short alias it is; see short_name.h).
// A symbolic link that leads outside its drive's directory is not followed; when confineHome
// (the drive path of a confined user's home) is given, nothing that leads outside that home's
// real directory is reached either. Both are checked on what is actually opened.
//
// Hidden means a name starting with a dot; read-only means no write bit, and a read-only file is
// never written, truncated or deleted, also for root. The process's own current directory is
// never changed. A device name ("PRN:", "AUX:", "LPT1:" to "LPT4:", "COM1:" to "COM4:", any
// case, with or without the colon, as the whole path) opens only through its own link,
// dosdevices/lpt1 and so on; without that link it is not found.
//
// The int functions return 0 on success and -1 with errno set, as the C runtime does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/non_copyable.h"
#include "platform/windows.h"

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

namespace platform {

// The host folder that holds dosdevices/ (TARVIX.INI's folder). Until it is set, the process's
// working directory at the first use.
void SetDosDevicesFolder(const std::string& hostFolder);
const std::string& DosDevicesFolder();

// The letters of the drives there are, lower case and in order: those linked in dosdevices/
// ("d:" -> a host directory), and c, which is the host's root when it has no link.
std::string DriveLetters();

// The layer's current directory (a local path, "c:\" at first), against which relative paths
// are taken and in which WinExec starts programs. Stands in for _chdrive and _chdir; the
// process's own directory stays where it is. Fails for a path that is no directory.
int DriveSetCurrentDirectory(const char* localPath);
std::string DriveCurrentDirectory();

// True for the ten device names, as the whole path.
bool DriveIsDeviceName(const char* localPath);

// The host path of a local path: components found case-blind, a missing tail kept as written
// (so files not yet created keep their names). False when the drive does not exist, a device
// has no link, or the path leads outside the drive (or the confined home).
bool DriveHostPath(const char* localPath, std::string* hostPath, const char* confineHome = nullptr);

// Modes a file the layer creates gets (less the process's umask).
constexpr unsigned SHARED_FILE_MODE = 0666;
constexpr unsigned OWNER_ONLY_MODE = 0600;

// fopen for the modes "rb", "rt" (CR before LF dropped), "wb", "ab", "r+b" (and "r", "w", "a",
// "wt", "at" as binary). Refuses directories, FIFOs, sockets and device nodes (devices only
// through their names) and never blocks; a read-only file does not open for writing. A file it
// creates gets createMode; an existing file keeps its own.
FILE* DriveFileOpen(const char* localPath, const char* mode, const char* confineHome = nullptr,
                    unsigned createMode = SHARED_FILE_MODE);

// One chunk of a file, opened with every rule of DriveFileOpen: up to `size` bytes from
// `offset` (a device streams from where it is). The bytes read, fewer only at the end, 0 there;
// -1 with errno set. The chunks of one millisecond share one open (see open_cache.h).
int64_t DriveFileReadChunk(const char* localPath, uint64_t offset, void* buffer, size_t size,
                           const char* confineHome = nullptr);
// What a failed append leaves to account for.
struct DriveAppendShortfall {
  uint64_t unwritten = 0;     // bytes of the appender's earlier appends that never reached the file
  uint64_t chunkWritten = 0;  // bytes of the failing append's own that did reach it
};
// Appends `size` bytes as DriveFileOpen's "ab" would, for `appender` (whose appends these are:
// one upload, while it runs, whatever else appends to the file). The file's length after them
// (0 for a device); -1 with errno set, also when not all were written, with *shortfall filled
// in. The appends of a regular file may be gathered and reach the host a few hundred KB at a
// time (gathered_appends.h): a write the host refuses then fails the appender's next append, or
// its DriveFileAppendsDone.
int64_t DriveFileAppendChunk(const char* localPath, const void* buffer, size_t size,
                             const char* confineHome = nullptr, const void* appender = nullptr,
                             DriveAppendShortfall* shortfall = nullptr);
// The appender's appends to `localPath` are over: everything appended is in the file, and
// nothing of it stays open. -1 with errno set when the host refused some of it, *unwritten
// counting the appender's bytes that never reached the file.
int DriveFileAppendsDone(const char* localPath, const void* appender, uint64_t* unwritten);
// A regular file opened for one chunk to be sent straight from the file
// (winsock::SendFileChunk), as DriveFileReadChunk opens it. The descriptor stays valid while the
// object lives (the layer may keep it for the next chunk); the caller never closes it.
class DriveFileChunk : private NonCopyable {
 public:
  DriveFileChunk() = default;
  ~DriveFileChunk();

  // False with errno set; a device, which streams, is refused (ESPIPE).
  bool Open(const char* localPath, const char* confineHome = nullptr);
  int Descriptor() const { return descriptor; }
  // The file could not be read: its descriptor is not kept for the next chunk.
  void Failed() { failed = true; }

 private:
  const char* path = nullptr;
  int descriptor = -1;
  bool kept = false;
  bool failed = false;
};

// The transfer of `localPath` in chunks is over: nothing of it stays open.
void DriveFileChunksDone(const char* localPath);

// Directory test without changing any current directory.
bool DriveIsDirectory(const char* localPath, const char* confineHome = nullptr);

struct DriveFileInfo {
  uint64_t size = 0;
  time_t writeTime = 0;   // last write, UTC seconds
  time_t accessTime = 0;
  time_t createTime = 0;  // the host's birth time where known, else the last write
  DWORD attributes = 0;   // FILE_ATTRIBUTE_ bits
  bool isDirectory = false;
  bool isRegular = false;
  bool isDevice = false;  // reached through a device name
};
// stat: sizes in 64 bits; symbolic links followed (within the rules above).
int DriveFileStatus(const char* localPath, DriveFileInfo* info, const char* confineHome = nullptr);
// GetFileAttributes: INVALID_FILE_ATTRIBUTES when not found.
DWORD DriveGetAttributes(const char* localPath, const char* confineHome = nullptr);
// Sets (removes every write bit) or clears (gives the owner the write bit) the read-only
// attribute.
int DriveSetReadOnly(const char* localPath, bool readOnly, const char* confineHome = nullptr);

// remove: a file only (never a directory or a device); a read-only file is not deleted.
int DriveRemoveFile(const char* localPath, const char* confineHome = nullptr);
// rename: never replaces an existing target; both paths on one drive.
int DriveRename(const char* fromPath, const char* toPath, const char* confineHome = nullptr);
int DriveMakeDir(const char* localPath, const char* confineHome = nullptr);
// rmdir: an empty directory only.
int DriveRemoveDir(const char* localPath, const char* confineHome = nullptr);
// Cuts a regular, writable file to its first `size` bytes (REST before STOR).
int DriveTruncate(const char* localPath, uint64_t size, const char* confineHome = nullptr);
// Bytes available to the caller on the drive (or device) of the path, 64 bits; -1 on failure.
int64_t DriveFreeBytes(const char* localPath);

}  // namespace platform
