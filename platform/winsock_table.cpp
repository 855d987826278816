// The socket table: handles that count up and are never reused, each owning one close-on-exec,
// non-blocking host descriptor; the calls that make and end sockets; and the host-side helpers
// the other parts share.

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/loop_internal.h"
#include "platform/winsock_host.h"
#include "platform/winsock_table.h"

namespace winsock {
namespace internal {

Table& T() {
  static Table* table = [] {
    Table* t = new Table;  // never destroyed, like the message core
    platform::loop::SetDescriptorReadyHandler(OnDescriptorReady);
    platform::loop::AddPassEndHandler(OnPassEnd);
    return t;
  }();
  return *table;
}

Sock* FindLocked(Table& t, SOCKET s) {
  auto it = t.sockets.find(s);
  return it == t.sockets.end() ? nullptr : it->second.get();
}

void Cork(Sock& s, bool on) {
  if (s.corked == on) return;
  int value = on ? 1 : 0;
  ::setsockopt(s.fd, host::kIpProtoTcp, host::kTcpCork, &value, sizeof value);
  s.corked = on;
}

void SendAtOnce(Sock& s, bool atOnce) {
  int value = atOnce ? 1 : 0;
  ::setsockopt(s.fd, host::kIpProtoTcp, host::kTcpNoDelay, &value, sizeof value);
  s.sendsAtOnce = atOnce;
}

// The host takes only this much of a stream's output beyond what is on its way to the peer:
// sends then wait, and FD_WRITE comes, at the pace the peer takes the bytes (as with Winsock's
// small buffers), not once megabytes have drained. A fast peer never meets the limit, since
// what it takes is on its way at once.
constexpr int kUnsentBacklog = 131072;

void SetUpStream(Sock& s) {
  SendAtOnce(s, true);
  int backlog = kUnsentBacklog;
  ::setsockopt(s.fd, host::kIpProtoTcp, host::kTcpNotSentLowWater, &backlog, sizeof backlog);
}

int TakeSocketError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, host::kSolSocket, host::kSoError, &error, &length) < 0) return errno;
  return error;
}

int BytesReadable(int fd) {
  int available = 0;
  if (::ioctl(fd, host::kFionRead, &available) < 0) return 0;
  return available;
}

void NoteBroken(Sock& s, int hostError) {
  switch (hostError) {
    case ECONNRESET:
    case ECONNABORTED:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH: s.brokenBy = hostError; break;
    case EPIPE:
      if (!s.sendShutdown) s.brokenBy = ECONNRESET;
      break;
    default: break;
  }
}

void BreakForNextCall(Sock& s, int hostError) {
  NoteBroken(s, hostError);
  s.pendingError = hostError;
}

void ReadAwayUnreadInput(int fd) {
  char scratch[16384];
  for (int round = 0; round < 256; ++round) {
    ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
}

void WaitFor(int fd, short events) {
  pollfd descriptor{fd, events, 0};
  while (::poll(&descriptor, 1, -1) < 0 && errno == EINTR) {
  }
}

int HostFlags(int flags) {
  int hostFlags = 0;
  if (flags & MSG_OOB) hostFlags |= host::kMsgOob;
  if (flags & MSG_PEEK) hostFlags |= host::kMsgPeek;
  return hostFlags;
}

}  // namespace internal

using namespace internal;

int WSAStartup(WORD versionRequested, LPWSADATA data) {
  if (!data) return WSAEFAULT;
  std::memset(data, 0, sizeof *data);
  data->wVersion = MAKEWORD(1, 1);
  data->wHighVersion = MAKEWORD(1, 1);
  std::strcpy(data->szDescription, "Windows Sockets 1.1 over Linux TCP/IP");
  std::strcpy(data->szSystemStatus, "Running");
  rlimit limit{};
  unsigned long most = 65535;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < most)
    most = limit.rlim_cur;
  data->iMaxSockets = static_cast<unsigned short>(most);
  data->iMaxUdpDg = 65467;
  BYTE major = static_cast<BYTE>(versionRequested & 0xFF);
  BYTE minor = static_cast<BYTE>(versionRequested >> 8);
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  Table& t = T();
  std::lock_guard lock(t.mutex);
  ++t.startups;
  return 0;
}

int WSACleanup() {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  if (t.startups == 0) return Fail(WSANOTINITIALISED);
  --t.startups;
  return 0;
}

SOCKET socket(int family, int type, int protocol) {
  if (family != AF_INET) return Fail(WSAEAFNOSUPPORT), INVALID_SOCKET;
  if (type != SOCK_STREAM && type != SOCK_DGRAM) return Fail(WSAESOCKTNOSUPPORT), INVALID_SOCKET;
  int expected = type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP;
  if (protocol != 0 && protocol != expected) return Fail(WSAEPROTONOSUPPORT), INVALID_SOCKET;
  int fd = ::socket(host::kAfInet,
                    (type == SOCK_STREAM ? host::kSockStream : host::kSockDgram) | SOCK_NONBLOCK |
                        SOCK_CLOEXEC,
                    0);
  if (fd < 0) return Fail(ErrorFromErrno(errno)), INVALID_SOCKET;
  if (type == SOCK_STREAM) {
    // Winsock binds over TIME_WAIT; the host needs SO_REUSEADDR for that.
    int on = 1;
    ::setsockopt(fd, host::kSolSocket, host::kSoReuseAddr, &on, sizeof on);
  }
  auto s = std::make_unique<Sock>();
  s->fd = fd;
  s->type = type;
  s->state = type == SOCK_DGRAM ? State::Datagram : State::Fresh;
  if (type == SOCK_STREAM) SetUpStream(*s);
  Table& t = T();
  std::lock_guard lock(t.mutex);
  SOCKET handle = t.next++;
  s->handle = handle;
  t.sockets.emplace(handle, std::move(s));
  return handle;
}

int closesocket(SOCKET handle) {
  Table& t = T();
  std::unique_ptr<Sock> s;
  bool hard = false;
  {
    std::lock_guard lock(t.mutex);
    auto it = t.sockets.find(handle);
    if (it == t.sockets.end()) return Fail(WSAENOTSOCK);
    s = std::move(it->second);
    t.sockets.erase(it);  // the handle is dead from here on: no second close
    hard = s->lingerOn && s->lingerSeconds == 0;
    if (s->kernelMask) platform::loop::WatchDescriptor(s->fd, handle, 0, true);
    if (s->HoldsFileBytes() || s->sending) {
      bool graceful = !hard && s->type == SOCK_STREAM && s->state == State::Connected &&
                      !s->hangup && !s->lostSentBytes;
      CloseAfterSends(*s, !graceful);
      return 0;
    }
  }
  ReleasePipe(*s);
  if (hard || s->lostSentBytes) {
    ::linger hard{1, 0};
    ::setsockopt(s->fd, host::kSolSocket, host::kSoLinger, &hard, sizeof hard);
  } else if (s->type == SOCK_STREAM && s->state == State::Connected) {
    FlushOutbox(*s);  // without waiting: what the host has no room for is lost
    ReadAwayUnreadInput(s->fd);
  }
  // A lingering close would block the thread: the host finishes the orderly close itself.
  ::close(s->fd);
  return 0;
}

int WinsockHostDescriptor(SOCKET handle) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  Sock* s = FindLocked(t, handle);
  return s ? s->fd : -1;
}

}  // namespace winsock
