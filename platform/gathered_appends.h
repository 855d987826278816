// Inside the drives-and-files layer: the appends of a transfer's chunks, gathered in memory and
// written to the file up to 256 KB at a time. On the host each write call costs about as much as
// copying 16 KB, and the page cache sizes its entries by the write, so a 16 KB chunk written on
// its own costs the host about twice what it costs gathered.
//
// Only a descriptor kept for a transfer's chunks (open_cache.h) gathers. What it holds reaches
// the file before that descriptor closes, before the layer looks at or changes any file (every
// other call of drives.h and find_file.h; an open that does not empty its file and a chunk read
// wait only for their own file), at the end of a loop pass that leaves nothing queued (or, while
// the loop stays busy, once no append has come for two milliseconds), and when the program ends.
// So the program never sees one of its files without the bytes it has appended; another program
// may, until the pass is over.
//
// A write the host refuses while gathered bytes are written out is never lost in silence: the
// bytes that did not reach the file are counted for each appender that appended them, and its
// next append to that path, or the end of its appends (TakeFailure), is told.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace platform::gathered_appends {

// Gathers `size` bytes appended to `fd`, a kept descriptor opened with O_APPEND for `localPath`,
// for `appender` (whose appends these are: one upload, while it runs; several may append to one
// file through one descriptor), writing out first what the buffer cannot also hold. The file's
// length after them; -1 with errno set when the host refused a write, *unwritten then counting
// the bytes of this appender's earlier appends that never reached the file (the new ones are not
// appended either). The other appenders' lost bytes are kept for them (TakeFailure).
int64_t Append(int fd, const char* localPath, const void* appender, const void* bytes, size_t size,
               uint64_t* unwritten);

// Writes the `size` bytes as far as the host takes them; *written counts those it took. The
// host's errno (EIO where a write took nothing), or 0 when all were written.
int WriteAll(int fd, const void* bytes, size_t size, size_t* written);

// What is gathered for `fd`, which is about to close, reaches the file; the descriptor gathers
// nothing any more.
void WriteOutBeforeClose(int fd);
// Everything gathered reaches its file.
void WriteOutAll();
// What is gathered for the file (device and inode) reaches it; for a descriptor about to be read.
void WriteOutFileOf(int fd);

// The first refusal met while writing out bytes `appender` appended to `localPath`, not yet
// told: its errno and the appender's bytes that never reached the file. True once per refusal.
bool TakeFailure(const char* localPath, const void* appender, int* error, uint64_t* unwritten);

}  // namespace platform::gathered_appends
