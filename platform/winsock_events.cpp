// Winsock's WSAAsyncSelect over the loop's epoll set: which host readiness becomes which notice,
// and when an event is enabled again.
//
// An event is posted only while it is selected and enabled; the epoll interest follows what
// could be posted, so a socket whose event is not re-enabled leaves the loop asleep (an interest
// that has just produced a notice is kept until it fires once more without one, which spares an
// epoll_ctl per chunk on a busy transfer).

#include <sys/epoll.h>

#include "platform/loop_internal.h"
#include "platform/winsock_host.h"
#include "platform/winsock_table.h"

namespace winsock {
namespace internal {

constexpr uint32_t kIn = EPOLLIN;
constexpr uint32_t kOut = EPOLLOUT;
constexpr uint32_t kNone = 0;

bool Wants(const Sock& s, long event) {
  return s.window && (s.selected & event) && (s.enabled & event);
}

namespace {

uint32_t DesiredMask(const Sock& s) {
  if (!s.window || !s.selected) return 0;
  switch (s.state) {
    case State::Fresh: return 0;
    case State::Listening: return Wants(s, FD_ACCEPT) ? kIn : kNone;
    case State::Connecting: return kOut;
    case State::Datagram:
      return (Wants(s, FD_READ) ? kIn : kNone) | (Wants(s, FD_WRITE) ? kOut : kNone);
    case State::Connected: break;
  }
  if (s.hangup || s.hangupAwaitsSend) return 0;
  // Staged output is handed to the host as soon as it has room, whatever is selected.
  // While a pipe is on its way, its coming back says when there is room.
  uint32_t mask = (Wants(s, FD_WRITE) || s.staged > 0) && !s.sending ? kOut : kNone;
  if (s.peerFinSeen) return mask;
  bool closeWanted = Wants(s, FD_CLOSE) && !s.closeReported;
  if (s.finWaitingForRead) {
    // The FIN is already there (and a hangup, if any, stays readable): only news such as a
    // reset may wake the loop, until a recv re-enables reading.
    if (Wants(s, FD_READ)) mask |= EPOLLIN;
    else if (closeWanted) mask |= EPOLLRDHUP | EPOLLET;
    return mask;
  }
  if (Wants(s, FD_READ)) mask |= EPOLLIN | EPOLLRDHUP;
  else if (closeWanted) mask |= EPOLLRDHUP;
  return mask;
}

}  // namespace

void SyncLocked(Sock& s, SOCKET handle, uint32_t useless, bool exact) {
  uint32_t desired = DesiredMask(s);
  uint32_t mask = desired;
  if (!exact) mask |= s.kernelMask & (EPOLLIN | EPOLLOUT) & ~useless;
  if (mask == s.kernelMask) return;
  if (platform::loop::WatchDescriptor(s.fd, handle, mask, s.kernelMask != 0))
    s.kernelMask = mask;
}

void PostLocked(const Sock& s, SOCKET handle, long event, int error) {
  PostMessage(s.window, s.message, handle,
              WSAMAKESELECTREPLY(static_cast<WORD>(event), static_cast<WORD>(error)));
}

void NoticeReadAhead(Sock& s, SOCKET handle) {
  if (!Wants(s, FD_READ)) return;
  PostLocked(s, handle, FD_READ, 0);
  s.enabled &= ~FD_READ;
  s.readAheadNoticed = true;
}

void FinishConnectLocked(Sock& s, SOCKET handle, int hostError) {
  s.state = hostError ? State::Fresh : State::Connected;
  if (!hostError) s.enabled |= FD_WRITE;
  if (Wants(s, FD_CONNECT) && !s.connectReported) {
    s.connectReported = true;
    PostLocked(s, handle, FD_CONNECT, ErrorFromErrno(hostError));
  }
}

void ReportCloseLocked(Sock& s, SOCKET handle, int hostError) {
  if (Wants(s, FD_CLOSE) && !s.closeReported) {
    s.closeReported = true;
    PostLocked(s, handle, FD_CLOSE, ErrorFromErrno(hostError));
  }
}

// Turns one epoll report into Winsock notices.
void OnDescriptorReady(uint64_t key, uint32_t events) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  if (key == kPipesSentKey) {
    OnPipesSent(t);
    return;
  }
  SOCKET handle = static_cast<SOCKET>(key);
  Sock* found = FindLocked(t, handle);
  if (!found) return;
  Sock& s = *found;
  uint32_t useful = 0;
  // Posts `event` once when the host reported `ready` for it and the event is enabled; it stays
  // off until the call that re-enables it.
  auto postOnce = [&](uint32_t ready, long event, uint32_t consumed) {
    if (!(events & ready) || !Wants(s, event)) return;
    PostLocked(s, handle, event, 0);
    s.enabled &= ~event;
    useful |= consumed;
  };
  switch (s.state) {
    case State::Fresh: break;
    case State::Listening:
      postOnce(EPOLLIN, FD_ACCEPT, EPOLLIN);
      if (events & EPOLLERR) TakeSocketError(s.fd);
      break;
    case State::Datagram:
      postOnce(EPOLLIN, FD_READ, EPOLLIN);
      postOnce(EPOLLOUT, FD_WRITE, EPOLLOUT);
      break;
    case State::Connecting:
      if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) break;
      useful |= EPOLLOUT;
      {
        int error = TakeSocketError(s.fd);
        FinishConnectLocked(s, handle, error);
        if (error) break;
      }
      [[fallthrough]];
    case State::Connected: {
      int error = (events & EPOLLERR) ? TakeSocketError(s.fd) : 0;
      // A send or recv may have taken the reset's error first; FD_CLOSE still carries it.
      if (!error && (events & EPOLLHUP)) error = s.brokenBy;
      if (!error && (events & EPOLLHUP) && s.sending) {
        // The sender's host call may have taken the error: the hangup is looked at again once
        // its send has come back with it.
        s.hangupAwaitsSend = true;
        break;
      }
      if (error) {
        s.pendingError = error;
        s.hangup = true;
        s.staged = 0;
        ReleasePipe(s);
        ReportCloseLocked(s, handle, error);
        break;
      }
      if (events & (EPOLLRDHUP | EPOLLHUP)) {
        if (s.Buffered() > 0 || BytesReadable(s.fd) > 0) {
          s.finWaitingForRead = true;
          postOnce(EPOLLRDHUP | EPOLLHUP, FD_READ, EPOLLIN);
        } else {
          s.peerFinSeen = true;
          s.finWaitingForRead = false;
          if (events & EPOLLHUP) s.hangup = true;
          ReportCloseLocked(s, handle, 0);
        }
      } else {
        postOnce(EPOLLIN, FD_READ, EPOLLIN);
        // More input while a notice for what was read ahead waits in the queue: the recv it
        // brings re-enables reading, so the interest is kept (once) instead of dropped and set
        // again for every host read.
        if ((events & EPOLLIN) && !Wants(s, FD_READ) && s.readAheadNoticed) {
          useful |= EPOLLIN;
          s.readAheadNoticed = false;
        }
      }
      if ((events & EPOLLOUT) && (s.staged > 0 || s.HoldsFileBytes())) {
        // The next send hears of a hard error, as if it had met it itself.
        if (int failed = FlushOutbox(s)) BreakForNextCall(s, failed);
      }
      // FD_WRITE says a send can go out now: not while older bytes still wait for room.
      if (s.staged == 0 && !s.HoldsFileBytes()) postOnce(EPOLLOUT, FD_WRITE, EPOLLOUT);
      break;
    }
  }
  SyncLocked(s, handle, events & ~useful, (events & (EPOLLERR | EPOLLHUP)) != 0);
}

}  // namespace internal

using namespace internal;

int WSAAsyncSelect(SOCKET handle, HWND window, u_int message, long events) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  Sock* s = FindLocked(t, handle);
  if (!s) return Fail(WSAENOTSOCK);
  if (events && !IsWindow(window)) return Fail(WSAEINVAL);
  s->blocking = false;
  s->window = events ? window : nullptr;
  s->message = message;
  s->selected = events;
  s->enabled = events;
  if (s->state == State::Connected && !s->closeReported) {
    // A close that happened while FD_CLOSE was not selected is reported now.
    if (s->hangup && s->pendingError) ReportCloseLocked(*s, handle, s->pendingError);
    else if (s->peerFinSeen) ReportCloseLocked(*s, handle, 0);
  }
  if (s->Buffered() > 0 && Wants(*s, FD_READ)) {
    PostLocked(*s, handle, FD_READ, 0);
    s->enabled &= ~FD_READ;
  }
  SyncLocked(*s, handle, 0, true);
  return 0;
}

}  // namespace winsock
