// A file's chunks gathered in a host pipe on their way to the socket. Each chunk goes from the
// file's cached pages into the pipe without a copy (splice), and a full pipe goes to the socket
// on a sender thread while the next one fills. A peer served beside many others is so woken once
// for many chunks, and the host's work of sending, which on loopback includes the receiving
// side's, is not done on the loop's thread.
//
// Bytes in a pipe count as sent. So a pipe never holds them for long: it goes when the next
// chunk would not fit, when the file ends, before any other output on the socket, and at the end
// of a loop pass that leaves it behind. One pipe is on its way at a time, so the bytes keep their
// order; a pipe that is due while the other is on its way goes once that one is back. A pipe
// holds the pages, not the file, so a file deleted meanwhile is let go. A close makes room in the
// host for the pipes and lets them go on in the background, as a graceful close hands on what
// the host holds.

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/loop_internal.h"
#include "platform/winsock_host.h"
#include "platform/winsock_table.h"

namespace winsock::internal {

namespace {

// Two of these per socket: what a slow reader may still be owed after its transfer's end is
// about what one pipe of twice the size held.
constexpr int kPipeSize = 131072;
// A smaller pipe (the user's share of pipe memory spent) gathers too little to be worth it.
constexpr int kLeastPipe = 65536;
// Passes without a new chunk after which a transfer counts as no longer moving: a chunk takes
// two passes (its step, then its completion notice).
constexpr uint64_t kStillPasses = 3;
// A peer that takes nothing of a closed socket's pipe for this long is given up.
constexpr unsigned kClosingTimeoutMs = 60000;

// The pipe to fill: the spare one, or a new one. False where none can be had now.
bool OpenPipe(Sock& s) {
  if (s.pipe.Open()) return true;
  if (s.spare.Open()) {
    s.pipe = s.spare;
    s.spare = HostPipe{};
    return true;
  }
  if (s.noPipe) return false;
  int ends[2];
  if (!PipeSendersReady() || ::pipe2(ends, O_NONBLOCK | O_CLOEXEC) < 0) {
    s.noPipe = !s.sending;
    return false;
  }
  ::fcntl(ends[1], F_SETPIPE_SZ, kPipeSize);  // refused past the user's share: the size stays
  int capacity = ::fcntl(ends[1], F_GETPIPE_SZ);
  if (capacity < kLeastPipe) {
    ::close(ends[0]);
    ::close(ends[1]);
    s.noPipe = !s.sending;
    return false;
  }
  s.pipe = HostPipe{ends[0], ends[1], capacity};
  return true;
}

// The pipe being filled goes to a sender; the spare one is filled next.
void HandPipe(Sock& s) {
  ++T().sendsOnTheirWay;
  auto send = std::make_shared<PipeSend>();
  send->owner = &s;
  send->fd = s.fd;
  send->pipe = s.pipe;
  send->left.store(s.piped, std::memory_order_relaxed);
  s.pipe = HostPipe{};
  s.piped = 0;
  s.flushDue = false;
  s.sending = send;
  StartPipeSend(send);
}

// Where no other socket is sending a file, the loop's thread sends the pipe itself while the
// host has room: handing it over costs two thread wake-ups a pipe, and a lone reader kept busy
// costs the sending thread little. A sender takes what the host has no room for now. The
// host's errno of a hard error.
int SendOrHand(Sock& s) {
  Table& t = T();
  if (t.sendsOnTheirWay == 0 && t.piping.size() <= 1) {
    std::atomic<int> left{s.piped};
    int error = SendFromPipe(s.fd, s.pipe, left);
    s.piped = left.load(std::memory_order_relaxed);
    if (error != EAGAIN && error != 0) return error;
    if (s.piped == 0) return 0;
  }
  HandPipe(s);
  return 0;
}

void DropHeld(Sock& s) {
  if (s.piped > 0) {
    // The pipe cannot be emptied without reading it: a new one takes its place.
    s.pipe.Close();
    s.lostSentBytes = true;
  }
  s.piped = 0;
  s.flushDue = false;
  if (s.sending && !s.sending->cancelled.load(std::memory_order_relaxed)) {
    if (s.sending->left.load(std::memory_order_relaxed) > 0) s.lostSentBytes = true;
    CancelPipeSend(*s.sending);
  }
}

// Writes the staged output, then what fits of `data`, into the pipe being filled: the bytes
// written, or -1 where it has no room for the staged output.
ssize_t PipeStagedAnd(Sock& s, const char* data, int length) {
  if (!OpenPipe(s)) return -1;
  int room = s.pipe.capacity - s.piped;
  if (room <= s.staged || (length == 0 && s.staged == 0)) return -1;
  iovec parts[2];
  int count = 0;
  if (s.staged > 0) parts[count++] = {s.outbox.get(), static_cast<size_t>(s.staged)};
  if (length > 0)
    parts[count++] = {const_cast<char*>(data), static_cast<size_t>(std::min(length, room - s.staged))};
  ssize_t n;
  do {
    n = ::writev(s.pipe.in, parts, count);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return -1;
  s.piped += static_cast<int>(n);
  s.handed += static_cast<uint64_t>(n);
  return n;
}

// What waits for nothing but the held bytes is done once they have gone.
void AfterHeld(Sock& s) {
  if (s.HoldsFileBytes()) return;
  if (s.uncorkAfterHeld) {
    s.uncorkAfterHeld = false;
    Cork(s, false);
  }
  if (s.shutdownAfterHeld >= 0) {
    ::shutdown(s.fd, s.shutdownAfterHeld);
    s.shutdownAfterHeld = -1;
  }
}

void ListForPassEnd(Table& t, Sock& s, SOCKET handle) {
  s.pipedPass = t.pass;
  if (s.awaitsPassEnd) return;
  s.awaitsPassEnd = true;
  t.piping.push_back(handle);
  t.anyPiping.store(true, std::memory_order_relaxed);
}

// Makes room in the host for what the pipes hold, beyond its own limits, so that a closed
// socket's last bytes are soon the host's to send like the rest.
void WidenHostFor(Sock& s) {
  int size = 0;
  socklen_t length = sizeof size;
  if (::getsockopt(s.fd, host::kSolSocket, host::kSoSndBuf, &size, &length) < 0) return;
  // The host doubles what it is given, and reports the doubled size.
  int wanted = size / 2 + static_cast<int>(s.FileBytesHeld());
  if (::setsockopt(s.fd, host::kSolSocket, host::kSoSndBufForce, &wanted, sizeof wanted) < 0 &&
      wanted * 2 > size)
    ::setsockopt(s.fd, host::kSolSocket, host::kSoSndBuf, &wanted, sizeof wanted);
  int unlimited = 0x7FFFFFFF;
  ::setsockopt(s.fd, host::kIpProtoTcp, host::kTcpNotSentLowWater, &unlimited, sizeof unlimited);
}

// A live socket's send came back: the next pipe goes if it is due, else staged output, and a
// caller waiting for room hears of it.
void GoOnSending(Sock& s) {
  if (s.hangup) return;
  if (s.piped > 0 && (s.flushDue || s.staged > 0 || s.piped >= s.pipe.capacity / 2))
    HandPipe(s);
  if (!s.sending && s.staged > 0) {
    if (int failed = FlushOutbox(s)) BreakForNextCall(s, failed);
  }
  AfterHeld(s);
  if (s.staged == 0 && Wants(s, FD_WRITE)) {
    PostLocked(s, s.handle, FD_WRITE, 0);
    s.enabled &= ~FD_WRITE;
  }
  SyncLocked(s, s.handle, 0, false);
}

}  // namespace

void HostPipe::Close() {
  if (out >= 0) ::close(out);
  if (in >= 0) ::close(in);
  *this = HostPipe{};
}

int FlushHeld(Sock& s) {
  if (s.piped > 0) {
    if (s.sending) {
      s.flushDue = true;
    } else if (int error = SendOrHand(s)) {
      DropHeld(s);
      return error;
    }
  }
  AfterHeld(s);
  return 0;
}

void ReleasePipe(Sock& s) {
  DropHeld(s);
  s.pipe.Close();
  s.spare.Close();
}

int PipeFromFile(Sock& s, SOCKET handle, int file, int64_t offset, int most) {
  auto waitForRoom = [&s, handle] {
    // FD_WRITE says when: the send on its way comes back and the pipe is free.
    s.enabled |= FD_WRITE;
    SyncLocked(s, handle, 0, false);
    return 0;
  };
  auto broken = [&s](int error) {
    BreakForNextCall(s, error);
    return 0;
  };
  if (s.piped > 0 && s.piped + most > s.pipe.capacity) {
    if (int error = FlushHeld(s)) return broken(error);
  }
  if (!OpenPipe(s)) return s.sending ? waitForRoom() : -1;
  if (s.piped > 0 && s.piped + most > s.pipe.capacity) return waitForRoom();
  s.uncorkAfterHeld = false;
  off_t position = static_cast<off_t>(offset);
  int taken = 0;
  int error = 0;
  bool handed = false;
  while (taken < most) {
    ssize_t n = ::splice(file, &position, s.pipe.in, nullptr, static_cast<size_t>(most - taken),
                         SPLICE_F_NONBLOCK | SPLICE_F_MOVE);
    if (n > 0) {
      taken += static_cast<int>(n);
      s.piped += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (error == EAGAIN && !handed && !s.sending) {
      // The pipe ran out of room before its bytes did (a chunk off the page boundaries takes
      // one page more): it goes now, and the chunk goes on in the other.
      handed = true;
      if (int failed = FlushHeld(s)) return broken(failed);
      if (OpenPipe(s)) {
        error = 0;
        continue;
      }
    }
    break;  // the file ends, or the pipes are full
  }
  if (taken == 0 && s.piped == 0 && !s.sending && error && error != EAGAIN) {
    // A file the host cannot splice: it goes by sendfile from now on.
    ReleasePipe(s);
    s.noPipe = true;
    return -1;
  }
  if (taken > 0) {
    s.handed += static_cast<uint64_t>(taken);
    ListForPassEnd(T(), s, handle);
  }
  return taken;
}

int PipeAfterHeld(Sock& s, SOCKET handle, const char* data, int length) {
  if (!s.sending) return -1;
  ssize_t n = PipeStagedAnd(s, data, length);
  if (n <= 0) return -1;
  ListForPassEnd(T(), s, handle);
  int taken = ConsumeStaged(s, n);
  return s.staged > 0 ? -1 : taken;
}

bool PipeStagedAfterHeld(Sock& s) {
  if (s.staged == 0) return true;
  if (OpenPipe(s) && s.pipe.capacity - s.piped <= s.staged) {
    int grown = ::fcntl(s.pipe.in, F_SETPIPE_SZ, s.pipe.capacity + kOutboxSize);
    if (grown > s.pipe.capacity) s.pipe.capacity = grown;
  }
  ssize_t n = PipeStagedAnd(s, nullptr, 0);
  if (n > 0) ConsumeStaged(s, n);
  s.flushDue = s.piped > 0;
  return s.staged == 0;
}

void CloseAfterSends(Sock& s, bool hard) {
  if (s.lostSentBytes) {
    ReleasePipe(s);  // nothing may go after bytes that were lost
    hard = true;
  }
  auto last = std::make_shared<PipeSend>();
  last->fd = s.fd;
  last->closes = true;
  if (FlushHeld(s)) hard = true;  // the bytes the host refused are lost
  if (!hard && !PipeStagedAfterHeld(s)) hard = true;
  last->closeHard = hard;
  if (!hard) {
    WidenHostFor(s);
    unsigned timeout = kClosingTimeoutMs;
    ::setsockopt(s.fd, host::kIpProtoTcp, host::kTcpUserTimeout, &timeout, sizeof timeout);
  }
  Cork(s, false);
  last->pipe = s.pipe;
  last->left.store(s.piped, std::memory_order_relaxed);
  last->shutdownHow = s.shutdownAfterHeld;
  s.pipe = HostPipe{};
  s.piped = 0;
  if (s.sending) {
    if (hard) s.sending->lastTry.store(true);
    s.sending->owner = nullptr;
    last->after = std::move(s.sending);
  }
  ReleasePipe(s);
  StartPipeSend(last);
}

void OnPipesSent(Table& t) {
  for (const std::shared_ptr<PipeSend>& send : TakeSentPipes()) {
    if (!send->closes) --t.sendsOnTheirWay;
    if (!send->owner) continue;  // its socket is closed
    Sock& s = *send->owner;
    if (s.sending != send) continue;
    s.sending.reset();
    s.hangupAwaitsSend = false;  // the interest comes back with GoOnSending, and the hangup with it
    bool sent = send->left.load() == 0 && !send->error;
    if (sent && !send->cancelled.load() && !s.spare.Open()) {
      s.spare = send->pipe;
      send->pipe = HostPipe{};
    }
    if (!sent) {
      if (!send->cancelled.load()) s.lostSentBytes = true;
      if (send->error) BreakForNextCall(s, send->error);
      DropHeld(s);
    }
    GoOnSending(s);
  }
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
