// Windows Sockets 1.1 on Linux: Winsock's calls, shapes and constant values, translated to the
// host's sockets inside (platform/winsock.cpp). IPv4 only.
//
// The calls and records live in namespace winsock, so they never replace the C library's own
// socket functions for the rest of the process (Qt included); a using-directive brings them in
// for the server's code. Code that includes this header does not include <sys/socket.h>,
// <netinet/in.h> or <netdb.h>; only platform/winsock.cpp includes both (system headers first).
#pragma once

#include "platform/windows.h"

namespace winsock {

typedef UINT_PTR SOCKET;
#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

typedef unsigned char u_char;
typedef unsigned short u_short;
typedef unsigned int u_int;
typedef unsigned long u_long;

#define AF_UNSPEC 0
#define AF_INET 2
#define PF_INET AF_INET
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define IPPROTO_IP 0
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17

#define INADDR_ANY ((u_long)0x00000000)
#define INADDR_LOOPBACK ((u_long)0x7f000001)
#define INADDR_NONE ((u_long)0xffffffff)

#define SOL_SOCKET 0xffff
#define SO_DEBUG 0x0001
#define SO_ACCEPTCONN 0x0002
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_DONTROUTE 0x0010
#define SO_BROADCAST 0x0020
#define SO_LINGER 0x0080
#define SO_OOBINLINE 0x0100
#define SO_DONTLINGER ((u_int)(~SO_LINGER))
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008
#define TCP_NODELAY 0x0001

#define MSG_OOB 0x1
#define MSG_PEEK 0x2
// The stand-in's own send flag (Winsock 1.1 has none such): more bytes of this stream follow at
// once, so these may be held back and handed to the host with the next ones.
#define MSG_PARTIAL 0x8000

#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2

#define SOMAXCONN 5

struct in_addr {
  union {
    struct {
      u_char s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    struct {
      u_short s_w1, s_w2;
    } S_un_w;
    uint32_t S_addr;
  } S_un;
};
#ifndef s_addr
#define s_addr S_un.S_addr
#endif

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
#ifndef h_addr
#define h_addr h_addr_list[0]
#endif
typedef struct hostent HOSTENT;

#define MAXGETHOSTSTRUCT 1024
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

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

#define MAKEWORD(lo, hi) ((WORD)(((BYTE)(lo)) | (((WORD)((BYTE)(hi))) << 8)))

// WSAAsyncSelect events.
#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20

#define WSAMAKESELECTREPLY(event, error) ((LPARAM)MAKELONG(event, error))
#define WSAGETSELECTEVENT(lParam) LOWORD(lParam)
#define WSAGETSELECTERROR(lParam) HIWORD(lParam)
#define WSAGETASYNCERROR(lParam) HIWORD(lParam)
#define WSAGETASYNCBUFLEN(lParam) LOWORD(lParam)
#define WSAMAKEASYNCREPLY(buflen, error) ((LPARAM)MAKELONG(buflen, error))

// Error codes.
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETOOMANYREFS 10059
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAELOOP 10062
#define WSAENAMETOOLONG 10063
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSAENOTEMPTY 10066
#define WSAEPROCLIM 10067
#define WSAEUSERS 10068
#define WSAEDQUOT 10069
#define WSAESTALE 10070
#define WSAEREMOTE 10071
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAEDISCON 10101
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004
#define WSANO_ADDRESS WSANO_DATA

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

#define FIONBIO 0x8004667e
#define FIONREAD 0x4004667f
#define SIOCATMARK 0x40047307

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

// Linux's own descriptor for a socket, for the few places that need it (tests, benchmarks).
// Reading it directly skips what recv has already read ahead (stream input is read in pieces
// of up to 64 KB and handed out from there), so only poll it or use it before any recv.
int WinsockHostDescriptor(SOCKET s);

}  // namespace winsock

#ifndef TARVIX_WINSOCK_IMPLEMENTATION
using namespace winsock;
#endif
