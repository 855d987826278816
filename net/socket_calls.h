// How the socket layer calls Windows Sockets: through the trace wrapper while the trace is on,
// directly otherwise. Internal to net/.
#pragma once

#include "net/win_socket.h"

namespace sockcall {

// Read again at each call, so switching the trace takes effect with the next socket call. The
// switch is layer-wide, not per socket.
inline bool Traced() { return RWinSocket::TraceOn != 0; }

// The object s serves the trace alone; the direct call ignores it. The handle h is passed
// separately because it need not be the object's own: RWinSocket::Accept passes the listener's
// handle, and GetLocalAddress a temporary probe.
inline SOCKET Accept(RWinSocket* s, SOCKET h, sockaddr* a, int* l) {
  return Traced() ? RWinSocket::TracedAccept(s, h, a, l) : accept(h, a, l);
}
inline int Bind(RWinSocket* s, SOCKET h, const sockaddr* a, int l) {
  return Traced() ? RWinSocket::TracedBind(s, h, a, l) : bind(h, a, l);
}
// Even the untraced path goes through the CloseSocketCall pointer, unlike its neighbours. Calling
// closesocket here would bypass a replacement function.
inline int CloseSocket(RWinSocket* s, SOCKET h) {
  return Traced() ? RWinSocket::TracedCloseSocket(s, h) : RWinSocket::CloseSocketCall(h);
}
inline int Connect(RWinSocket* s, SOCKET h, const sockaddr* a, int l) {
  return Traced() ? RWinSocket::TracedConnect(s, h, a, l) : connect(h, a, l);
}
// The length is read and written: it holds the size of the address buffer before the call and the
// size used after it, so it must be set again before each reuse.
inline int GetPeerName(RWinSocket* s, SOCKET h, sockaddr* a, int* l) {
  return Traced() ? RWinSocket::TracedGetPeerName(s, h, a, l) : getpeername(h, a, l);
}
inline int GetSockName(RWinSocket* s, SOCKET h, sockaddr* a, int* l) {
  return Traced() ? RWinSocket::TracedGetSockName(s, h, a, l) : getsockname(h, a, l);
}
inline int GetSockOpt(RWinSocket* s, SOCKET h, int level, int option, char* v, int* l) {
  return Traced() ? RWinSocket::TracedGetSockOpt(s, h, level, option, v, l)
                  : getsockopt(h, level, option, v, l);
}
inline int SetSockOpt(RWinSocket* s, SOCKET h, int level, int option, const char* v, int l) {
  return Traced() ? RWinSocket::TracedSetSockOpt(s, h, level, option, v, l)
                  : setsockopt(h, level, option, v, l);
}
// The byte-order conversions take the same detour so that the trace can show them as well.
inline u_long Htonl(RWinSocket* s, u_long v) {
  return Traced() ? RWinSocket::TracedHtonl(s, v) : htonl(v);
}
inline u_short Htons(RWinSocket* s, u_short v) {
  return Traced() ? RWinSocket::TracedHtons(s, v) : htons(v);
}
// Text that is not a numeric address gives INADDR_NONE; Connect uses this to tell a host name from
// an address.
inline unsigned long InetAddr(RWinSocket* s, const char* text) {
  return Traced() ? RWinSocket::TracedInetAddr(s, text) : inet_addr(text);
}
// The text lies in a buffer owned by Winsock that a later call overwrites, so it must be copied if
// it is to be kept.
inline char* InetNtoa(RWinSocket* s, in_addr a) {
  return Traced() ? RWinSocket::TracedInetNtoa(s, a) : inet_ntoa(a);
}
inline int Listen(RWinSocket* s, SOCKET h, int backlog) {
  return Traced() ? RWinSocket::TracedListen(s, h, backlog) : listen(h, backlog);
}
// Above 0 is a byte count, 0 the peer's orderly end on a stream, and SOCKET_ERROR also covers a
// non-blocking socket with nothing to read.
inline int Recv(RWinSocket* s, SOCKET h, char* b, int l, int f) {
  return Traced() ? RWinSocket::TracedRecv(s, h, b, l, f) : recv(h, b, l, f);
}
inline int RecvFrom(RWinSocket* s, SOCKET h, char* b, int l, int f, sockaddr* a, int* al) {
  return Traced() ? RWinSocket::TracedRecvFrom(s, h, b, l, f, a, al) : recvfrom(h, b, l, f, a, al);
}
// May take fewer bytes than offered; the result is the number taken, and the caller has to send
// the rest.
inline int Send(RWinSocket* s, SOCKET h, const char* b, int l, int f) {
  return Traced() ? RWinSocket::TracedSend(s, h, b, l, f) : send(h, b, l, f);
}
inline int SendTo(RWinSocket* s, SOCKET h, const char* b, int l, int f, const sockaddr* a,
                  int al) {
  return Traced() ? RWinSocket::TracedSendTo(s, h, b, l, f, a, al) : sendto(h, b, l, f, a, al);
}
inline int Shutdown(RWinSocket* s, SOCKET h, int how) {
  return Traced() ? RWinSocket::TracedShutdown(s, h, how) : shutdown(h, how);
}
inline SOCKET Socket(RWinSocket* s, int family, int type, int protocol) {
  return Traced() ? RWinSocket::TracedSocket(s, family, type, protocol)
                  : socket(family, type, protocol);
}
// Blocks the calling thread until the look-up ends. Resolve uses the asynchronous forms below
// instead.
inline hostent* GetHostByName(RWinSocket* s, const char* name) {
  return Traced() ? RWinSocket::TracedGetHostByName(s, name) : gethostbyname(name);
}
inline int GetHostName(RWinSocket* s, char* name, int length) {
  return Traced() ? RWinSocket::TracedGetHostName(s, name, length) : gethostname(name, length);
}
// WSAStartup returns its error code directly; LastError cannot be asked for it.
inline int Startup(RWinSocket* s, WORD version, WSADATA* data) {
  return Traced() ? RWinSocket::TracedWSAStartup(s, version, data) : WSAStartup(version, data);
}
inline int Cleanup(RWinSocket* s) {
  return Traced() ? RWinSocket::TracedWSACleanup(s) : WSACleanup();
}
// Returns a request handle, or null when the look-up could not start. The buffer b must stay valid
// until message m arrives, since the answer is written there.
inline HANDLE AsyncGetHostByName(RWinSocket* s, HWND w, u_int m, const char* name, char* b,
                                 int l) {
  return Traced() ? RWinSocket::TracedWSAAsyncGetHostByName(s, w, m, name, b, l)
                  : WSAAsyncGetHostByName(w, m, name, b, l);
}
inline HANDLE AsyncGetHostByAddr(RWinSocket* s, HWND w, u_int m, const char* a, int al, int type,
                                 char* b, int l) {
  return Traced() ? RWinSocket::TracedWSAAsyncGetHostByAddr(s, w, m, a, al, type, b, l)
                  : WSAAsyncGetHostByAddr(w, m, a, al, type, b, l);
}
inline int CancelAsyncRequest(RWinSocket* s, HANDLE request) {
  return Traced() ? RWinSocket::TracedWSACancelAsyncRequest(s, request)
                  : WSACancelAsyncRequest(request);
}
// Each selection replaces the previous one for the socket, so all wanted events must be listed
// every time; 0 stops them. The call also makes the socket non-blocking, whatever the events are.
inline int AsyncSelect(RWinSocket* s, SOCKET h, HWND w, u_int m, long events) {
  return Traced() ? RWinSocket::TracedWSAAsyncSelect(s, h, w, m, events)
                  : WSAAsyncSelect(h, w, m, events);
}
// Ask right after the failing call and with the same object: another Winsock call may replace the
// error code.
inline int LastError(RWinSocket* s) {
  return Traced() ? RWinSocket::TracedWSAGetLastError(s) : WSAGetLastError();
}

}  // namespace sockcall
