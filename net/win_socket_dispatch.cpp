// RWinSocket: the window procedure of the hidden socket windows, the one-second timer with its
// time-out rules and throughput ring, the owner notification and the close retry.
#include <climits>
#include <vector>

#include "net/socket_calls.h"

namespace {

// The living objects at this moment, by window; handles are never reused, so an object deleted
// meanwhile is simply not found again.
std::vector<HWND> SnapshotWindows(bool onlyCloseRetry) {
  std::vector<HWND> windows;
  RSockWinStr element;
  for (int more = RWinSocket::SocketList.First(element); more;
       more = RWinSocket::SocketList.Next(element)) {
    if (!onlyCloseRetry || element.Socket->CloseRetryPending) windows.push_back(element.Window);
  }
  return windows;
}

// The window carries its object from the moment the object joins SocketList until it leaves
// it, so this answers as a search of the list would, without walking it for every event.
RWinSocket* FindByWindow(HWND window) {
  return reinterpret_cast<RWinSocket*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

}  // namespace

void RWinSocket::NotifyOwner(int kind, int code) {
  // The queue is unbounded: a post fails only for a window that is gone, and that notice has
  // nobody to go to.
  PostMessage(Owner, NotifyMsg, EncodeNotify(kind, code), static_cast<LPARAM>(Id));
}

WPARAM RWinSocket::EncodeNotify(int kind, int code) {
  return static_cast<WPARAM>((kind & 0xFF) << 8 | (code & 0xFF));
}

void RWinSocket::DecodeNotify(WPARAM wParam, LPARAM lParam, uint32_t& id, int& kind, int& code) {
  id = static_cast<uint32_t>(lParam);
  kind = static_cast<int>((wParam >> 8) & 0xFF);
  code = static_cast<int>(wParam & 0xFF);
}

void RWinSocket::DecodeNotifyMsg(const MSG& message, uint32_t& id, int& kind, int& code) {
  DecodeNotify(message.wParam, message.lParam, id, kind, code);
}

LRESULT RWinSocket::DispatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    TimerTick();
    return 0;
  }
  if (message != WM_SocketSelect && message != WM_SocketService &&
      message != WM_SocketCloseRetry)
    return DefWindowProc(window, message, wParam, lParam);
  RWinSocket* s = FindByWindow(window);
  if (!s) return 0;

  if (message == WM_SocketService) {
    if (TraceOn) TraceEvent(s, message, wParam, lParam);
    s->HandleResolved(WSAGETASYNCERROR(lParam), reinterpret_cast<HANDLE>(wParam));
    return 0;
  }
  if (message == WM_SocketCloseRetry) {
    s->Close();
    return 0;
  }
  int error = WSAGETSELECTERROR(lParam);
  switch (WSAGETSELECTEVENT(lParam)) {
    case FD_READ:
      if (TraceOn) TraceEvent(s, message, wParam, lParam);
      s->HandleRead(error);
      break;
    case FD_WRITE:
      if (TraceOn) TraceEvent(s, message, wParam, lParam);
      s->HandleWrite(error);
      break;
    case FD_ACCEPT:
      if (TraceOn) TraceEvent(s, message, wParam, lParam);
      s->HandleAccept(error);
      break;
    case FD_CONNECT:
      if (TraceOn) TraceEvent(s, message, wParam, lParam);
      s->HandleConnect(error);
      break;
    case FD_CLOSE:
      if (TraceOn) TraceEvent(s, message, wParam, lParam);
      s->HandleClose(error);
      break;
    default:
      break;
  }
  return 0;
}

void RWinSocket::TimerProc(HWND, UINT, UINT_PTR, DWORD) { TimerTick(); }

void RWinSocket::TimerTick() {
  int64_t sum = 0;
  for (HWND window : SnapshotWindows(false)) {
    RWinSocket* s = FindByWindow(window);
    if (!s) continue;
    s->CheckTimeouts();
    s = FindByWindow(window);
    if (s) sum += s->BytesPerSec;
  }
  RateRing[RateIndex] = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
  RateIndex = (RateIndex + 1) % RATE_RING_SIZE;
}

void RWinSocket::CheckTimeouts() {
  ++IdleSeconds;
  if (Listening) {
    ++Elapsed[ST_LISTEN];
    if (Timeout[ST_LISTEN] != -1 && Elapsed[ST_LISTEN] >= Timeout[ST_LISTEN]) {
      Listening = 0;
      ListenCode = SE_TIMEOUT;
      NotifyOwner(SE_ACCEPT, SE_TIMEOUT);
      OnEvent(SE_TIMEOUT);
      return;
    }
    if (--ListenCheck <= 0) {
      int accepting = 0;
      int length = sizeof accepting;
      int result;
      if (sockcall::GetSockOpt(this, Handle, SOL_SOCKET, SO_ACCEPTCONN,
                               reinterpret_cast<char*>(&accepting), &length) == SOCKET_ERROR)
        result = MapError(sockcall::LastError(this));
      else
        result = accepting ? SE_OK : SE_FAILED;
      ListenCode = result;
      if (result != SE_OK) {
        Listening = 0;
        NotifyOwner(SE_ACCEPT, result);
        OnEvent(SE_TIMEOUT);
        return;
      }
      ListenCheck = 180;
    }
  }
  if (Connecting) {
    ++Elapsed[ST_CONNECT];
    if (Timeout[ST_CONNECT] != -1 && Elapsed[ST_CONNECT] >= Timeout[ST_CONNECT]) {
      Connecting = 0;
      ConnectCode = SE_TIMEOUT;
      NotifyOwner(SE_CONNECT, SE_TIMEOUT);
      OnEvent(SE_TIMEOUT);
    }
  }
  if (DeliveryKeepsReceiveAlive && HostSentOnWhatItHeld()) {
    // The peer takes what the host held for it, though it may send nothing meanwhile.
    Elapsed[ST_RECEIVE] = 0;
    IdleSeconds = 0;
  }
  if (Sending && SendWaiting && HostDeliveredMore()) {
    // The host's buffer holds a send back, but its bytes still reach the peer: progress, as a
    // step's would be (on Windows the small buffers made the steps follow the network's pace).
    // A step now hands the host what it has room for.
    Elapsed[ST_SEND] = 0;
    IdleSeconds = 0;
    KeepPartnerAlive();
    PostStep(FD_WRITE);
  } else if (Sending) {
    ++Elapsed[ST_SEND];
    if (Timeout[ST_SEND] != -1 && Elapsed[ST_SEND] >= Timeout[ST_SEND] && SendLeft > 0) {
      if (LineSend) {
        delete[] SendBuffer;
        SendBuffer = nullptr;
      }
      LineSend = 0;
      Sending = 0;
      SendCode = SE_TIMEOUT;
      NotifyOwner(SE_SEND, SE_TIMEOUT);
      OnEvent(SE_TIMEOUT);
    }
  }
  if (Receiving) {
    ++Elapsed[ST_RECEIVE];
    if (Timeout[ST_RECEIVE] != -1 && Elapsed[ST_RECEIVE] >= Timeout[ST_RECEIVE]) {
      if (LineReceive) {
        delete[] RecvBuffer;
        RecvBuffer = nullptr;
      }
      LineReceive = 0;
      Receiving = 0;
      ReceiveCode = SE_TIMEOUT;
      NotifyOwner(SE_RECEIVE, SE_TIMEOUT);
      OnEvent(SE_TIMEOUT);
    }
  }
  if (Resolving) {
    ++Elapsed[ST_RESOLVE];
    if (Timeout[ST_RESOLVE] != -1 && Elapsed[ST_RESOLVE] >= Timeout[ST_RESOLVE]) {
      Resolving = 0;
      ResolveCode = SE_TIMEOUT;
      sockcall::CancelAsyncRequest(this, LookupHandle);
      if (!ResolveQuiet) NotifyOwner(SE_RESOLVE, SE_TIMEOUT);
      if (ConnectAfterResolve) StartConnect();
      ResolveQuiet = 0;
      OnEvent(SE_TIMEOUT);
    }
  }
  OnEvent(SE_TICK);
}

void RWinSocket::SetCloseRetryPending(int pending) {
  pending = pending ? 1 : 0;
  CloseRetryCount += pending - CloseRetryPending;
  CloseRetryPending = pending;
}

// Runs on every pass of the message loop before it waits: graceful closes that could not finish
// are tried again, one try per pass, never by spinning.
void RWinSocket::LoopPass() {
  if (CloseRetryCount == 0) return;
  for (HWND window : SnapshotWindows(true)) {
    RWinSocket* s = FindByWindow(window);
    if (s && s->CloseRetryPending) s->Close();
  }
}
