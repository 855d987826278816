// The connection calls: bind, listen, accept, connect, shutdown, and the socket's two addresses.

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <limits>
#include <memory>

#include "platform/winsock_host.h"
#include "platform/winsock_table.h"

namespace winsock {

using namespace internal;

namespace {

constexpr int kDeepestListenQueue = std::numeric_limits<int>::max();

// Connection outcomes that a non-blocking Winsock connect reports through FD_CONNECT.
bool IsConnectOutcome(int hostError) {
  switch (hostError) {
    case 0:
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ETIMEDOUT:
    case ECONNRESET:
    case ENETDOWN:
    case EHOSTDOWN: return true;
    default: return false;
  }
}

// getsockname and getpeername: one of the host's two address calls on the socket's descriptor.
int HostAddressOf(SOCKET handle, struct sockaddr* address, int* length,
                         int (*hostCall)(int, ::sockaddr*, socklen_t*)) {
  if (!address || !length) return Fail(WSAEFAULT);
  Table& t = T();
  std::lock_guard lock(t.mutex);
  Sock* s = FindLocked(t, handle);
  if (!s) return Fail(WSAENOTSOCK);
  ::sockaddr_in in{};
  socklen_t l = sizeof in;
  if (hostCall(s->fd, reinterpret_cast<::sockaddr*>(&in), &l) < 0)
    return Fail(ErrorFromErrno(errno));
  return FromHost(in, address, length) ? 0 : SOCKET_ERROR;
}

}  // namespace

int bind(SOCKET handle, const struct sockaddr* address, int length) {
  ::sockaddr_in in;
  if (!ToHost(address, length, in)) return SOCKET_ERROR;
  Table& t = T();
  std::lock_guard lock(t.mutex);
  Sock* s = FindLocked(t, handle);
  if (!s) return Fail(WSAENOTSOCK);
  if (::bind(s->fd, reinterpret_cast<::sockaddr*>(&in), sizeof in) < 0)
    return Fail(ErrorFromErrno(errno));
  return 0;
}

int listen(SOCKET handle, int /*backlog*/) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  Sock* s = FindLocked(t, handle);
  if (!s) return Fail(WSAENOTSOCK);
  if (s->type != SOCK_STREAM) return Fail(WSAEOPNOTSUPP);
  if (s->state == State::Connecting || s->state == State::Connected) return Fail(WSAEISCONN);
  // A Winsock backlog is a hint the provider fits to its own queue: the host's is the deepest
  // it allows (it cuts any larger number to its limit), so a burst of clients is queued, not
  // dropped to wait for their retries while the loop is busy.
  if (::listen(s->fd, kDeepestListenQueue) < 0) return Fail(ErrorFromErrno(errno));
  s->state = State::Listening;
  SyncLocked(*s, handle, 0, false);
  return 0;
}

SOCKET accept(SOCKET handle, struct sockaddr* address, int* length) {
  Table& t = T();
  for (;;) {
    std::unique_lock lock(t.mutex);
    Sock* listener = FindLocked(t, handle);
    if (!listener) return Fail(WSAENOTSOCK), INVALID_SOCKET;
    if (listener->state != State::Listening) return Fail(WSAEINVAL), INVALID_SOCKET;
    if (address && (!length || *length < static_cast<int>(sizeof(struct sockaddr_in))))
      return Fail(WSAEFAULT), INVALID_SOCKET;
    listener->enabled |= FD_ACCEPT;
    ::sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    int fd = ::accept4(listener->fd, reinterpret_cast<::sockaddr*>(&peer), &peerLength,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      int error = errno;
      SyncLocked(*listener, handle, 0, false);
      if (error == EINTR || error == ECONNABORTED) continue;
      if (error == EAGAIN || error == EWOULDBLOCK) {
        if (!listener->blocking) return Fail(WSAEWOULDBLOCK), INVALID_SOCKET;
        int listenFd = listener->fd;
        lock.unlock();
        WaitFor(listenFd, POLLIN);
        continue;
      }
      return Fail(ErrorFromErrno(error)), INVALID_SOCKET;
    }
    SyncLocked(*listener, handle, 0, false);
    auto s = std::make_unique<Sock>();
    s->fd = fd;
    s->type = SOCK_STREAM;
    SetUpStream(*s);
    s->state = State::Connected;
    s->blocking = listener->blocking;
    s->window = listener->window;
    s->message = listener->message;
    s->selected = listener->selected;
    s->enabled = listener->selected;
    s->reuseAddr = listener->reuseAddr;
    s->lingerOn = listener->lingerOn;
    s->lingerSeconds = listener->lingerSeconds;
    SOCKET accepted = t.next++;
    s->handle = accepted;
    SyncLocked(*s, accepted, 0, true);
    t.sockets.emplace(accepted, std::move(s));
    FromHost(peer, address, length);
    return accepted;
  }
}

int connect(SOCKET handle, const struct sockaddr* address, int length) {
  ::sockaddr_in in;
  if (!ToHost(address, length, in)) return SOCKET_ERROR;
  Table& t = T();
  std::unique_lock lock(t.mutex);
  Sock* s = FindLocked(t, handle);
  if (!s) return Fail(WSAENOTSOCK);
  if (s->type == SOCK_DGRAM) {
    if (::connect(s->fd, reinterpret_cast<::sockaddr*>(&in), sizeof in) < 0)
      return Fail(ErrorFromErrno(errno));
    return 0;
  }
  switch (s->state) {
    case State::Connected: return Fail(WSAEISCONN);
    case State::Connecting: return Fail(WSAEALREADY);
    case State::Listening: return Fail(WSAEINVAL);
    default: break;
  }
  int error = ::connect(s->fd, reinterpret_cast<::sockaddr*>(&in), sizeof in) < 0 ? errno : 0;
  s->connectReported = false;
  bool started = error == EINPROGRESS || error == EINTR;  // EINTR: the host goes on connecting
  if (!started && !IsConnectOutcome(error)) return Fail(ErrorFromErrno(error));
  if (s->blocking) {
    if (started) {
      int fd = s->fd;
      s->state = State::Connecting;
      lock.unlock();
      WaitFor(fd, POLLOUT);
      lock.lock();
      s = FindLocked(t, handle);
      if (!s) return Fail(WSAENOTSOCK);
      error = TakeSocketError(s->fd);
    }
    s->state = error ? State::Fresh : State::Connected;
    return error ? Fail(ErrorFromErrno(error)) : 0;
  }
  bool notified = Wants(*s, FD_CONNECT);
  if (started) {
    s->state = State::Connecting;
  } else {
    // Finished or failed at once: still reported through the queue, like any other outcome.
    FinishConnectLocked(*s, handle, error);
    if (!notified) {
      SyncLocked(*s, handle, 0, true);
      return error ? Fail(ErrorFromErrno(error)) : 0;
    }
  }
  SyncLocked(*s, handle, 0, true);
  return Fail(WSAEWOULDBLOCK);
}

int shutdown(SOCKET handle, int how) {
  int hostHow;
  switch (how) {
    case SD_RECEIVE: hostHow = SHUT_RD; break;
    case SD_SEND: hostHow = SHUT_WR; break;
    case SD_BOTH: hostHow = SHUT_RDWR; break;
    default: return Fail(WSAEINVAL);
  }
  Table& t = T();
  std::lock_guard lock(t.mutex);
  Sock* s = FindLocked(t, handle);
  if (!s) return Fail(WSAENOTSOCK);
  if (how != SD_RECEIVE) {
    // What the host has no room for now is lost, as with a close in the middle of a send; only
    // a file's bytes and the steps after them, sent already as far as the caller knows, go on
    // before the end.
    if (int error = FlushOutbox(*s)) NoteBroken(*s, error);
    if (s->HoldsFileBytes()) PipeStagedAfterHeld(*s);
    s->staged = 0;
    if (s->HoldsFileBytes()) {
      s->sendShutdown = true;
      s->shutdownAfterHeld = hostHow;
      return 0;
    }
  }
  if (::shutdown(s->fd, hostHow) < 0) return Fail(ErrorFromErrno(errno));
  if (how != SD_RECEIVE) s->sendShutdown = true;
  return 0;
}

int getsockname(SOCKET handle, struct sockaddr* address, int* length) {
  return HostAddressOf(handle, address, length, ::getsockname);
}

int getpeername(SOCKET handle, struct sockaddr* address, int* length) {
  return HostAddressOf(handle, address, length, ::getpeername);
}

}  // namespace winsock
