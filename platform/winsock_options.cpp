// Socket options and ioctlsocket: Winsock's levels and numbers mapped to the host's, and the
// options the layer keeps itself (SO_LINGER, SO_REUSEADDR, TCP_NODELAY as the caller set it).

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/winsock_host.h"
#include "platform/winsock_table.h"

namespace winsock {
namespace {

using internal::BytesReadable;
using internal::ErrorFromErrno;
using internal::Fail;
using internal::FindLocked;
using internal::Sock;
using internal::State;
using internal::T;
using internal::Table;
using internal::TakeSocketError;

// Accepts options passed as less than an int: then the first byte alone counts, unsigned, so a
// single 0xFF reads as 255. The caller has to make sure that length is at least 1.
int IntValue(const char* value, int length) {
  if (length >= static_cast<int>(sizeof(int))) {
    int v;
    std::memcpy(&v, value, sizeof v);
    return v;
  }
  return static_cast<unsigned char>(value[0]);
}

// Returns -1 for an option without a host counterpart here. Whatever is not IPPROTO_TCP is taken
// as the socket level, so callers must refuse other levels first.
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

int setsockopt(SOCKET handle, int level, int option, const char* value, int length) {
  if (!value || length < 1) return Fail(WSAEFAULT);
  Table& t = T();
  // Held to the end of the call, since s points into the table and its fields are read and changed
  // below.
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
        // Linger settings are only recorded in the table's entry; the host socket is not told
        // here.
        s->lingerOn = l.l_onoff ? 1 : 0;
        s->lingerSeconds = l.l_linger;
        return 0;
      }
      case static_cast<int>(SO_DONTLINGER):
        // The inverse of SO_LINGER on the same field: a value of 1 turns lingering off, and 0
        // turns it on with the seconds as they last stood.
        s->lingerOn = IntValue(value, length) ? 0 : 1;
        return 0;
      case SO_REUSEADDR: {
        // Reduced to 0 or 1, so getsockopt later reports a plain flag whatever nonzero value was
        // passed.
        int on = IntValue(value, length) ? 1 : 0;
        s->reuseAddr = on;
        // TCP keeps the host's SO_REUSEADDR always; a datagram socket gets what is asked.
        if (s->type == SOCK_DGRAM)
          ::setsockopt(s->fd, host::kSolSocket, host::kSoReuseAddr, &on, sizeof on);
        return 0;
      }
      // Socket options not kept by the layer go on to the host mapping below.
      default: break;
    }
  }
  int hostLevel;
  int hostOption = HostOption(level, option, &hostLevel);
  if (hostOption < 0) return Fail(WSAENOPROTOOPT);
  int v = IntValue(value, length);
  // The host is asked before anything is recorded, so a refused TCP_NODELAY leaves noDelay as it
  // was.
  if (::setsockopt(s->fd, hostLevel, hostOption, &v, sizeof v) < 0)
    return Fail(ErrorFromErrno(errno));
  if (level == IPPROTO_TCP) {  // the caller's own choice: kept from here on
    // At this level only TCP_NODELAY gets this far, because HostOption turns down the other TCP
    // options.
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
  // Shared ending for the int-valued options: too little room fails with nothing written,
  // otherwise length is set to the size stored.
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
        // An error kept in the table goes first, and the host's is then not fetched by this call.
        // Both are host errno values, translated only on the way out.
        int error = s->pendingError ? s->pendingError : TakeSocketError(s->fd);
        // Cleared on reading, so the same kept error is not reported twice.
        s->pendingError = 0;
        return putInt(ErrorFromErrno(error));
      }
      default: break;
    }
  }
  // Answered from the table, so the caller sees the recorded setting and not the host's current
  // one.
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
  // Winsock's command codes can have bit 31 set, and a 64-bit long may carry them sign-extended.
  // Masking brings 0xFFFFFFFF8004667E back to 0x8004667E, which matches FIONBIO.
  switch (static_cast<unsigned long>(command) & 0xffffffffUL) {
    case FIONBIO:
      // Back to blocking only once WSAAsyncSelect has been switched off.
      if (*argument == 0 && s->window && s->selected) return Fail(WSAEINVAL);
      // Blocking is a flag of the layer; no host call is made for it here.
      s->blocking = *argument == 0;
      return 0;
    // Counts what the layer has already read as well as what the host still holds: 100 bytes
    // buffered and 50 in the host give 150. A listening socket has no data of its own and reports
    // 0.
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

}  // namespace winsock
