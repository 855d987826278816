// A chunk of a regular file sent from the file to the socket inside the host (through the
// socket's pipe, or by sendfile where it has none), the part the host has no room for read into
// the caller's buffer at once.

#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>

#include "platform/no_pipe_signal.h"
#include "platform/winsock_host.h"
#include "platform/winsock_table.h"

namespace winsock {

using namespace internal;

namespace {

// The file has ended: what the host gathered goes out now.
void FileEnded(SOCKET handle) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  Sock* s = FindLocked(t, handle);
  if (!s) return;
  if (int failed = FlushHeld(*s)) BreakForNextCall(*s, failed);
  // Segments gathered for the file go out once its last pipe has.
  if (s->HoldsFileBytes()) s->uncorkAfterHeld = true;
  else Cork(*s, false);
}

// What the host takes of the chunk now, at most `most` bytes. Staged output goes first: the
// file's bytes never overtake it.
int SendFromFile(SOCKET handle, int file, int64_t offset, int most) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  Sock* s = FindLocked(t, handle);
  if (!s || s->type != SOCK_STREAM || s->state != State::Connected || s->sendShutdown ||
      s->pendingError || s->brokenBy)
    return 0;  // the send of the rest meets what is wrong
  if (s->staged > 0) {
    if (int failed = FlushOutbox(*s)) {
      BreakForNextCall(*s, failed);
      return 0;
    }
  }
  if (s->staged > 0 || most <= 0) return 0;
  if (s->sendsAtOnce) SendAtOnce(*s, false);  // a bulk transfer, as MSG_PARTIAL shows
  Cork(*s, true);
  int piped = PipeFromFile(*s, handle, file, offset, most);
  if (piped >= 0) return piped;
  off_t position = static_cast<off_t>(offset);
  int sent = 0;
  NoPipeSignal quiet;
  while (sent < most) {
    ssize_t n = ::sendfile(s->fd, file, &position, static_cast<size_t>(most - sent));
    if (n > 0) {
      sent += static_cast<int>(n);
      s->handed += static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) break;  // the file ends here
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      s->enabled |= FD_WRITE;
      SyncLocked(*s, handle, 0, false);
    } else {
      BreakForNextCall(*s, errno);
    }
    break;
  }
  return sent;
}

// Reads up to `length` bytes at `offset`, fewer only where the file ends; -1 on an error.
int ReadUpTo(int file, int64_t offset, char* into, int length) {
  int got = 0;
  while (got < length) {
    ssize_t n = ::pread(file, into + got, static_cast<size_t>(length - got),
                        static_cast<off_t>(offset + got));
    if (n > 0) {
      got += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    break;
  }
  return got;
}

}  // namespace

int SendFileChunk(SOCKET handle, int file, int64_t offset, int length, int most, char* rest,
                  int* chunk) {
  if (!chunk || length < 0 || offset < 0 || (!rest && length > 0)) return Fail(WSAEFAULT);
  *chunk = 0;
  if (most > length) most = length;
  int sent = SendFromFile(handle, file, offset, most);
  int read = sent < length ? ReadUpTo(file, offset + sent, rest, length - sent) : 0;
  if (read < 0) return Fail(ERROR_READ_FAULT);
  *chunk = sent + read;
  if (*chunk < length) FileEnded(handle);
  return sent;
}

}  // namespace winsock
