// For platform/winsock*.cpp only: the host's socket headers and Winsock's in one translation
// unit. The host's values of the names both spell are kept under host:: first; then
// platform/winsock.h takes the names back, so after this header SOL_SOCKET, SO_LINGER, FIONBIO,
// INADDR_ANY and the like are Winsock's, and the host's calls are reached with :: (::htons,
// ::socket).
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace host {
constexpr int kAfInet = AF_INET;
constexpr int kSockStream = SOCK_STREAM;
constexpr int kSockDgram = SOCK_DGRAM;
constexpr int kSolSocket = SOL_SOCKET;
constexpr int kSoDebug = SO_DEBUG;
constexpr int kSoAcceptConn = SO_ACCEPTCONN;
constexpr int kSoReuseAddr = SO_REUSEADDR;
constexpr int kSoKeepAlive = SO_KEEPALIVE;
constexpr int kSoDontRoute = SO_DONTROUTE;
constexpr int kSoBroadcast = SO_BROADCAST;
constexpr int kSoLinger = SO_LINGER;
constexpr int kSoOobInline = SO_OOBINLINE;
constexpr int kSoSndBuf = SO_SNDBUF;
constexpr int kSoSndBufForce = SO_SNDBUFFORCE;
constexpr int kSoRcvBuf = SO_RCVBUF;
constexpr int kSoError = SO_ERROR;
constexpr int kIpProtoTcp = IPPROTO_TCP;
constexpr int kTcpNoDelay = TCP_NODELAY;
constexpr int kTcpNotSentLowWater = TCP_NOTSENT_LOWAT;
constexpr int kTcpCork = TCP_CORK;
constexpr int kTcpUserTimeout = TCP_USER_TIMEOUT;
constexpr int kMsgOob = MSG_OOB;
constexpr int kMsgPeek = MSG_PEEK;
constexpr int kMsgMore = MSG_MORE;
constexpr unsigned long kFionRead = FIONREAD;
}  // namespace host

#include "platform/winsock.h"

#include "platform/winsock_internal.h"

namespace winsock::internal {

// A Winsock address as the host's; false (WSAEFAULT, WSAEAFNOSUPPORT set) when it is none.
bool ToHost(const struct sockaddr* address, int length, ::sockaddr_in& out);
// Writes a host address in Winsock's shape (nothing without `address`); false (WSAEFAULT) when
// the caller's room is short.
bool FromHost(const ::sockaddr_in& in, struct sockaddr* address, int* length);

}  // namespace winsock::internal
