// Windows Sockets 1.1 sockets over the host's: the socket table, the calls, and the
// WSAAsyncSelect event machine that feeds the message core's queue.
//
// Every host descriptor is non-blocking; a Winsock socket in blocking mode waits in poll()
// without holding the table's lock. An event is posted only while it is selected and enabled;
// the epoll interest follows what could be posted, so a socket whose event is not re-enabled
// leaves the loop asleep (an interest that has just produced a notice is kept until it fires
// once more without one, which spares an epoll_ctl per chunk on a busy transfer). A stream
// reads ahead of recv and holds back the MSG_PARTIAL steps of a send, so that a transfer costs
// the host one call per chunk either way.

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/loop_internal.h"
#include "platform/winsock_host.h"

namespace winsock {
namespace {

using internal::ErrorFromErrno;
using internal::Fail;

enum class State { Fresh, Listening, Connecting, Connected, Datagram };

constexpr uint32_t kIn = EPOLLIN;
constexpr uint32_t kOut = EPOLLOUT;
constexpr uint32_t kNone = 0;

struct Sock {
  int fd = -1;
  int type = SOCK_STREAM;
  State state = State::Fresh;
  bool blocking = true;
  HWND window = nullptr;
  UINT message = 0;
  long selected = 0;
  long enabled = 0;
  bool connectReported = false;
  bool closeReported = false;
  bool peerFinSeen = false;        // the peer's FIN came and every byte before it was read
  bool finWaitingForRead = false;  // the FIN came with data still unread
  bool hangup = false;             // reset or both directions down: nothing more will happen
  bool sendShutdown = false;
  int pendingError = 0;  // host errno taken from SO_ERROR, handed to the next call
  int brokenBy = 0;      // host errno with which a send or recv found the connection broken
  bool reuseAddr = false;
  u_short lingerOn = 0;
  u_short lingerSeconds = 0;
  uint32_t kernelMask = 0;
  // Stream input read ahead of the caller: one host read serves many small recv calls.
  std::unique_ptr<char[]> inbox;
  int inboxStart = 0;
  int inboxEnd = 0;
  int Buffered() const { return inboxEnd - inboxStart; }
  // Stream output of a raw send's MSG_PARTIAL steps, held until its last step (or until it
  // would overflow), so the host is called once for the steps together. Bytes wait here only
  // while the steps of one send go on: no success is returned for a last step before the host
  // has taken what waits here.
  std::unique_ptr<char[]> outbox;
  int staged = 0;
  // A stream sends each call's bytes at once (the host's TCP_NODELAY) until the first MSG_PARTIAL
  // step shows a bulk transfer, which then lets the host gather its segments again. Replies on a
  // control connection so never wait for the peer's delayed acknowledgement of the last one.
  bool sendsAtOnce = false;
  int noDelay = 0;  // TCP_NODELAY as the caller set it (off, as in Winsock, until set)
  // An FD_READ for input already read ahead is queued: its recv will re-enable reading.
  bool readAheadNoticed = false;
};

void SendAtOnce(Sock& s, bool atOnce) {
  int value = atOnce ? 1 : 0;
  ::setsockopt(s.fd, host::kIpProtoTcp, host::kTcpNoDelay, &value, sizeof value);
  s.sendsAtOnce = atOnce;
}

// A bulk receive takes what the host holds in few, large reads: each read costs a round through
// the loop's descriptors and a window update to the peer.
constexpr int kReadAhead = 524288;
constexpr int kOutboxSize = 65536;

struct Table {
  std::mutex mutex;
  std::unordered_map<SOCKET, std::unique_ptr<Sock>> sockets;
  SOCKET next = 1;
  int startups = 0;
};

void OnDescriptorReady(uint64_t key, uint32_t events);

Table& T() {
  static Table* table = [] {
    Table* t = new Table;  // never destroyed, like the message core
    platform::loop::SetDescriptorReadyHandler(OnDescriptorReady);
    return t;
  }();
  return *table;
}

Sock* FindLocked(Table& t, SOCKET s) {
  auto it = t.sockets.find(s);
  return it == t.sockets.end() ? nullptr : it->second.get();
}

bool Wants(const Sock& s, long event) {
  return s.window && (s.selected & event) && (s.enabled & event);
}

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
  if (s.hangup) return 0;
  // Staged output is handed to the host as soon as it has room, whatever is selected.
  uint32_t mask = Wants(s, FD_WRITE) || s.staged > 0 ? kOut : kNone;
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

// Brings the epoll interest to what could be posted. `useless` are the events that just fired
// without producing a notice; only those are dropped lazily.
void SyncLocked(Sock& s, SOCKET handle, uint32_t useless, bool exact) {
  uint32_t desired = DesiredMask(s);
  uint32_t mask = desired;
  if (!exact) mask |= s.kernelMask & (EPOLLIN | EPOLLOUT) & ~useless;
  if (mask == s.kernelMask) return;
  if (platform::loop::WatchDescriptor(s.fd, handle, mask, s.kernelMask != 0))
    s.kernelMask = mask;
}

void PostLocked(const Sock& s, SOCKET handle, int event, int error) {
  PostMessage(s.window, s.message, handle, WSAMAKESELECTREPLY(event, error));
}

// Input is left read ahead after a recv: Winsock posts FD_READ again, as after any recv.
void NoticeReadAhead(Sock& s, SOCKET handle) {
  if (!Wants(s, FD_READ)) return;
  PostLocked(s, handle, FD_READ, 0);
  s.enabled &= ~FD_READ;
  s.readAheadNoticed = true;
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

// One host send of the staged output followed by `length` bytes of `data`: what the host took
// of both together, or -1 with errno.
ssize_t SendAfterStaged(Sock& s, const char* data, int length, int hostFlags) {
  iovec parts[2];
  int count = 0;
  if (s.staged > 0) parts[count++] = {s.outbox.get(), static_cast<size_t>(s.staged)};
  if (length > 0) parts[count++] = {const_cast<char*>(data), static_cast<size_t>(length)};
  msghdr header{};
  header.msg_iov = parts;
  header.msg_iovlen = count;
  ssize_t n;
  do {
    n = ::sendmsg(s.fd, &header, hostFlags | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Takes `taken` bytes, the host's share of a SendAfterStaged, off the staged output first;
// returns how many of them were the data's.
int ConsumeStaged(Sock& s, ssize_t taken) {
  int share = static_cast<int>(taken < s.staged ? taken : s.staged);
  // A partial take happens only when the host is full, so the move is rare.
  std::memmove(s.outbox.get(), s.outbox.get() + share, s.staged - share);
  s.staged -= share;
  return static_cast<int>(taken) - share;
}

// Hands the staged output to the host without waiting; what it has no room for stays staged.
// A hard error drops it and is returned as the host's errno.
int FlushOutbox(Sock& s) {
  if (s.staged == 0) return 0;
  ssize_t n = SendAfterStaged(s, nullptr, 0, 0);
  if (n >= 0) {
    ConsumeStaged(s, n);
    return 0;
  }
  int error = errno;
  if (error == EAGAIN || error == EWOULDBLOCK) return 0;
  s.staged = 0;
  return error;
}

// Turns one epoll report into Winsock notices.
void OnDescriptorReady(uint64_t key, uint32_t events) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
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
      if (error) {
        s.pendingError = error;
        s.hangup = true;
        s.staged = 0;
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
      if ((events & EPOLLOUT) && s.staged > 0) {
        // The next send hears of a hard error, as if it had met it itself.
        if (int failed = FlushOutbox(s)) {
          NoteBroken(s, failed);
          s.pendingError = failed;
        }
      }
      // FD_WRITE says a send can go out now: not while older bytes still wait for room.
      if (s.staged == 0) postOnce(EPOLLOUT, FD_WRITE, EPOLLOUT);
      break;
    }
  }
  SyncLocked(s, handle, events & ~useful, (events & (EPOLLERR | EPOLLHUP)) != 0);
}

bool ToHost(const struct sockaddr* address, int length, ::sockaddr_in& out) {
  if (!address || length < static_cast<int>(sizeof(struct sockaddr_in))) {
    Fail(WSAEFAULT);
    return false;
  }
  struct sockaddr_in in;
  std::memcpy(&in, address, sizeof in);
  if (in.sin_family != AF_INET) {
    Fail(WSAEAFNOSUPPORT);
    return false;
  }
  std::memset(&out, 0, sizeof out);
  out.sin_family = host::kAfInet;
  out.sin_port = in.sin_port;
  std::memcpy(&out.sin_addr, &in.sin_addr, 4);
  return true;
}

// Writes a host address in Winsock's shape; false (WSAEFAULT) when the caller's room is short.
bool FromHost(const ::sockaddr_in& in, struct sockaddr* address, int* length) {
  if (!address) return true;
  if (!length || *length < static_cast<int>(sizeof(struct sockaddr_in))) {
    Fail(WSAEFAULT);
    return false;
  }
  struct sockaddr_in out;
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = in.sin_port;
  std::memcpy(&out.sin_addr, &in.sin_addr, 4);
  std::memcpy(address, &out, sizeof out);
  *length = sizeof out;
  return true;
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

int IntValue(const char* value, int length) {
  if (length >= static_cast<int>(sizeof(int))) {
    int v;
    std::memcpy(&v, value, sizeof v);
    return v;
  }
  return static_cast<unsigned char>(value[0]);
}

int HostOption(int level, int option, int* hostLevel) {
  if (level == IPPROTO_TCP) {
    *hostLevel = host::kIpProtoTcp;
    return option == TCP_NODELAY ? host::kTcpNoDelay : -1;
  }
  *hostLevel = host::kSolSocket;
  switch (option) {
    case SO_DEBUG: return host::kSoDebug;
    case SO_KEEPALIVE: return host::kSoKeepAlive;
    case SO_DONTROUTE: return host::kSoDontRoute;
    case SO_BROADCAST: return host::kSoBroadcast;
    case SO_OOBINLINE: return host::kSoOobInline;
    case SO_SNDBUF: return host::kSoSndBuf;
    case SO_RCVBUF: return host::kSoRcvBuf;
    default: return -1;
  }
}

}  // namespace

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
  if (type == SOCK_STREAM) SendAtOnce(*s, true);
  Table& t = T();
  std::lock_guard lock(t.mutex);
  SOCKET handle = t.next++;
  t.sockets.emplace(handle, std::move(s));
  return handle;
}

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

int listen(SOCKET handle, int backlog) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  Sock* s = FindLocked(t, handle);
  if (!s) return Fail(WSAENOTSOCK);
  if (s->type != SOCK_STREAM) return Fail(WSAEOPNOTSUPP);
  if (s->state == State::Connecting || s->state == State::Connected) return Fail(WSAEISCONN);
  if (::listen(s->fd, backlog < 1 ? 1 : backlog) < 0) return Fail(ErrorFromErrno(errno));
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
    SendAtOnce(*s, true);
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

namespace {

int SendCommon(SOCKET handle, const char* buffer, int length, int flags, const ::sockaddr_in* to) {
  if (length < 0 || (!buffer && length > 0)) return Fail(WSAEFAULT);
  Table& t = T();
  int sent = 0;
  for (;;) {
    std::unique_lock lock(t.mutex);
    Sock* s = FindLocked(t, handle);
    if (!s) return Fail(WSAENOTSOCK);
    if (s->pendingError) {
      int error = s->pendingError;
      s->pendingError = 0;
      return Fail(ErrorFromErrno(error));
    }
    if (s->sendShutdown) return Fail(WSAESHUTDOWN);
    if (s->type == SOCK_STREAM && s->state != State::Connected) return Fail(WSAENOTCONN);
    bool stream = s->type == SOCK_STREAM;
    bool partial = stream && (flags & MSG_PARTIAL);
    if (partial && s->sendsAtOnce) SendAtOnce(*s, false);
    if (partial && !s->blocking && !(flags & MSG_OOB) && length <= kOutboxSize - s->staged) {
      if (!s->outbox) s->outbox.reset(new char[kOutboxSize]);
      std::memcpy(s->outbox.get() + s->staged, buffer, length);
      s->staged += length;
      return length;
    }
    int hostFlags = HostFlags(flags) | (partial ? host::kMsgMore : 0);
    ssize_t n;
    int error = 0;
    if (stream && s->staged > 0) {
      n = SendAfterStaged(*s, buffer + sent, length - sent, hostFlags);
      if (n < 0) {
        error = errno;
      } else {
        n = ConsumeStaged(*s, n);
        if (n == 0 && (s->staged > 0 || sent < length)) error = EAGAIN;  // the host is full
      }
    } else {
      do {
        if (to && !stream)
          n = ::sendto(s->fd, buffer + sent, length - sent, hostFlags | MSG_NOSIGNAL,
                       reinterpret_cast<const ::sockaddr*>(to), sizeof *to);
        else
          n = ::send(s->fd, buffer + sent, length - sent, hostFlags | MSG_NOSIGNAL);
      } while (n < 0 && errno == EINTR);
      if (n < 0) error = errno;
    }
    if (!error) {
      sent += static_cast<int>(n);
      if (!s->blocking || sent >= length || !stream) return sent;
      continue;
    }
    if (error != EAGAIN && error != EWOULDBLOCK) {
      NoteBroken(*s, error);
      s->staged = 0;
      return Fail(ErrorFromErrno(error));
    }
    if (!s->blocking) {
      s->enabled |= FD_WRITE;
      SyncLocked(*s, handle, 0, false);
      return sent > 0 ? sent : Fail(WSAEWOULDBLOCK);
    }
    int fd = s->fd;
    lock.unlock();
    WaitFor(fd, POLLOUT);
  }
}

int ReceiveCommon(SOCKET handle, char* buffer, int length, int flags, ::sockaddr_in* from) {
  if (length < 0 || (!buffer && length > 0)) return Fail(WSAEFAULT);
  Table& t = T();
  for (;;) {
    std::unique_lock lock(t.mutex);
    Sock* s = FindLocked(t, handle);
    if (!s) return Fail(WSAENOTSOCK);
    if (s->type == SOCK_STREAM && s->state != State::Connected) return Fail(WSAENOTCONN);
    s->enabled |= FD_READ;
    s->readAheadNoticed = false;
    s->finWaitingForRead = false;
    SyncLocked(*s, handle, 0, false);
    if (s->pendingError) {
      int error = s->pendingError;
      s->pendingError = 0;
      return Fail(ErrorFromErrno(error));
    }
    if (s->type == SOCK_STREAM && !(flags & MSG_OOB) && length > 0) {
      if (s->Buffered() > 0) {
        int take = length < s->Buffered() ? length : s->Buffered();
        std::memcpy(buffer, s->inbox.get() + s->inboxStart, take);
        if (!(flags & MSG_PEEK)) s->inboxStart += take;
        if (s->Buffered() == 0) {
          s->inboxStart = s->inboxEnd = 0;
        } else {
          NoticeReadAhead(*s, handle);
        }
        return take;
      }
      if (!(flags & MSG_PEEK) && length < kReadAhead) {
        // One host read of up to 512 KB; what the caller has no room for waits in the socket's
        // own buffer, which a connection keeps once it has needed it (a bulk transfer).
        thread_local char scratch[kReadAhead];
        char* target = s->inbox ? s->inbox.get() : scratch;
        ssize_t n;
        do {
          n = ::recv(s->fd, target, kReadAhead, 0);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
          int error = errno;
          if (error != EAGAIN && error != EWOULDBLOCK) {
            NoteBroken(*s, error);
            return Fail(ErrorFromErrno(error));
          }
          if (!s->blocking) return Fail(WSAEWOULDBLOCK);
          int fd = s->fd;
          lock.unlock();
          WaitFor(fd, POLLIN);
          continue;
        }
        int got = static_cast<int>(n);
        int take = got < length ? got : length;
        std::memcpy(buffer, target, take);
        if (got > take) {
          if (!s->inbox) {
            s->inbox.reset(new char[kReadAhead]);
            std::memcpy(s->inbox.get(), scratch + take, got - take);
            s->inboxStart = 0;
            s->inboxEnd = got - take;
          } else {
            s->inboxStart = take;
            s->inboxEnd = got;
          }
          NoticeReadAhead(*s, handle);
        }
        return take;
      }
    }
    ssize_t n;
    int messageFlags = 0;
    do {
      iovec part{buffer, static_cast<size_t>(length)};
      msghdr header{};
      header.msg_iov = &part;
      header.msg_iovlen = 1;
      if (from) {
        header.msg_name = from;
        header.msg_namelen = sizeof *from;
      }
      n = ::recvmsg(s->fd, &header, HostFlags(flags));
      messageFlags = header.msg_flags;
    } while (n < 0 && errno == EINTR);
    if (n >= 0) {
      if (s->type == SOCK_DGRAM && (messageFlags & MSG_TRUNC)) return Fail(WSAEMSGSIZE);
      return static_cast<int>(n);
    }
    int error = errno;
    if (error != EAGAIN && error != EWOULDBLOCK) {
      NoteBroken(*s, error);
      return Fail(ErrorFromErrno(error));
    }
    if (!s->blocking) return Fail(WSAEWOULDBLOCK);
    int fd = s->fd;
    lock.unlock();
    WaitFor(fd, POLLIN);
  }
}

}  // namespace

int send(SOCKET s, const char* buffer, int length, int flags) {
  return SendCommon(s, buffer, length, flags, nullptr);
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  return ReceiveCommon(s, buffer, length, flags, nullptr);
}

int sendto(SOCKET s, const char* buffer, int length, int flags, const struct sockaddr* to,
           int toLength) {
  if (!to) return SendCommon(s, buffer, length, flags, nullptr);
  ::sockaddr_in in;
  if (!ToHost(to, toLength, in)) return SOCKET_ERROR;
  return SendCommon(s, buffer, length, flags, &in);
}

int recvfrom(SOCKET s, char* buffer, int length, int flags, struct sockaddr* from,
             int* fromLength) {
  if (from && (!fromLength || *fromLength < static_cast<int>(sizeof(struct sockaddr_in))))
    return Fail(WSAEFAULT);
  ::sockaddr_in sender{};
  int n = ReceiveCommon(s, buffer, length, flags, &sender);
  if (n >= 0 && from) FromHost(sender, from, fromLength);
  return n;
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
    // What the host has no room for now is lost, as with a close in the middle of a send.
    if (int error = FlushOutbox(*s)) NoteBroken(*s, error);
    s->staged = 0;
  }
  if (::shutdown(s->fd, hostHow) < 0) return Fail(ErrorFromErrno(errno));
  if (how != SD_RECEIVE) s->sendShutdown = true;
  return 0;
}

int closesocket(SOCKET handle) {
  Table& t = T();
  std::unique_ptr<Sock> s;
  {
    std::lock_guard lock(t.mutex);
    auto it = t.sockets.find(handle);
    if (it == t.sockets.end()) return Fail(WSAENOTSOCK);
    s = std::move(it->second);
    t.sockets.erase(it);  // the handle is dead from here on: no second close
    if (s->kernelMask) platform::loop::WatchDescriptor(s->fd, handle, 0, true);
  }
  if (s->lingerOn && s->lingerSeconds == 0) {
    ::linger hard{1, 0};
    ::setsockopt(s->fd, host::kSolSocket, host::kSoLinger, &hard, sizeof hard);
  } else if (s->type == SOCK_STREAM && s->state == State::Connected) {
    FlushOutbox(*s);  // without waiting: what the host has no room for is lost
    // Input left unread makes the host answer the close with a reset, which can cost the peer
    // the last bytes we sent. Read away what is already here, never waiting for more.
    char scratch[16384];
    for (int round = 0; round < 256; ++round) {
      ssize_t n = ::recv(s->fd, scratch, sizeof scratch, MSG_DONTWAIT);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      break;
    }
  }
  // A lingering close would block the thread: the host finishes the orderly close itself.
  ::close(s->fd);
  return 0;
}

int setsockopt(SOCKET handle, int level, int option, const char* value, int length) {
  if (!value || length < 1) return Fail(WSAEFAULT);
  Table& t = T();
  std::lock_guard lock(t.mutex);
  Sock* s = FindLocked(t, handle);
  if (!s) return Fail(WSAENOTSOCK);
  if (level != SOL_SOCKET && level != IPPROTO_TCP) return Fail(WSAEINVAL);
  if (level == SOL_SOCKET) {
    switch (option) {
      case SO_LINGER: {
        if (length < static_cast<int>(sizeof(struct linger))) return Fail(WSAEFAULT);
        struct linger l;
        std::memcpy(&l, value, sizeof l);
        s->lingerOn = l.l_onoff ? 1 : 0;
        s->lingerSeconds = l.l_linger;
        return 0;
      }
      case static_cast<int>(SO_DONTLINGER):
        s->lingerOn = IntValue(value, length) ? 0 : 1;
        return 0;
      case SO_REUSEADDR: {
        int on = IntValue(value, length) ? 1 : 0;
        s->reuseAddr = on;
        // TCP keeps the host's SO_REUSEADDR always; a datagram socket gets what is asked.
        if (s->type == SOCK_DGRAM)
          ::setsockopt(s->fd, host::kSolSocket, host::kSoReuseAddr, &on, sizeof on);
        return 0;
      }
      default: break;
    }
  }
  int hostLevel;
  int hostOption = HostOption(level, option, &hostLevel);
  if (hostOption < 0) return Fail(WSAENOPROTOOPT);
  int v = IntValue(value, length);
  if (::setsockopt(s->fd, hostLevel, hostOption, &v, sizeof v) < 0)
    return Fail(ErrorFromErrno(errno));
  if (level == IPPROTO_TCP) {  // the caller's own choice: kept from here on
    s->noDelay = v ? 1 : 0;
    s->sendsAtOnce = false;
  }
  return 0;
}

int getsockopt(SOCKET handle, int level, int option, char* value, int* length) {
  if (!value || !length) return Fail(WSAEFAULT);
  Table& t = T();
  std::lock_guard lock(t.mutex);
  Sock* s = FindLocked(t, handle);
  if (!s) return Fail(WSAENOTSOCK);
  if (level != SOL_SOCKET && level != IPPROTO_TCP) return Fail(WSAEINVAL);
  auto putInt = [&](int v) {
    if (*length < static_cast<int>(sizeof(int))) return Fail(WSAEFAULT);
    std::memcpy(value, &v, sizeof v);
    *length = sizeof v;
    return 0;
  };
  if (level == SOL_SOCKET) {
    switch (option) {
      case SO_LINGER: {
        if (*length < static_cast<int>(sizeof(struct linger))) return Fail(WSAEFAULT);
        struct linger l{s->lingerOn, s->lingerSeconds};
        std::memcpy(value, &l, sizeof l);
        *length = sizeof l;
        return 0;
      }
      case static_cast<int>(SO_DONTLINGER): return putInt(s->lingerOn ? 0 : 1);
      case SO_REUSEADDR: return putInt(s->reuseAddr ? 1 : 0);
      case SO_TYPE: return putInt(s->type);
      case SO_ACCEPTCONN: {
        int v = 0;
        socklen_t l = sizeof v;
        if (::getsockopt(s->fd, host::kSolSocket, host::kSoAcceptConn, &v, &l) < 0)
          return Fail(ErrorFromErrno(errno));
        return putInt(v ? 1 : 0);
      }
      case SO_ERROR: {
        int error = s->pendingError ? s->pendingError : TakeSocketError(s->fd);
        s->pendingError = 0;
        return putInt(ErrorFromErrno(error));
      }
      default: break;
    }
  }
  if (level == IPPROTO_TCP && option == TCP_NODELAY) return putInt(s->noDelay);
  int hostLevel;
  int hostOption = HostOption(level, option, &hostLevel);
  if (hostOption < 0) return Fail(WSAENOPROTOOPT);
  int v = 0;
  socklen_t l = sizeof v;
  if (::getsockopt(s->fd, hostLevel, hostOption, &v, &l) < 0) return Fail(ErrorFromErrno(errno));
  return putInt(v);
}

int ioctlsocket(SOCKET handle, long command, u_long* argument) {
  if (!argument) return Fail(WSAEFAULT);
  Table& t = T();
  std::lock_guard lock(t.mutex);
  Sock* s = FindLocked(t, handle);
  if (!s) return Fail(WSAENOTSOCK);
  switch (static_cast<unsigned long>(command) & 0xffffffffUL) {
    case FIONBIO:
      // Back to blocking only once WSAAsyncSelect has been switched off.
      if (*argument == 0 && s->window && s->selected) return Fail(WSAEINVAL);
      s->blocking = *argument == 0;
      return 0;
    case FIONREAD:
      *argument = s->state == State::Listening
                      ? 0
                      : static_cast<u_long>(s->Buffered() + BytesReadable(s->fd));
      return 0;
    case SIOCATMARK:
      *argument = TRUE;  // no out-of-band data is ever waiting
      return 0;
    default: return Fail(WSAEINVAL);
  }
}

// getsockname and getpeername: one of the host's two address calls on the socket's descriptor.
static int HostAddressOf(SOCKET handle, struct sockaddr* address, int* length,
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

int getsockname(SOCKET handle, struct sockaddr* address, int* length) {
  return HostAddressOf(handle, address, length, ::getsockname);
}

int getpeername(SOCKET handle, struct sockaddr* address, int* length) {
  return HostAddressOf(handle, address, length, ::getpeername);
}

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

int WinsockHostDescriptor(SOCKET handle) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  Sock* s = FindLocked(t, handle);
  return s ? s->fd : -1;
}

}  // namespace winsock
