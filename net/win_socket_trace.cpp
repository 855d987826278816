// RWinSocket: the socket call trace. While it is on, every Windows Sockets call of the layer and
// every socket event becomes one line "Sock ID=<id> ..." sent to the trace window.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "net/socket_calls.h"

// Wraps Winsock calls so that each one is carried out and then described in a line of text. A
// wrapper makes the real call, saves the error in the object's LastError where the call can set
// one, and only then formats and sends its line, because delivering the line runs other code that
// may change the thread's error. TracedWSAGetLastError later answers from that saved value. Socket
// events take the same way out through TraceEvent. The switch, window and message are shared by
// all objects.
int RWinSocket::TraceOn = 0;
HWND RWinSocket::TraceWindow = nullptr;
UINT RWinSocket::TraceMsg = 0;

namespace {

// Counts the terminating null, so a line carries at most 159 characters and longer ones are cut.
const int TraceLineSize = 160;

// Pointers and handles in full on every width.
#define PTR "0x%016" PRIXPTR
// Expects a uintptr_t, so handles go through H, as pointers for PTR go through P.
#define HANDLE_FMT "%" PRIuPTR

uintptr_t P(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }
uintptr_t H(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }
unsigned long I(const RWinSocket* s) { return static_cast<unsigned long>(s->Id); }
// Where long has 32 bits, INVALID_SOCKET shows as 4294967295, which is how a failed accept or
// socket call looks in the trace.
unsigned long S(SOCKET h) { return static_cast<unsigned long>(h); }

// Bounded to the line buffer, whatever the texts handed in.
void Emit(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text lives on this stack frame. That works because TraceLine does not return before the
// receiver has handled it; a posted message would point at a dead buffer.
void Emit(const char* format, ...) {
  char line[TraceLineSize];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  RWinSocket::TraceLine(line);
}

// Has to come straight after the Winsock call, before Emit. A successful call need not reset the
// thread's error, so LastError means something only when the result reports a failure.
void KeepError(RWinSocket* s) { s->LastError = WSAGetLastError(); }

const char* LevelName(int level) {
  switch (level) {
    case SOL_SOCKET: return "SOL_SOCKET";
    case IPPROTO_TCP: return "IPPROTO_TCP";
    default: return "<<INVALID>>";
  }
}

const char* OptionName(int option) {
  // SO_DONTLINGER is the complement of SO_LINGER, 0xFFFFFF7F for 0x80, and thus negative as an
  // int; the unsigned form lets it match its label.
  switch (static_cast<unsigned>(option)) {
    case SO_DEBUG: return "SO_DEBUG";
    case SO_ACCEPTCONN: return "SO_ACCEPTCONN";
    case SO_REUSEADDR: return "SO_REUSEADDR";
    case SO_KEEPALIVE: return "SO_KEEPALIVE";
    case SO_DONTROUTE: return "SO_DONTROUTE";
    case SO_BROADCAST: return "SO_BROADCAST";
    case SO_LINGER: return "SO_LINGER";
    case SO_OOBINLINE: return "SO_OOBINLINE";
    case SO_SNDBUF: return "SO_SNDBUF";
    case SO_RCVBUF: return "SO_RCVBUF";
    case SO_ERROR: return "SO_ERROR";
    case SO_TYPE: return "SO_TYPE";
    case SO_DONTLINGER: return "SO_DONTLINGER";
    default: return "<<INVALID>>";
  }
}

const char* FamilyName(int family) { return family == AF_INET ? "PF_INET" : "<<INVALID>>"; }

const char* TypeName(int type) {
  switch (type) {
    case SOCK_STREAM: return "SOCK_STREAM";
    case SOCK_DGRAM: return "SOCK_DGRAM";
    default: return "<<INVALID>>";
  }
}

// Joins the names of the set bits in table order, so FD_READ with FD_CLOSE gives "FD_READ
// FD_CLOSE". All six names take 53 characters and the null, which fits the 64 bytes
// TracedWSAAsyncSelect provides.
void EventNames(long events, char* text, size_t size) {
  static const struct {
    long bit;
    const char* name;
  } names[] = {{FD_READ, "FD_READ "},       {FD_WRITE, "FD_WRITE "},     {FD_OOB, "FD_OOB "},
               {FD_ACCEPT, "FD_ACCEPT "},   {FD_CONNECT, "FD_CONNECT "}, {FD_CLOSE, "FD_CLOSE"}};
  // strncat looks for the end of the existing text, so the buffer must start out as an empty
  // string.
  text[0] = 0;
  for (const auto& entry : names)
    if (events & entry.bit) std::strncat(text, entry.name, size - std::strlen(text) - 1);
  // An empty mask is a real case: WSAAsyncSelect with 0 events stops the notifications for a
  // socket.
  if (!text[0]) std::snprintf(text, size, "<<NONE>>");
}

struct ErrorName {
  int number;
  const char* name;
};

// Searched from the top by number, so the order is free. The names are copied without a length, so
// a new one must fit the 24-byte buffers of the callers.
const ErrorName ErrorNames[] = {
    {10000, "WSABASEERR"},         {10004, "WSAEINTR"},
    {10009, "WSAEBADF"},           {10013, "WSAEACCES"},
    {10014, "WSAEFAULT"},          {10022, "WSAEINVAL"},
    {10024, "WSAEMFILE"},          {10035, "WSAEWOULDBLOCK"},
    {10036, "WSAEINPROGRESS"},     {10037, "WSAEALREADY"},
    {10038, "WSAENOTSOCK"},        {10039, "WSAEDESTADDRREQ"},
    {10040, "WSAEMSGSIZE"},        {10041, "WSAEPROTOTYPE"},
    {10042, "WSAENOPROTOOPT"},     {10043, "WSAEPROTONOSUPPORT"},
    {10044, "WSAESOCKTNOSUPPORT"}, {10045, "WSAEOPNOTSUPP"},
    {10046, "WSAEPFNOSUPPORT"},    {10047, "WSAEAFNOSUPPORT"},
    {10048, "WSAEADDRINUSE"},      {10049, "WSAEADDRNOTAVAIL"},
    {10050, "WSAENETDOWN"},        {10051, "WSAENETUNREACH"},
    {10052, "WSAENETRESET"},       {10053, "WSAECONNABORTED"},
    {10054, "WSAECONNRESET"},      {10055, "WSAENOBUFS"},
    {10056, "WSAEISCONN"},         {10057, "WSAENOTCONN"},
    {10058, "WSAESHUTDOWN"},       {10059, "WSAETOOMANYREFS"},
    {10060, "WSAETIMEDOUT"},       {10061, "WSAECONNREFUSED"},
    {10062, "WSAELOOP"},           {10063, "WSAENAMETOOLONG"},
    {10064, "WSAEHOSTDOWN"},       {10065, "WSAEHOSTUNREACH"},
    {10066, "WSAENOTEMPTY"},       {10067, "WSAEPROCLIM"},
    {10068, "WSAEUSERS"},          {10069, "WSAEDQUOT"},
    {10070, "WSAESTALE"},          {10071, "WSAEREMOTE"},
    {10091, "WSASYSNOTREADY"},     {10092, "WSAVERNOTSUPPORTED"},
    {10093, "WSANOTINITIALISED"},  {10101, "WSAEDISCON"},
    {11001, "WSAHOST_NOT_FOUND"},  {11002, "WSATRY_AGAIN"},
    {11003, "WSANO_RECOVERY"},     {11004, "WSANO_DATA"},
};

}  // namespace

// The caller's buffer needs at least 19 bytes: the longest names, such as WSAEPROTONOSUPPORT, have
// 18 characters.
void WinSockErrorName(int error, char* text) {
  for (const ErrorName& entry : ErrorNames) {
    if (entry.number == error) {
      std::strcpy(text, entry.name);
      return;
    }
  }
  // Numbers outside the table appear in decimal; 0 is among them, so an event without an error
  // reads Stat=0.
  std::sprintf(text, "%d", error);
}

void RWinSocket::SetTraceTarget(int on, HWND window, UINT message) {
  // Both parts are replaced together or not at all; a dead window or message 0 leaves the earlier
  // target in place.
  if (IsWindow(window) && message != 0) {
    TraceWindow = window;
    TraceMsg = message;
  }
  TraceOn = on != 0;
}

void RWinSocket::EnableTrace(int on) {
  // Checks the stored target anew, since its window may have been destroyed after SetTraceTarget;
  // in that case the trace stays off.
  TraceOn = on != 0 && IsWindow(TraceWindow) && TraceMsg != 0;
}

// SendMessage waits until the window has handled the line. The receiver gets a bare pointer that
// is valid only during the message, so it must be in this process and copy what it wants to keep.
void RWinSocket::TraceLine(const char* line) {
  SendMessage(TraceWindow, TraceMsg, 0, reinterpret_cast<LPARAM>(line));
}

// DispatchProc calls this before the handler, so the event's line stands ahead of the lines for
// the calls that the handler makes.
void RWinSocket::TraceEvent(RWinSocket* s, UINT message, WPARAM wParam, LPARAM lParam) {
  char status[24];
  // wParam is the handle of the look-up request, printed in decimal like the result in the
  // WSAAsyncGetHostBy lines, so request and answer can be matched.
  if (message == WM_SocketService) {
    WinSockErrorName(WSAGETASYNCERROR(lParam), status);
    Emit("Sock ID=%lu WM_SocketService Handle=%" PRIuPTR " Stat=%s", I(s),
         static_cast<uintptr_t>(wParam), status);
    return;
  }
  const char* event;
  switch (WSAGETSELECTEVENT(lParam)) {
    case FD_READ: event = "FD_READ"; break;
    case FD_WRITE: event = "FD_WRITE"; break;
    case FD_ACCEPT: event = "FD_ACCEPT"; break;
    case FD_CONNECT: event = "FD_CONNECT"; break;
    case FD_CLOSE: event = "FD_CLOSE"; break;
    // Other events, FD_OOB among them, leave no line.
    default: return;
  }
  WinSockErrorName(WSAGETSELECTERROR(lParam), status);
  Emit("Sock ID=%lu %s Stat=%s", I(s), event, status);
}

// The new socket is the result; h remains the listening one. Address and length appear as
// pointers, not as the peer's address.
SOCKET RWinSocket::TracedAccept(RWinSocket* s, SOCKET h, sockaddr* address, int* length) {
  SOCKET result = accept(h, address, length);
  KeepError(s);
  Emit("Sock ID=%lu accept(%lu," PTR "," PTR ") --> %lu", I(s), S(h), P(address), P(length),
       S(result));
  return result;
}

int RWinSocket::TracedBind(RWinSocket* s, SOCKET h, const sockaddr* address, int length) {
  int result = bind(h, address, length);
  KeepError(s);
  Emit("Sock ID=%lu bind(%lu," PTR ",%d) --> %d", I(s), S(h), P(address), length, result);
  return result;
}

int RWinSocket::TracedCloseSocket(RWinSocket* s, SOCKET h) {
  // Goes through the replaceable pointer, so a substituted close function is traced as well.
  int result = CloseSocketCall(h);
  KeepError(s);
  Emit("Sock ID=%lu closesocket(%lu) --> %d", I(s), S(h), result);
  return result;
}

// On a non-blocking socket, which WSAAsyncSelect makes it, -1 is the usual result: LastError then
// holds WSAEWOULDBLOCK and the outcome arrives later as FD_CONNECT.
int RWinSocket::TracedConnect(RWinSocket* s, SOCKET h, const sockaddr* address, int length) {
  int result = connect(h, address, length);
  KeepError(s);
  Emit("Sock ID=%lu connect(%lu," PTR ",%d) --> %d", I(s), S(h), P(address), length, result);
  return result;
}

int RWinSocket::TracedIoctlSocket(RWinSocket* s, SOCKET h, long command, u_long* argument) {
  int result = ioctlsocket(h, command, argument);
  KeepError(s);
  // Large enough for the decimal fallback: a 64-bit long takes up to 20 characters and the null.
  char name[24];
  // Command codes such as FIONBIO have the top bit set, so their sign depends on the type; casting
  // both sides makes the comparison independent of that.
  if (static_cast<unsigned long>(command) == static_cast<unsigned long>(FIONBIO))
    std::strcpy(name, "FIONBIO");
  else if (static_cast<unsigned long>(command) == static_cast<unsigned long>(FIONREAD))
    std::strcpy(name, "FIONREAD");
  else if (static_cast<unsigned long>(command) == 0x40047307UL)
    std::strcpy(name, "SIOCATMARK");
  else
    std::snprintf(name, sizeof name, "%ld", command);
  Emit("Sock ID=%lu ioctlsocket(%lu,%s," PTR ") --> %d", I(s), S(h), name, P(argument), result);
  return result;
}

int RWinSocket::TracedGetPeerName(RWinSocket* s, SOCKET h, sockaddr* address, int* length) {
  int result = getpeername(h, address, length);
  KeepError(s);
  Emit("Sock ID=%lu getpeername(%lu," PTR "," PTR ") --> %d", I(s), S(h), P(address), P(length),
       result);
  return result;
}

int RWinSocket::TracedGetSockName(RWinSocket* s, SOCKET h, sockaddr* address, int* length) {
  int result = getsockname(h, address, length);
  KeepError(s);
  Emit("Sock ID=%lu getsockname(%lu," PTR "," PTR ") --> %d", I(s), S(h), P(address), P(length),
       result);
  return result;
}

// Shows where the value is stored, not the value; a caller that needs it in the trace has to log
// it separately.
int RWinSocket::TracedGetSockOpt(RWinSocket* s, SOCKET h, int level, int option, char* value,
                                 int* length) {
  int result = getsockopt(h, level, option, value, length);
  KeepError(s);
  Emit("Sock ID=%lu getsockopt(%lu,%s,%s," PTR "," PTR ") --> %d", I(s), S(h), LevelName(level),
       OptionName(option), P(value), P(length), result);
  return result;
}

// The byte-order and address-text wrappers skip KeepError: these calls report no Winsock error,
// and LastError must keep that of the last call that does.
u_long RWinSocket::TracedHtonl(RWinSocket* s, u_long value) {
  u_long result = htonl(value);
  Emit("Sock ID=%lu htonl(0x%lX) --> 0x%lX", I(s), value, result);
  return result;
}

u_short RWinSocket::TracedHtons(RWinSocket* s, u_short value) {
  u_short result = htons(value);
  // On a little-endian machine port 80 reads htons(0x50) --> 0x5000.
  Emit("Sock ID=%lu htons(0x%X) --> 0x%X", I(s), value, result);
  return result;
}

unsigned long RWinSocket::TracedInetAddr(RWinSocket* s, const char* text) {
  unsigned long result = inet_addr(text);
  // The null check protects only the formatting; the call above has already received the pointer.
  // A text that is no address gives 0xFFFFFFFF.
  Emit("Sock ID=%lu inet_addr(%s) --> 0x%lX", I(s), text ? text : "", result);
  return result;
}

// The text belongs to Winsock and is overwritten by the next inet_ntoa on the thread, so callers
// must copy it to keep it. The address itself shows only as the result.
char* RWinSocket::TracedInetNtoa(RWinSocket* s, in_addr address) {
  char* result = inet_ntoa(address);
  Emit("Sock ID=%lu inet_ntoa() --> %s", I(s), result ? result : "");
  return result;
}

int RWinSocket::TracedListen(RWinSocket* s, SOCKET h, int backlog) {
  int result = listen(h, backlog);
  KeepError(s);
  Emit("Sock ID=%lu listen(%lu,%d) --> %d", I(s), S(h), backlog, result);
  return result;
}

u_long RWinSocket::TracedNtohl(RWinSocket* s, u_long value) {
  u_long result = ntohl(value);
  Emit("Sock ID=%lu ntohl(0x%lX) --> 0x%lX", I(s), value, result);
  return result;
}

u_short RWinSocket::TracedNtohs(RWinSocket* s, u_short value) {
  u_short result = ntohs(value);
  Emit("Sock ID=%lu ntohs(0x%X) --> 0x%X", I(s), value, result);
  return result;
}

// The data never enters the trace, only its address and sizes. On a stream 0 means the peer has
// closed its side, and -1 with WSAEWOULDBLOCK that nothing is waiting.
int RWinSocket::TracedRecv(RWinSocket* s, SOCKET h, char* buffer, int length, int flags) {
  int result = recv(h, buffer, length, flags);
  KeepError(s);
  Emit("Sock ID=%lu recv(%lu," PTR ",%d,%d) --> %d", I(s), S(h), P(buffer), length, flags,
       result);
  return result;
}

int RWinSocket::TracedRecvFrom(RWinSocket* s, SOCKET h, char* buffer, int length, int flags,
                               sockaddr* from, int* fromLength) {
  int result = recvfrom(h, buffer, length, flags, from, fromLength);
  KeepError(s);
  Emit("Sock ID=%lu recvfrom(%lu," PTR ",%d,%d," PTR "," PTR ") --> %d", I(s), S(h), P(buffer),
       length, flags, P(from), P(fromLength), result);
  return result;
}

// The result may be smaller than length: only that many bytes were taken, and the caller must send
// the rest.
int RWinSocket::TracedSend(RWinSocket* s, SOCKET h, const char* buffer, int length, int flags) {
  int result = send(h, buffer, length, flags);
  KeepError(s);
  Emit("Sock ID=%lu send(%lu," PTR ",%d,%d) --> %d", I(s), S(h), P(buffer), length, flags,
       result);
  return result;
}

int RWinSocket::TracedSendTo(RWinSocket* s, SOCKET h, const char* buffer, int length, int flags,
                             const sockaddr* to, int toLength) {
  int result = sendto(h, buffer, length, flags, to, toLength);
  KeepError(s);
  Emit("Sock ID=%lu sendto(%lu," PTR ",%d,%d," PTR ",%d) --> %d", I(s), S(h), P(buffer), length,
       flags, P(to), toLength, result);
  return result;
}

int RWinSocket::TracedSetSockOpt(RWinSocket* s, SOCKET h, int level, int option,
                                 const char* value, int length) {
  int result = setsockopt(h, level, option, value, length);
  KeepError(s);
  Emit("Sock ID=%lu setsockopt(%lu,%s,%s," PTR ",%d) --> %d", I(s), S(h), LevelName(level),
       OptionName(option), P(value), length, result);
  return result;
}

// The direction is printed as its number: 0 ends receiving, 1 sending, 2 both.
int RWinSocket::TracedShutdown(RWinSocket* s, SOCKET h, int how) {
  int result = shutdown(h, how);
  KeepError(s);
  Emit("Sock ID=%lu shutdown(%lu,%d) --> %d", I(s), S(h), how, result);
  return result;
}

SOCKET RWinSocket::TracedSocket(RWinSocket* s, int family, int type, int protocol) {
  SOCKET result = socket(family, type, protocol);
  KeepError(s);
  Emit("Sock ID=%lu socket(%s,%s,%d) --> %lu", I(s), FamilyName(family), TypeName(type),
       protocol, S(result));
  return result;
}

// Blocks the thread until the name is resolved or fails. The hostent belongs to Winsock and may be
// overwritten by the next such call on this thread.
hostent* RWinSocket::TracedGetHostByName(RWinSocket* s, const char* name) {
  hostent* result = gethostbyname(name);
  KeepError(s);
  Emit("Sock ID=%lu gethostbyname(%s) --> " PTR, I(s), name ? name : "", P(result));
  return result;
}

int RWinSocket::TracedGetHostName(RWinSocket* s, char* name, int length) {
  int result = gethostname(name, length);
  // The name is read after the call, when the buffer has been filled. The cap of 99 keeps the
  // result visible: 8 + 10 for the id, 13 for the call, 99, then 1 + 11 + 6 + 11 make 159, exactly
  // what the line holds.
  KeepError(s);
  Emit("Sock ID=%lu gethostname(%.99s,%d) --> %d", I(s), name ? name : "", length, result);
  return result;
}

// This call returns its error directly, so the number after the arrow is the code itself and not
// -1. Version 1.1 shows as 0x101.
int RWinSocket::TracedWSAStartup(RWinSocket* s, WORD version, WSADATA* data) {
  int result = WSAStartup(version, data);
  KeepError(s);
  Emit("Sock ID=%lu WSAStartup(0x%X," PTR ") --> %d", I(s), version, P(data), result);
  return result;
}

int RWinSocket::TracedWSACleanup(RWinSocket* s) {
  int result = WSACleanup();
  KeepError(s);
  Emit("Sock ID=%lu WSACleanup() --> %d", I(s), result);
  return result;
}

// A result of 0 means that no request was started. Otherwise the buffer must stay alive until the
// message arrives or the request is cancelled.
HANDLE RWinSocket::TracedWSAAsyncGetHostByName(RWinSocket* s, HWND window, u_int message,
                                               const char* name, char* buffer, int length) {
  HANDLE result = WSAAsyncGetHostByName(window, message, name, buffer, length);
  KeepError(s);
  Emit("Sock ID=%lu WSAAsyncGetHostByName(" HANDLE_FMT ",%u,%s," PTR ",%d) --> " HANDLE_FMT,
       I(s), H(window), message, name ? name : "", P(buffer), length, H(result));
  return result;
}

HANDLE RWinSocket::TracedWSAAsyncGetHostByAddr(RWinSocket* s, HWND window, u_int message,
                                               const char* address, int length, int type,
                                               char* buffer, int bufferLength) {
  HANDLE result =
      WSAAsyncGetHostByAddr(window, message, address, length, type, buffer, bufferLength);
  KeepError(s);
  uint32_t bytes = 0;
  if (address) std::memcpy(&bytes, address, length < 4 ? (length > 0 ? length : 0) : 4);
  Emit("Sock ID=%lu WSAAsyncGetHostByAddr(" HANDLE_FMT ",%u,0x%lX,%d,%d," PTR ",%d) --> " HANDLE_FMT,
       I(s), H(window), message, static_cast<unsigned long>(bytes), length, type, P(buffer),
       bufferLength, H(result));
  return result;
}

int RWinSocket::TracedWSACancelAsyncRequest(RWinSocket* s, HANDLE request) {
  int result = WSACancelAsyncRequest(request);
  KeepError(s);
  Emit("Sock ID=%lu WSACancelAsyncRequest(" HANDLE_FMT ") --> %d", I(s), H(request), result);
  return result;
}

// A new selection replaces the socket's earlier one, so the names in the line are the whole set
// now in force.
int RWinSocket::TracedWSAAsyncSelect(RWinSocket* s, SOCKET h, HWND window, u_int message,
                                     long events) {
  int result = WSAAsyncSelect(h, window, message, events);
  KeepError(s);
  char names[64];
  EventNames(events, names, sizeof names);
  Emit("Sock ID=%lu WSAAsyncSelect(%lu," HANDLE_FMT ",%u,%s) --> %d", I(s), S(h), H(window),
       message, names, result);
  return result;
}

// Asking Winsock here could return an error left by the trace window's own code. The saved value
// is not cleared, so asking twice gives the same answer.
int RWinSocket::TracedWSAGetLastError(RWinSocket* s) {
  char name[24];
  WinSockErrorName(s->LastError, name);
  Emit("Sock ID=%lu WSAGetLastError() --> %s", I(s), name);
  return s->LastError;
}
