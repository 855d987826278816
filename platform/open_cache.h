// Inside the drives-and-files layer: files opened again and again (a transfer opens its file for
// every chunk), in two ways.
//
// Opens made cheaper: mapping a local path to the host costs a look at every component; what a
// full open found is remembered with the identity (device and inode) of the file and of the
// directory the drive's link leads to, and a later open of the same local path that meets the
// very same file through the same drive link skips the mapping (the link is looked at again once
// per millisecond of the clock). Where the descriptor really leads is still checked on every
// open. Anything else (deleted, replaced, renamed, made read-only, moved outside, the drive
// linked elsewhere, the current directory or dosdevices/ folder changed) falls back to the full
// open, which decides. Only paths found exactly as written are remembered, so a name that
// appears later and matches better is never missed; links as the last component and devices are
// never remembered.
//
// Opens made fewer: the descriptors a transfer's chunks share within one millisecond (below).
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/drive_mapping.h"

namespace platform::open_cache {

// Type, mode, identity and size of an open file, and nothing else. Its times are not asked for:
// once they have been looked at, the host stamps the next write with fresh ones at once, which
// costs an inode update for every chunk appended. -1 with errno on failure.
int LookAtOpenFile(int fd, struct stat* out);

// After a full open that passed every check: `openPath` is what was opened, `opened` its fstat.
void Remember(const char* localPath, const char* confineHome, const drive_mapping::MappedPath& mapped,
              const std::string& openPath, const struct stat& opened);

// Opens the remembered file again with `flags` (O_CREAT is dropped) when it is still the same
// file through the same drive, still inside, and for writing still has a write bit. The descriptor, with
// *mapped and *opened filled in; -1 when the full open must decide.
int Reopen(const char* localPath, const char* confineHome, int flags, bool write,
           drive_mapping::MappedPath* mapped, struct stat* opened);

// The descriptors of a transfer's chunks. A transfer opens its file for every chunk; many chunks
// fall within one millisecond of the clock, and an open made in the same millisecond, with every
// check, finds what a new one would find: its descriptor serves them. From the next millisecond
// the file is opened afresh, so a file replaced, moved, made read-only or linked elsewhere counts
// from then on, as a changed drive link does.

// The descriptor kept for `localPath` opened with `flags`, still of this millisecond; -1 when a
// fresh open must be made. It stays the cache's: the caller never closes it.
int KeptForChunk(const char* localPath, const char* confineHome, int flags);
// Takes `fd`, just opened for `localPath` with `flags`, for the chunks of this millisecond; the
// descriptor it replaces is closed. False when it is not taken: the caller closes it then.
bool KeepForChunks(const char* localPath, const char* confineHome, int flags, int fd);
// The transfer of `localPath` is over, or a chunk failed: its kept descriptors are closed.
void ReleaseChunks(const char* localPath);
// The file (device and inode) is being deleted: descriptors kept for it must not hold its space.
void ReleaseChunksOf(dev_t device, ino_t inode);

}  // namespace platform::open_cache
