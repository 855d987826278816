// A file's chunks gathered in a host pipe on their way to the socket. Each chunk goes from the
// file's cached pages into the pipe without a copy (splice), and the pipe goes to the socket a
// few hundred KB at a time. A peer served beside many others is so woken once for many chunks:
// waking a peer costs the one sending thread more than the bytes do.
//
// Bytes in the pipe count as sent. So the pipe never holds them for long: it goes out when the
// next chunk would not fit, when the file ends, before any other output on the socket, and at
// the end of a loop pass that leaves it behind. What the host has no room for waits in the pipe
// until it has; the pipe holds the pages, not the file, so a file deleted meanwhile is let go. A
// close makes room in the host for the pipe, or else hands it on in the background, as a
// graceful close hands on what the host holds.

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/loop_internal.h"
#include "platform/no_pipe_signal.h"
#include "platform/winsock_host.h"
#include "platform/winsock_table.h"

namespace winsock::internal {

namespace {

constexpr int kPipeSize = 262144;
// A smaller pipe (the user's share of pipe memory spent) gathers too little to be worth it.
constexpr int kLeastPipe = 65536;
// Passes without a new chunk after which a transfer counts as no longer moving: a chunk takes
// two passes (its step, then its completion notice).
constexpr uint64_t kStillPasses = 3;
// A peer that takes nothing of a closed socket's pipe for this long is given up.
constexpr unsigned kClosingTimeoutMs = 60000;

void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool OpenPipe(Sock& s) {
  if (s.pipeCapacity != 0) return s.pipeCapacity > 0;
  s.pipeCapacity = -1;
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) < 0) return false;
  ::fcntl(ends[1], F_SETPIPE_SZ, kPipeSize);  // refused past the user's share: the size stays
  int capacity = ::fcntl(ends[1], F_GETPIPE_SZ);
  if (capacity < kLeastPipe) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  s.pipeOut = ends[0];
  s.pipeIn = ends[1];
  s.pipeCapacity = capacity;
  return true;
}

void DropHeld(Sock& s) {
  if (s.piped > 0) {
    // The pipe cannot be emptied without reading it: a new one takes its place.
    CloseIfOpen(s.pipeOut);
    CloseIfOpen(s.pipeIn);
    s.pipeCapacity = 0;
    s.lostSentBytes = true;
  }
  s.piped = 0;
  s.pipeWaits = false;
}

// Sends from the pipe until it is empty or the host is full; the host's errno of a hard error.
int SplicePipe(Sock& s) {
  if (s.piped == 0) {
    s.pipeWaits = false;
    return 0;
  }
  NoPipeSignal quiet;
  while (s.piped > 0) {
    ssize_t n = ::splice(s.pipeOut, nullptr, s.fd, nullptr, static_cast<size_t>(s.piped),
                         SPLICE_F_NONBLOCK | SPLICE_F_MOVE);
    if (n > 0) {
      s.piped -= static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      s.pipeWaits = true;
      return 0;
    }
    return n < 0 && errno != ENODATA ? errno : EIO;  // ENODATA: the file was cut under its pages
  }
  s.pipeWaits = false;
  return 0;
}

void ListForPassEnd(Table& t, Sock& s, SOCKET handle) {
  s.pipedPass = t.pass;
  if (s.awaitsPassEnd) return;
  s.awaitsPassEnd = true;
  t.piping.push_back(handle);
  t.anyPiping.store(true, std::memory_order_relaxed);
}

void FinishClosing(Table& t, uint64_t key, bool hard) {
  auto it = t.closing.find(key);
  if (it == t.closing.end()) return;
  Sock& s = *it->second;
  platform::loop::WatchDescriptor(s.fd, key, 0, true);
  if (hard) {
    ::linger abort{1, 0};
    ::setsockopt(s.fd, host::kSolSocket, host::kSoLinger, &abort, sizeof abort);
  } else {
    ReadAwayUnreadInput(s.fd);
  }
  ReleasePipe(s);
  ::close(s.fd);
  t.closing.erase(it);
}

// Makes room in the host for what the pipe holds, beyond its own limits, so that a closed
// socket's last bytes are the host's to send like the rest.
void WidenHostFor(Sock& s) {
  int size = 0;
  socklen_t length = sizeof size;
  if (::getsockopt(s.fd, host::kSolSocket, host::kSoSndBuf, &size, &length) < 0) return;
  // The host doubles what it is given, and reports the doubled size.
  int wanted = size / 2 + s.piped;
  if (::setsockopt(s.fd, host::kSolSocket, host::kSoSndBufForce, &wanted, sizeof wanted) < 0 &&
      wanted * 2 > size)
    ::setsockopt(s.fd, host::kSolSocket, host::kSoSndBuf, &wanted, sizeof wanted);
  int unlimited = 0x7FFFFFFF;
  ::setsockopt(s.fd, host::kIpProtoTcp, host::kTcpNotSentLowWater, &unlimited, sizeof unlimited);
}

// At the program's end the loop runs no more: a pipe still waiting is handed to the host if it
// takes it, and otherwise its connection is reset, so that no peer takes what it got for the
// whole file.
void EndClosings() {
  Table& t = T();
  std::unique_lock lock(t.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  while (!t.closing.empty()) {
    uint64_t key = t.closing.begin()->first;
    Sock& s = *t.closing.begin()->second;
    bool lost = FlushHeld(s) != 0 || s.HoldsFileBytes();
    FinishClosing(t, key, lost || s.lostSentBytes);
  }
}

}  // namespace

int FlushHeld(Sock& s) {
  int error = SplicePipe(s);
  if (error) DropHeld(s);
  if (!s.HoldsFileBytes() && s.shutdownAfterHeld >= 0) {
    ::shutdown(s.fd, s.shutdownAfterHeld);
    s.shutdownAfterHeld = -1;
  }
  return error;
}

void ReleasePipe(Sock& s) {
  DropHeld(s);
  CloseIfOpen(s.pipeOut);
  CloseIfOpen(s.pipeIn);
}

int PipeFromFile(Sock& s, SOCKET handle, int file, int64_t offset, int most) {
  if (!OpenPipe(s)) return -1;
  auto broken = [&s](int error) {
    BreakForNextCall(s, error);
    return 0;
  };
  if (s.pipeWaits || s.piped + most > s.pipeCapacity) {
    if (int error = FlushHeld(s)) return broken(error);
    if (s.HoldsFileBytes()) {
      // The host is full: nothing more is taken until it has room, and FD_WRITE says when.
      s.enabled |= FD_WRITE;
      SyncLocked(s, handle, 0, false);
      return 0;
    }
  }
  off_t position = static_cast<off_t>(offset);
  int taken = 0;
  int error = 0;
  bool flushed = false;
  while (taken < most) {
    ssize_t n = ::splice(file, &position, s.pipeIn, nullptr, static_cast<size_t>(most - taken),
                         SPLICE_F_NONBLOCK | SPLICE_F_MOVE);
    if (n > 0) {
      taken += static_cast<int>(n);
      s.piped += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (error == EAGAIN && !flushed) {
      // The pipe ran out of room before its bytes did (a chunk off the page boundaries takes
      // one page more): it goes now, and the chunk follows.
      flushed = true;
      if (int failed = FlushHeld(s)) return broken(failed);
      if (!s.HoldsFileBytes()) {
        error = 0;
        continue;
      }
    }
    break;  // the file ends, or the pipe is full
  }
  if (taken == 0 && s.piped == 0 && error && error != EAGAIN) {
    // A file the host cannot splice: it goes by sendfile from now on.
    ReleasePipe(s);
    s.pipeCapacity = -1;
    return -1;
  }
  if (taken > 0) {
    s.handed += static_cast<uint64_t>(taken);
    ListForPassEnd(T(), s, handle);
  }
  return taken;
}

bool DrainAfterClose(Table& t, std::unique_ptr<Sock>& s, SOCKET handle) {
  if (!s->HoldsFileBytes()) return false;
  if (int error = FlushHeld(*s)) NoteBroken(*s, error);
  if (!s->HoldsFileBytes()) return false;
  WidenHostFor(*s);
  if (int error = FlushHeld(*s)) NoteBroken(*s, error);
  if (!s->HoldsFileBytes()) return false;
  static const bool endsAtExit = std::atexit(EndClosings) == 0;
  (void)endsAtExit;
  unsigned timeout = kClosingTimeoutMs;
  ::setsockopt(s->fd, host::kIpProtoTcp, host::kTcpUserTimeout, &timeout, sizeof timeout);
  int value = 0;
  ::setsockopt(s->fd, host::kIpProtoTcp, host::kTcpCork, &value, sizeof value);
  uint64_t key = kClosingKey | t.nextClosing++;
  if (!platform::loop::WatchDescriptor(s->fd, key, EPOLLOUT, s->kernelMask != 0))
    return false;  // the caller closes it as any other
  t.closing.emplace(key, std::move(s));
  return true;
}

void OnClosingReady(Table& t, uint64_t key, uint32_t events) {
  auto it = t.closing.find(key);
  if (it == t.closing.end()) return;
  Sock& s = *it->second;
  bool hard = false;
  if (events & (EPOLLERR | EPOLLHUP)) {
    hard = true;
  } else if (FlushHeld(s)) {
    hard = true;
  } else if (s.HoldsFileBytes()) {
    return;
  }
  FinishClosing(t, key, hard || s.lostSentBytes);
}

void OnPassEnd(bool queueEmpty) {
  Table& t = T();
  if (!t.anyPiping.load(std::memory_order_relaxed)) return;  // most passes: nothing to look at
  std::lock_guard lock(t.mutex);
  ++t.pass;
  size_t kept = 0;
  for (SOCKET handle : t.piping) {
    Sock* s = FindLocked(t, handle);
    if (!s) continue;
    if (s->piped > 0 && (queueEmpty || t.pass - s->pipedPass >= kStillPasses)) {
      if (int error = FlushHeld(*s)) BreakForNextCall(*s, error);
      SyncLocked(*s, handle, 0, false);  // a pipe the host had no room for waits for it
    }
    if (s->piped > 0) {
      t.piping[kept++] = handle;
    } else {
      s->awaitsPassEnd = false;
    }
  }
  t.piping.resize(kept);
  t.anyPiping.store(kept > 0, std::memory_order_relaxed);
}

}  // namespace winsock::internal
