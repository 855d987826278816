// The host's errno values and look-up failures in Winsock's numbering.
#include <cerrno>

#include "platform/winsock_host.h"

namespace winsock {
namespace {
// Each thread has its own last error, so a failure on one cannot overwrite what another is about
// to read. It keeps its value until the next Fail or WSASetLastError on that thread, so it is
// worth reading only after a call reported failure.
thread_local int t_lastError = 0;
}

int WSAGetLastError() { return t_lastError; }
void WSASetLastError(int error) { t_lastError = error; }

namespace internal {

// Returns SOCKET_ERROR so that a caller can record the error and return in one statement; accept,
// which returns a SOCKET, discards it for INVALID_SOCKET.
int Fail(int error) {
  t_lastError = error;
  return SOCKET_ERROR;
}

int ErrorFromErrno(int hostErrno) {
  switch (hostErrno) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where the two values are equal, as on Linux, a second label would not compile.
    case EWOULDBLOCK:
#endif
    // Winsock reports a non-blocking connect that is under way as WSAEWOULDBLOCK, so EINPROGRESS
    // shares that answer.
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case EBADF:
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EUSERS: return WSAEUSERS;
    case EDQUOT: return WSAEDQUOT;
    case ESTALE: return WSAESTALE;
    case EREMOTE: return WSAEREMOTE;
    // Not 0, so an unlisted errno cannot pass for success.
    default: return WSAEINVAL;
  }
}

int ErrorFromLookup(int lookupError, int hostErrno) {
  switch (lookupError) {
    case 0: return 0;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
    case EAI_MEMORY: return WSAENOBUFS;
    // EAI_SYSTEM leaves the cause in errno. An errno of 0 would translate to 0 and pass for
    // success, so it becomes WSANO_RECOVERY.
    case EAI_SYSTEM: return hostErrno ? ErrorFromErrno(hostErrno) : WSANO_RECOVERY;
    default: return WSANO_RECOVERY;
  }
}

}  // namespace internal
}  // namespace winsock
