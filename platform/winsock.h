// Windows Sockets 1.1 on Linux: Winsock's calls, shapes and constant values, translated to the
// host's sockets inside (platform/winsock*.cpp). IPv4 only.
//
// Every name lives in namespace winsock, constants as typed constants, so they never replace the
// C library's own socket functions and values for the rest of the process (Qt included). The
// system's code brings them in with a using-directive of its own (net/win_socket.h). A file that
// also needs the host's socket headers includes them first: this header then takes back the
// names both spell (SOL_SOCKET, SO_LINGER, FIONREAD, htons, ...), which from here on are
// Winsock's; the host's calls stay reachable as ::socket, ::htons, and its structures as
// ::sockaddr_in, its enumerated values (SOCK_STREAM, IPPROTO_TCP, MSG_PEEK) as before.
#pragma once

#include <cstdint>

#include "platform/windows.h"

// The host's spellings of names that Winsock gives its own values.
#undef AF_UNSPEC
#undef AF_INET
#undef PF_INET
#undef SOCK_STREAM
#undef SOCK_DGRAM
#undef IPPROTO_IP
#undef IPPROTO_TCP
#undef IPPROTO_UDP
#undef INADDR_ANY
#undef INADDR_LOOPBACK
#undef INADDR_NONE
#undef SOL_SOCKET
#undef SO_DEBUG
#undef SO_ACCEPTCONN
#undef SO_REUSEADDR
#undef SO_KEEPALIVE
#undef SO_DONTROUTE
#undef SO_BROADCAST
#undef SO_LINGER
#undef SO_OOBINLINE
#undef SO_SNDBUF
#undef SO_RCVBUF
#undef SO_ERROR
#undef SO_TYPE
#undef TCP_NODELAY
#undef MSG_OOB
#undef MSG_PEEK
#undef SOMAXCONN
#undef FIONBIO
#undef FIONREAD
#undef SIOCATMARK
#undef htons
#undef htonl
#undef ntohs
#undef ntohl

namespace winsock {

typedef UINT_PTR SOCKET;
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};
inline constexpr int SOCKET_ERROR = -1;

typedef unsigned char u_char;
typedef unsigned short u_short;
typedef unsigned int u_int;
typedef unsigned long u_long;

inline constexpr int AF_UNSPEC = 0;
inline constexpr int AF_INET = 2;
inline constexpr int PF_INET = AF_INET;
inline constexpr int SOCK_STREAM = 1;
inline constexpr int SOCK_DGRAM = 2;
inline constexpr int IPPROTO_IP = 0;
inline constexpr int IPPROTO_TCP = 6;
inline constexpr int IPPROTO_UDP = 17;

inline constexpr u_long INADDR_ANY = 0x00000000;
inline constexpr u_long INADDR_LOOPBACK = 0x7f000001;
inline constexpr u_long INADDR_NONE = 0xffffffff;

inline constexpr int SOL_SOCKET = 0xffff;
inline constexpr int SO_DEBUG = 0x0001;
inline constexpr int SO_ACCEPTCONN = 0x0002;
inline constexpr int SO_REUSEADDR = 0x0004;
inline constexpr int SO_KEEPALIVE = 0x0008;
inline constexpr int SO_DONTROUTE = 0x0010;
inline constexpr int SO_BROADCAST = 0x0020;
inline constexpr int SO_LINGER = 0x0080;
inline constexpr int SO_OOBINLINE = 0x0100;
inline constexpr u_int SO_DONTLINGER = ~static_cast<u_int>(SO_LINGER);
inline constexpr int SO_SNDBUF = 0x1001;
inline constexpr int SO_RCVBUF = 0x1002;
inline constexpr int SO_ERROR = 0x1007;
inline constexpr int SO_TYPE = 0x1008;
inline constexpr int TCP_NODELAY = 0x0001;

inline constexpr int MSG_OOB = 0x1;
inline constexpr int MSG_PEEK = 0x2;
// The stand-in's own send flag (Winsock 1.1 has none such): more bytes of this stream follow at
// once, so these may be held back and handed to the host with the next ones.
inline constexpr int MSG_PARTIAL = 0x8000;

inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;

inline constexpr int SOMAXCONN = 5;

struct in_addr {
  union {
    union {
      struct {
        u_char s_b1, s_b2, s_b3, s_b4;
      } S_un_b;
      struct {
        u_short s_w1, s_w2;
      } S_un_w;
      uint32_t S_addr;
    } S_un;
    uint32_t s_addr;  // S_un.S_addr, which Winsock's own header spells as a macro
  };
};

struct sockaddr {
  u_short sa_family;
  char sa_data[14];
};

struct sockaddr_in {
  short sin_family;
  u_short sin_port;
  struct in_addr sin_addr;
  char sin_zero[8];
};

typedef struct sockaddr SOCKADDR;
typedef struct sockaddr* LPSOCKADDR;
typedef struct sockaddr_in SOCKADDR_IN;

struct linger {
  u_short l_onoff;
  u_short l_linger;
};

struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};
// The host's <netdb.h> spells it alike.
#ifndef h_addr
#define h_addr h_addr_list[0]
#endif
typedef struct hostent HOSTENT;

inline constexpr int MAXGETHOSTSTRUCT = 1024;
inline constexpr int WSADESCRIPTION_LEN = 256;
inline constexpr int WSASYS_STATUS_LEN = 128;

struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};
typedef struct WSAData WSADATA;
typedef WSADATA* LPWSADATA;

constexpr WORD MAKEWORD(BYTE low, BYTE high) { return static_cast<WORD>(low | (high << 8)); }

// WSAAsyncSelect events.
inline constexpr long FD_READ = 0x01;
inline constexpr long FD_WRITE = 0x02;
inline constexpr long FD_OOB = 0x04;
inline constexpr long FD_ACCEPT = 0x08;
inline constexpr long FD_CONNECT = 0x10;
inline constexpr long FD_CLOSE = 0x20;

// lParam of a notice: the low word the event (or a look-up's buffer length), the high word the
// error.
constexpr LPARAM WSAMAKESELECTREPLY(WORD event, WORD error) {
  return static_cast<LPARAM>(static_cast<DWORD>(event) | (static_cast<DWORD>(error) << 16));
}
constexpr LPARAM WSAMAKEASYNCREPLY(WORD length, WORD error) {
  return WSAMAKESELECTREPLY(length, error);
}
constexpr WORD WSAGETSELECTEVENT(LPARAM lParam) { return static_cast<WORD>(lParam & 0xFFFF); }
constexpr WORD WSAGETSELECTERROR(LPARAM lParam) {
  return static_cast<WORD>((lParam >> 16) & 0xFFFF);
}
constexpr WORD WSAGETASYNCBUFLEN(LPARAM lParam) { return WSAGETSELECTEVENT(lParam); }
constexpr WORD WSAGETASYNCERROR(LPARAM lParam) { return WSAGETSELECTERROR(lParam); }

// Error codes.
inline constexpr int WSABASEERR = 10000;
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETOOMANYREFS = 10059;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAELOOP = 10062;
inline constexpr int WSAENAMETOOLONG = 10063;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAENOTEMPTY = 10066;
inline constexpr int WSAEPROCLIM = 10067;
inline constexpr int WSAEUSERS = 10068;
inline constexpr int WSAEDQUOT = 10069;
inline constexpr int WSAESTALE = 10070;
inline constexpr int WSAEREMOTE = 10071;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAEDISCON = 10101;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;
inline constexpr int WSANO_ADDRESS = WSANO_DATA;

// WSAStartup grants version 1.1 to any request of 1.1 or above (WSAVERNOTSUPPORTED below) and
// counts its calls; WSACleanup undoes one. Sockets stay usable either way (nothing is checked
// against the count), and the last WSACleanup closes nothing.
//
// Errors: every call that fails returns SOCKET_ERROR (INVALID_SOCKET, a null pointer or handle)
// and leaves the WSAE* code for WSAGetLastError (kept per thread). Interrupted system calls are
// retried inside; look-up failures are WSAHOST_NOT_FOUND .. WSANO_DATA.
//
// Sockets: handles count up and are never reused; each owns one close-on-exec, non-blocking host
// descriptor (a blocking socket waits inside the call). TCP sockets always have the host's
// SO_REUSEADDR (binding over TIME_WAIT works, binding to a live listener's port still fails);
// what SO_REUSEADDR reads back is what the caller set. SO_LINGER is kept by the layer: a hard
// close ({1, 0}) resets the connection; any other close returns at once, reads away input the
// peer has already sent (so the host does not answer it with a reset) and lets the host finish
// the orderly close in the background. Sends never raise SIGPIPE.
int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET socket(int family, int type, int protocol);
int bind(SOCKET s, const struct sockaddr* address, int length);
// The backlog is a hint: the host queues as many connections as it allows at most.
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, struct sockaddr* address, int* length);
int connect(SOCKET s, const struct sockaddr* address, int length);
int send(SOCKET s, const char* buffer, int length, int flags);
int recv(SOCKET s, char* buffer, int length, int flags);
int sendto(SOCKET s, const char* buffer, int length, int flags, const struct sockaddr* to,
           int toLength);
int recvfrom(SOCKET s, char* buffer, int length, int flags, struct sockaddr* from,
             int* fromLength);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);
int setsockopt(SOCKET s, int level, int option, const char* value, int length);
int getsockopt(SOCKET s, int level, int option, char* value, int* length);
int ioctlsocket(SOCKET s, long command, u_long* argument);
int getsockname(SOCKET s, struct sockaddr* address, int* length);
int getpeername(SOCKET s, struct sockaddr* address, int* length);
int gethostname(char* name, int length);
struct hostent* gethostbyname(const char* name);
struct hostent* gethostbyaddr(const char* address, int length, int type);
unsigned long inet_addr(const char* text);
char* inet_ntoa(struct in_addr address);
u_short htons(u_short value);
u_long htonl(u_long value);
u_short ntohs(u_short value);
u_long ntohl(u_long value);

inline constexpr long FIONBIO = 0x8004667e;
inline constexpr long FIONREAD = 0x4004667f;
inline constexpr long SIOCATMARK = 0x40047307;

// Asynchronous notification: events arrive as `message` posted to `window` with wParam the
// socket and lParam WSAMAKESELECTREPLY(event, error), through the thread's one queue. The call
// makes the socket non-blocking and arms every selected event; events 0 stops notices (already
// queued ones still arrive). Once an event is posted it is re-enabled only by:
//   FD_READ    recv/recvfrom (posted again while data is left)
//   FD_WRITE   a send/sendto that failed with WSAEWOULDBLOCK (first posted after connect/accept)
//   FD_ACCEPT  accept
//   FD_CONNECT never: once per connect; a stream connect in this mode always returns
//              WSAEWOULDBLOCK and reports its outcome (success or e.g. WSAECONNREFUSED) here
//   FD_CLOSE   never: once per connection, after the data already received has been read (an
//              error such as WSAECONNRESET comes at once)
// An accepted socket inherits the listener's window, message and events.
int WSAAsyncSelect(SOCKET s, HWND window, u_int message, long events);
// Look-ups run on a worker thread; the answer comes back through the queue as `message` to
// `window` (wParam the request handle, lParam WSAMAKEASYNCREPLY(length, error)) and is copied
// into `buffer` (a hostent with its lists and texts) on the loop's thread as the message is taken
// from the queue. A cancelled request never writes anything and its message never arrives. Only
// AF_INET addresses of length 4.
HANDLE WSAAsyncGetHostByName(HWND window, u_int message, const char* name, char* buffer,
                             int bufferLength);
HANDLE WSAAsyncGetHostByAddr(HWND window, u_int message, const char* address, int length,
                             int type, char* buffer, int bufferLength);
// WSAENOBUFS in the reply when the buffer is too small (the length then says how much is needed).
// Cancel: WSAEALREADY once the answer was delivered, WSAEINVAL for an unknown handle.
int WSACancelAsyncRequest(HANDLE request);

// The stand-in's own call (Winsock 1.1 has none such), for a chunk of a regular file sent
// without a copy: of up to `length` bytes of the open host file `file` at `offset`, the host
// sends straight from the file what its buffer takes now, at most `most`, and the rest of the
// chunk is read into `rest` at once, so that the chunk is what the file held at this moment; the
// caller sends the rest from there with send. Returns the bytes sent now (0 to `most`) and sets
// *chunk to the chunk's length: `length`, fewer where the file ends, 0 at or past its end. A
// socket that takes none now has FD_WRITE enabled again, as after a send that would block; a
// socket error is kept for that send to meet. SOCKET_ERROR with ERROR_READ_FAULT when the file
// cannot be read (bytes sent before are gone to the peer).
int SendFileChunk(SOCKET s, int file, int64_t offset, int length, int most, char* rest,
                  int* chunk);
inline constexpr int ERROR_READ_FAULT = 30;

// The stand-in's own call: how many bytes of a stream's sends have reached the peer so far
// (what the host took, less what it still holds unsent or unacknowledged); -1 when the host
// cannot tell. While a send waits for room, a growing count shows the bytes still move.
int64_t WinsockBytesDelivered(SOCKET s);

// The stand-in's own call: of a stream's sends, the bytes the host has sent on to the peer so
// far (*sent) and the bytes it still holds unsent (*unsent), acknowledged by the peer or not
// (so a peer's delayed acknowledgement changes neither); false when the host cannot tell. A
// peer that reads nothing leaves both as they are once its window is full.
bool WinsockSendCounts(SOCKET s, int64_t* sent, int64_t* unsent);

// Linux's own descriptor for a socket, for the few places that need it (tests, benchmarks).
// Reading it directly skips what recv has already read ahead (stream input is read in pieces
// of up to 512 KB and handed out from there), so only poll it or use it before any recv.
int WinsockHostDescriptor(SOCKET s);

}  // namespace winsock
