// RWinSocket: one object per Windows Sockets socket, always non-blocking and driven entirely by
// window messages on the one thread. An operation either finishes at once with an SE_ code or
// starts and later reports its outcome to the owner window as a posted notification
// (kind * 256 + code in wParam, the object's Id in lParam; see DecodeNotify).
//
// The operations live in net/win_socket_*.cpp by job: lifecycle, connection operations,
// transfer, dispatch and timer, call trace.
#pragma once

#include <cstdint>

#include "foundation/simple_list.h"
#include "platform/non_copyable.h"
#include "platform/winsock.h"

// The system's code names Winsock's calls, records and constants unqualified, as Windows' own
// header gives them.
using namespace winsock;

// Event kinds and result codes share one numbering; 0 is success and there is no 11.
enum {
  SE_OK = 0,
  SE_ACCEPT = 1,
  SE_RECEIVE = 2,
  SE_SEND = 3,
  SE_CONNECT = 4,
  SE_RESOLVE = 5,
  SE_CLOSE = 6,
  SE_WRONG_TYPE = 7,
  SE_NOT_STARTED = 8,
  SE_NO_BUFFERS = 9,
  SE_NET_DOWN = 10,
  SE_ADDR_IN_USE = 12,
  SE_WOULD_BLOCK = 13,
  SE_INVALID = 14,
  SE_HOST_NOT_FOUND = 15,
  SE_BUSY = 16,
  SE_NOT_CONNECTED = 17,
  SE_REFUSED = 18,
  SE_RESET = 19,
  SE_FAILED = 20,
  SE_MSG_SIZE = 21,
  SE_CLOSED = 22,
  SE_CLOSE_FAILED = 23,
  SE_TIMEOUT = 24,
  SE_TRUNCATED = 25,
  SE_NO_LINE = 26,
  SE_ABORTED = 27,
  SE_TICK = 28,
  SE_ACTIVITY = 29,
};

// Messages of the hidden socket window.
#define WM_SocketSelect (WM_USER + 0)      // network event or self-posted step
#define WM_SocketService (WM_USER + 2)     // end of a host look-up
#define WM_SocketCloseRetry (WM_USER + 3)  // retry of a graceful close

// Seconds; above 0 sets, below 0 switches off, 0 keeps (SetTimeouts).
struct RSockTimeoutsStr {
  int32_t Listen;
  int32_t Connect;
  int32_t Send;
  int32_t Receive;
  int32_t Resolve;
};

// Snapshot filled by GetState. Flags and codes have the build's int width; the byte counts
// are 32 bits in both builds.
struct RSockStateStr {
  NativeInt WinSockReady;
  NativeInt Open;
  NativeInt Listening;
  NativeInt Sending;
  NativeInt Receiving;
  NativeInt AcceptPending;
  NativeInt Resolving;
  int32_t BytesSent;
  int32_t BytesReceived;
  NativeInt ConnectCode;
  NativeInt ListenCode;
  NativeInt SendCode;
  NativeInt ReceiveCode;
  NativeInt ResolveCode;
};

class RWinSocket;

// Element of the global socket list; found by window.
struct RSockWinStr {
  RWinSocket* Socket;
  HWND Window;
  bool operator==(const RSockWinStr& other) const { return Window == other.Window; }
};

// Slots of Timeout and Elapsed, in the order of RSockTimeoutsStr.
enum { ST_LISTEN = 0, ST_CONNECT = 1, ST_SEND = 2, ST_RECEIVE = 3, ST_RESOLVE = 4, ST_COUNT = 5 };

// What Abort stops.
enum {
  ABORT_ALL = 0,
  ABORT_SEND = 1,
  ABORT_RECEIVE = 2,
  ABORT_CONNECT = 3,
  ABORT_RESOLVE = 4,
  ABORT_LISTEN = 5,
};

// Timer ticks the status bar's throughput is averaged over.
inline constexpr int RATE_RING_SIZE = 5;

class RWinSocket : private NonCopyable {
 public:
  static const int Stream = 7;
  static const int Datagram = 6;

  RWinSocket(HINSTANCE instance, HWND owner, UINT notifyMsg, int type);
  virtual ~RWinSocket();

  // Called after each handled event with its kind, after each time-out with SE_TIMEOUT and once
  // a second with SE_TICK. The base takes the throughput sample.
  virtual int OnEvent(int what);

  void SetTimeouts(const RSockTimeoutsStr& timeouts);
  void GetState(RSockStateStr& state);
  void ResetIdle();
  int TakeByteCount(int which);

  static const char* GetWinSockDescription();
  static unsigned short GetMaxSockets();
  static int MapError(int winSockError);
  static char* AllocLookupBuffer();
  static void FreeLookupBuffer(char* buffer);

  // Connection operations.
  int Listen(unsigned short port, int reuse);
  int Accept(RWinSocket& listener);
  int Connect(const char* host, unsigned short port, unsigned short localPort = 0);
  int Resolve(char* text, int size);
  int Close();
  void HardClose();
  int Abort(int which);  // an ABORT_ value
  unsigned short GetLocalPort();
  unsigned short GetPeerPort();
  const char* GetLocalAddress();  // shared buffer, copy before the next call
  const char* GetPeerAddress();   // shared buffer, copy before the next call

  // Raw and line transfer. A raw send is not copied: the buffer stays unchanged until the
  // (SE_SEND, ...) notice. ReceiveRaw flags bit 0: notify after every chunk.
  int SendRaw(char* buffer, int length, int* progress);
  // A raw send of one chunk of the open host file `file` at `offset`, up to `length` bytes
  // (fewer where the file ends; *chunk gets the length): what the host takes now goes straight
  // from the file, the rest is read into `rest` at once and sent from there in the steps of a
  // raw send, so the chunk is what the file held now. Progress, the throughput sample and the
  // one (SE_SEND, ...) notice as for SendRaw; a chunk of 0 (the file's end) starts nothing and
  // no notice follows. SE_FAILED, with nothing started, when the file cannot be read. While the
  // call trace is on, the whole chunk goes through `rest`, so the trace shows every send.
  int SendFileRaw(int file, int64_t offset, int length, char* rest, int* progress, int* chunk);
  int ReceiveRaw(char* buffer, int capacity, int* progress, unsigned flags);
  int ReadReceived(char* destination, int length);
  int InitLineSend(int maximum);
  int SendLine(const char* text);
  int InitLineReceive(int capacity);
  // The next complete line. A line that outgrew the receiver's buffer is thrown away whole up to
  // its line end and reported in its place with SE_MSG_SIZE and an empty text, so no part of it
  // is ever taken for a line of its own.
  int GetLine(char* destination, int size);

  // Owner notifications.
  void NotifyOwner(int kind, int code);
  // A notice's wParam: kind * 256 + code.
  static WPARAM EncodeNotify(int kind, int code);
  static void DecodeNotify(WPARAM wParam, LPARAM lParam, uint32_t& id, int& kind, int& code);
  static void DecodeNotifyMsg(const MSG& message, uint32_t& id, int& kind, int& code);

  // Window procedure of "RSockWin" and procedure of the one-second timer.
  static LRESULT DispatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static void TimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
  static void TimerTick();
  void CheckTimeouts();

  // Call trace.
  static void SetTraceTarget(int on, HWND window, UINT message);
  static void EnableTrace(int on);

  // Event handlers, called only by DispatchProc (and the close retry).
  void HandleAccept(int error);
  void HandleConnect(int error);
  void HandleClose(int error);
  void HandleResolved(int error, HANDLE request);
  void HandleWrite(int error);
  void HandleRead(int error);

  // A socket whose idle counters this one's moving bytes reset as well: the session's control
  // connection, for its data connection. It must outlive this object.
  RWinSocket* KeepAlive = nullptr;
  // This socket's own bytes still reaching the peer count as activity for its receive time-out:
  // the session's control connection, whose receive time-out is the command idle time-out and
  // whose client may read a flood of replies slowly (it sends its next commands only then).
  int DeliveryKeepsReceiveAlive = 0;

  // Fields, in the order of the design; others read Id, IdleSeconds, BytesPerSec, Instance,
  // Owner and NotifyMsg directly.
  uint32_t Id = 0;
  SOCKET Handle = INVALID_SOCKET;
  int Type = 0;
  HWND Window = nullptr;
  HWND Owner = nullptr;
  UINT NotifyMsg = 0;
  HINSTANCE Instance = nullptr;
  int32_t Timeout[ST_COUNT] = {};
  int32_t Elapsed[ST_COUNT] = {};
  uint32_t SampleTick = 0;
  int IdleSeconds = 0;
  uint64_t SampleBytes = 0;  // 64 bits: a fast loopback second passes 4 GB
  int BytesPerSec = 0;
  int LastError = 0;
  int PeerClosed = 0;
  int CloseCode = 0;
  int Closing = 0;
  int32_t CloseStarted = 0;
  int CloseFailedOnce = 0;
  int CloseRetryPending = 0;  // a graceful try could not finish; the loop pass retries it
  void SetCloseRetryPending(int pending);
  int Listening = 0;
  int AcceptPending = 0;
  int ListenCode = 0;
  int ListenCheck = 0;
  int Open = 0;
  int Connecting = 0;
  int AddressKnown = 0;
  sockaddr_in Peer = {};
  int ConnectCode = 0;
  unsigned short ConnectLocalPort = 0;
  char* HostBuffer = nullptr;
  int Resolving = 0;
  int ResolveCode = 0;
  char* LookupBuffer = nullptr;
  char* ResolveDest = nullptr;
  int ResolveDestSize = 0;
  int ConnectAfterResolve = 0;
  int ResolveQuiet = 0;
  int ResolveByAddress = 0;
  HANDLE LookupHandle = nullptr;
  int Sending = 0;
  int LineSend = 0;
  int SendCode = 0;
  char* SendBuffer = nullptr;
  char* SendCursor = nullptr;
  int SendLeft = 0;
  int SendLength = 0;
  int SendDone = 0;
  int* SendProgress = nullptr;
  int SendChunk = 4096;
  // The last send step found the host full; until a step moves bytes again, the tick looks
  // whether the host still hands bytes to the peer (DeliveredSeen: its count at the last look).
  int SendWaiting = 0;
  int64_t DeliveredSeen = 0;
  // The host's send counts at the tick's last look, for DeliveryKeepsReceiveAlive: bytes sent on
  // to the peer so far and bytes it then held unsent.
  int64_t SentOnSeen = 0;
  int64_t UnsentSeen = 0;
  int Receiving = 0;
  int LineReceive = 0;
  int NotifyEachChunk = 0;
  int LineReady = 0;
  int LineDiscarding = 0;  // the line at the buffer's start outgrew it: dropped up to its end
  int LineOverlong = 0;    // such a line has ended; GetLine reports it before the lines behind it
  int ReceiveCode = 0;
  char* RecvBuffer = nullptr;
  char* RecvCursor = nullptr;
  int RecvCapacity = 0;
  int RecvRoom = 0;
  int RecvDone = 0;
  int* RecvProgress = nullptr;
  int RecvChunk = 4096;
  sockaddr_in LastSender = {};

  // Layer-wide state.
  static int WinSockReady;
  static int ObjectCount;
  static int CloseRetryCount;  // objects with CloseRetryPending set: a loop pass looks only then
  static uint32_t NextId;
  static UINT_PTR TimerId;
  static WSADATA WsaData;
  static RSimpleList<RSockWinStr> SocketList;
  static RSimpleList<char*> LookupPool;
  static int RateRing[RATE_RING_SIZE];
  static int RateIndex;
  static char AddressText[17];
  static int TraceOn;
  static HWND TraceWindow;
  static UINT TraceMsg;

  // closesocket as the layer calls it; tests replace it to make a close that cannot finish.
  static int (*CloseSocketCall)(SOCKET s);

  // Trace wrappers: each calls the function, keeps WSAGetLastError in the object's LastError,
  // and sends one line to the trace target. Used in place of the function while TraceOn is set.
  static SOCKET TracedAccept(RWinSocket* s, SOCKET h, sockaddr* address, int* length);
  static int TracedBind(RWinSocket* s, SOCKET h, const sockaddr* address, int length);
  static int TracedCloseSocket(RWinSocket* s, SOCKET h);
  static int TracedConnect(RWinSocket* s, SOCKET h, const sockaddr* address, int length);
  static int TracedIoctlSocket(RWinSocket* s, SOCKET h, long command, u_long* argument);
  static int TracedGetPeerName(RWinSocket* s, SOCKET h, sockaddr* address, int* length);
  static int TracedGetSockName(RWinSocket* s, SOCKET h, sockaddr* address, int* length);
  static int TracedGetSockOpt(RWinSocket* s, SOCKET h, int level, int option, char* value,
                              int* length);
  static u_long TracedHtonl(RWinSocket* s, u_long value);
  static u_short TracedHtons(RWinSocket* s, u_short value);
  static unsigned long TracedInetAddr(RWinSocket* s, const char* text);
  static char* TracedInetNtoa(RWinSocket* s, in_addr address);
  static int TracedListen(RWinSocket* s, SOCKET h, int backlog);
  static u_long TracedNtohl(RWinSocket* s, u_long value);
  static u_short TracedNtohs(RWinSocket* s, u_short value);
  static int TracedRecv(RWinSocket* s, SOCKET h, char* buffer, int length, int flags);
  static int TracedRecvFrom(RWinSocket* s, SOCKET h, char* buffer, int length, int flags,
                            sockaddr* from, int* fromLength);
  static int TracedSend(RWinSocket* s, SOCKET h, const char* buffer, int length, int flags);
  static int TracedSendTo(RWinSocket* s, SOCKET h, const char* buffer, int length, int flags,
                          const sockaddr* to, int toLength);
  static int TracedSetSockOpt(RWinSocket* s, SOCKET h, int level, int option,
                              const char* value, int length);
  static int TracedShutdown(RWinSocket* s, SOCKET h, int how);
  static SOCKET TracedSocket(RWinSocket* s, int family, int type, int protocol);
  static hostent* TracedGetHostByName(RWinSocket* s, const char* name);
  static int TracedGetHostName(RWinSocket* s, char* name, int length);
  static int TracedWSAStartup(RWinSocket* s, WORD version, WSADATA* data);
  static int TracedWSACleanup(RWinSocket* s);
  static HANDLE TracedWSAAsyncGetHostByName(RWinSocket* s, HWND window, u_int message,
                                            const char* name, char* buffer, int length);
  static HANDLE TracedWSAAsyncGetHostByAddr(RWinSocket* s, HWND window, u_int message,
                                            const char* address, int length, int type,
                                            char* buffer, int bufferLength);
  static int TracedWSACancelAsyncRequest(RWinSocket* s, HANDLE request);
  static int TracedWSAAsyncSelect(RWinSocket* s, SOCKET h, HWND window, u_int message,
                                  long events);
  static int TracedWSAGetLastError(RWinSocket* s);
  static void TraceEvent(RWinSocket* s, UINT message, WPARAM wParam, LPARAM lParam);
  static void TraceLine(const char* line);

  // Internal steps.
  int StartConnect();
  void ReportClose();
  void ScanReceivedLines();
  int StripLineEnds(int held);
  int TakeLine(char* destination, int size);
  void PostStep(int event);
  void TakeSample();
  // Bytes moved on this socket: the counters of KeepAlive start again.
  void KeepPartnerAlive();
  // While a send waits on a full host: true when the peer has taken more since the last look.
  bool HostDeliveredMore();
  // True when bytes the host held unsent at the last look have since gone on to the peer (a
  // stream keeps its order, so any byte sent since then was one of them or came after them).
  bool HostSentOnWhatItHeld();
  void DrainInput();
  static void LoopPass();
};

// Name of a WinSock error number ("WSAECONNREFUSED"), or the number in decimal.
void WinSockErrorName(int error, char* text);
