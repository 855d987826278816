// RWinSocket: construction and destruction (the first object starts Windows Sockets, the window
// class and the timer; the last stops them), settings, the state snapshot, the error mapping,
// the look-up buffer pool and the throughput sample.
#include <climits>
#include <cstring>

#include "net/socket_calls.h"
#include "platform/message_loop.h"

namespace {
// Keeps the state all socket objects share and the rules each object starts and ends with. The
// constructor brings up Winsock, window class, timer and loop hook in that order before creating
// its own window. The destructor undoes its own part first, and the last object then drops what
// was shared. Between the two, the one-second timer drives OnEvent, which refreshes the rate that
// TimerTick adds up.
const char SocketWindowClass[] = "RSockWin";
const DWORD WindowStyleDialogFrame = 0x00400000L;
const int LookupBufferSize = 1025;
}  // namespace

int RWinSocket::WinSockReady = 0;
int RWinSocket::ObjectCount = 0;
// Number of objects whose CloseRetryPending is set; LoopPass returns at once while it is 0, so
// change the flag only through SetCloseRetryPending.
int RWinSocket::CloseRetryCount = 0;
uint32_t RWinSocket::NextId = 1;
UINT_PTR RWinSocket::TimerId = 0;
WSADATA RWinSocket::WsaData = {};
RSimpleList<RSockWinStr> RWinSocket::SocketList;
RSimpleList<char*> RWinSocket::LookupPool;
int RWinSocket::RateRing[RATE_RING_SIZE] = {};
// Slot the next tick overwrites, so once the ring has filled it is also the oldest entry.
int RWinSocket::RateIndex = 0;
char RWinSocket::AddressText[17] = {};
int (*RWinSocket::CloseSocketCall)(SOCKET s) = winsock::closesocket;

RWinSocket::RWinSocket(HINSTANCE instance, HWND owner, UINT notifyMsg, int type) {
  Id = NextId;
  if (!WinSockReady) {
    if (sockcall::Startup(this, MAKEWORD(1, 1), &WsaData) == 0) {
      // A successful start may still grant another version; it is then paired with a clean-up, and
      // the flag stays 0 so that the next object tries again.
      if (WsaData.wVersion == MAKEWORD(1, 1))
        WinSockReady = 1;
      else
        sockcall::Cleanup(this);
    }
  }
  if (ObjectCount == 0) {
    WNDCLASS windowClass = {};
    windowClass.lpfnWndProc = DispatchProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = SocketWindowClass;
    RegisterClass(&windowClass);
    // A timer without a window reaches TimerProc through the message loop of this thread, so
    // time-outs advance only while that loop runs.
    TimerId = SetTimer(nullptr, 0, 1000, TimerProc);
    SocketList.SetRecycle(1);
    LookupPool.SetRecycle(1);
    platform::SetLoopPassHook(LoopPass);
  }
  Window = CreateWindow(SocketWindowClass, "RWinSocket", WindowStyleDialogFrame, 0, 0, 1, 1,
                        nullptr, nullptr, instance, nullptr);
  ++NextId;
  ++ObjectCount;
  SocketList.Add(RSockWinStr{this, Window});
  // Until this is set FindByWindow gets null, and DispatchProc drops socket messages for the
  // window.
  SetWindowLongPtr(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

  // Limits are in timer ticks, about a second each; -1 means the operation never times out.
  Timeout[ST_LISTEN] = -1;
  Timeout[ST_CONNECT] = 120;
  Timeout[ST_SEND] = 90;
  Timeout[ST_RECEIVE] = -1;
  Timeout[ST_RESOLVE] = 120;
  Type = type;
  Owner = owner;
  NotifyMsg = notifyMsg;
  Instance = instance;
}

RWinSocket::~RWinSocket() {
  // An unfinished look-up must not write into LookupBuffer once that goes back to the pool below.
  if (Resolving) sockcall::CancelAsyncRequest(this, LookupHandle);
  Resolving = 0;
  HardClose();
  SetWindowLongPtr(Window, GWLP_USERDATA, 0);
  DestroyWindow(Window);
  SocketList.Remove(RSockWinStr{this, Window});
  // LineSend and LineReceive mark buffers the object owns; without them the buffer is not its to
  // delete.
  if (LineSend) delete[] SendBuffer;
  if (LineReceive) delete[] RecvBuffer;
  delete[] HostBuffer;
  if (LookupBuffer) FreeLookupBuffer(LookupBuffer);

  if (--ObjectCount == 0) {
    UnregisterClass(SocketWindowClass, Instance);
    if (TimerId != 0) KillTimer(nullptr, TimerId);
    TimerId = 0;
    sockcall::Cleanup(this);
    WinSockReady = 0;
    char* buffer;
    // First only reads the head, so RemoveAt must follow or the same buffer would be deleted
    // twice. The object's own LookupBuffer is already back in the pool here.
    while (LookupPool.First(buffer)) {
      delete[] buffer;
      LookupPool.RemoveAt(0);
    }
    platform::SetLoopPassHook(nullptr);
  }
}

void RWinSocket::SetTimeouts(const RSockTimeoutsStr& timeouts) {
  // The order must match the ST_ slot numbers. A value of 0 keeps the present limit: 30 sets 30,
  // -5 sets -1.
  const int32_t values[5] = {timeouts.Listen, timeouts.Connect, timeouts.Send, timeouts.Receive,
                             timeouts.Resolve};
  for (int slot = 0; slot < 5; ++slot) {
    if (values[slot] > 0)
      Timeout[slot] = values[slot];
    else if (values[slot] < 0)
      Timeout[slot] = -1;
  }
}

void RWinSocket::GetState(RSockStateStr& state) {
  state.WinSockReady = WinSockReady;
  state.Open = Open;
  state.Listening = Listening;
  state.Sending = Sending;
  state.Receiving = Receiving;
  state.AcceptPending = (AcceptPending && Listening) ? 1 : 0;
  state.Resolving = Resolving;
  // With 1000 bytes to send and 400 left this gives 600; it falls back to 0 once Sending ends.
  state.BytesSent = Sending ? SendLength - SendLeft : 0;
  state.BytesReceived = Receiving ? RecvCapacity - RecvRoom : 0;
  state.ConnectCode = ConnectCode;
  state.ListenCode = ListenCode;
  state.SendCode = SendCode;
  state.ReceiveCode = ReceiveCode;
  state.ResolveCode = ResolveCode;
}

void RWinSocket::ResetIdle() {
  IdleSeconds = 0;
  for (int& elapsed : Elapsed) elapsed = 0;
}

// Reading clears the counter, so each byte is reported once; any selector but 1 or 2 gives -1 and
// clears nothing.
int RWinSocket::TakeByteCount(int which) {
  int count;
  if (which == 1) {
    count = SendDone;
    SendDone = 0;
  } else if (which == 2) {
    count = RecvDone;
    RecvDone = 0;
  } else {
    count = -1;
  }
  return count;
}

const char* RWinSocket::GetWinSockDescription() { return WsaData.szDescription; }

unsigned short RWinSocket::GetMaxSockets() { return WsaData.iMaxSockets; }

int RWinSocket::MapError(int winSockError) {
  switch (winSockError) {
    case 0: return SE_OK;
    case WSAENOBUFS:
    case WSAENOTSOCK: return SE_NO_BUFFERS;
    case WSAENETDOWN: return SE_NET_DOWN;
    case WSAEADDRINUSE: return SE_ADDR_IN_USE;
    case WSAEINVAL: return SE_INVALID;
    case WSAHOST_NOT_FOUND: return SE_HOST_NOT_FOUND;
    case WSAECONNABORTED:
    case WSAENOTCONN: return SE_NOT_CONNECTED;
    case WSAECONNREFUSED: return SE_REFUSED;
    case WSAECONNRESET: return SE_RESET;
    case WSAEMSGSIZE: return SE_MSG_SIZE;
    case WSAETIMEDOUT: return SE_TIMEOUT;
    default: return SE_FAILED;
  }
}

char* RWinSocket::AllocLookupBuffer() {
  char* buffer;
  if (LookupPool.First(buffer)) {
    LookupPool.RemoveAt(0);
    return buffer;
  }
  return new char[LookupBufferSize];
}

// Takes only buffers from AllocLookupBuffer: they are handed out again without a size check and
// finally freed with delete[].
void RWinSocket::FreeLookupBuffer(char* buffer) { LookupPool.Add(buffer); }

int RWinSocket::OnEvent(int what) {
  TakeSample();
  return 0;
}

void RWinSocket::TakeSample() {
  uint32_t now = GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000300 is
  // 1024 ms.
  uint32_t elapsed = now - SampleTick;
  // An early call keeps the old rate and lets the bytes gather; 500000 bytes over 1250 ms then
  // give 400000 per second.
  if (elapsed < 1000) return;
  // 64 bits: a busy loopback socket moves far more than 4 MB per sample.
  uint64_t rate = SampleBytes * 1000 / elapsed;
  BytesPerSec = rate > INT_MAX ? INT_MAX : static_cast<int>(rate);
  SampleBytes = 0;
  SampleTick = now;
}
