// Inside the drives-and-files layer: files opened again and again (a transfer opens its file for
// every chunk). Mapping a local path to the host costs a look at every component; what a full
// open found is remembered with the identity (device and inode) of the file and of the
// directory the drive's link leads to, and a later open of the same local path that meets the
// very same file through the same drive link skips the mapping (the link is looked at again
// once per millisecond of the clock). Where the descriptor really
// leads is still checked on every open. Anything else (deleted, replaced, renamed, made
// read-only, moved outside, the drive linked elsewhere, the current directory or dosdevices/
// folder changed) falls back to the full open, which decides. Only paths found exactly as
// written are remembered, so a name that appears later and matches better is never missed;
// links as the last component and devices are never remembered.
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

}  // namespace platform::open_cache
