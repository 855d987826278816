// RWinSocket: listen, accept, connect, resolve, graceful and hard close, abort, addresses, and
// the handlers of the events that complete them.
#include <cstdio>
#include <cstring>

#include "net/socket_calls.h"
#include "platform/clock.h"
#include "platform/message_loop.h"

namespace {

// Counted from the first graceful try and checked when Close runs again.
const int CloseLimitSeconds = 15;
const unsigned CloseRetryMilliseconds = 100;
const int HostBufferSize = 500;
const int ListenBacklog = 10;
const int ListenCheckSeconds = 180;
// Input read away before a graceful close, at most; a peer that keeps sending past this much
// gets the reset it would get anyway.
const int DrainLimitBytes = 16 * 1024 * 1024;

// Port 0 leaves the choice of a free port to the system, as the probe in GetLocalAddress does.
sockaddr_in AnyAddress(RWinSocket* s, unsigned short port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = static_cast<uint32_t>(sockcall::Htonl(s, INADDR_ANY));
  address.sin_port = sockcall::Htons(s, port);
  return address;
}

// A socket bound to no particular interface reports the all-zero address, which tells a peer
// nothing.
bool UsableAddress(const char* text) {
  return text && *text && std::strcmp(text, "0.0.0.0") != 0;
}

}  // namespace

// A datagram socket is ready for use on return, while a stream socket starts listening and reports
// connections through HandleAccept. A failure after the socket was created leaves Handle set; the
// HardClose at the start of the next attempt releases it.
int RWinSocket::Listen(unsigned short port, int reuse) {
  if (!WinSockReady) return SE_NOT_STARTED;
  if (Sending || Receiving || Connecting || Listening || Open) return SE_BUSY;
  AcceptPending = 0;
  ListenCheck = ListenCheckSeconds;
  IdleSeconds = 0;
  HardClose();

  Handle = sockcall::Socket(this, AF_INET, Type == Stream ? SOCK_STREAM : SOCK_DGRAM, 0);
  if (Handle == INVALID_SOCKET) return MapError(sockcall::LastError(this));
  if (reuse) {
    int one = 1;
    sockcall::SetSockOpt(this, Handle, SOL_SOCKET, SO_REUSEADDR,
                         reinterpret_cast<const char*>(&one), sizeof one);
  }
  sockaddr_in address = AnyAddress(this, port);
  if (sockcall::Bind(this, Handle, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
      SOCKET_ERROR)
    return MapError(sockcall::LastError(this));
  // A stream listener waits for connections; a datagram socket has none and waits for data right
  // away.
  long events = Type == Stream ? (FD_ACCEPT | FD_CLOSE) : (FD_READ | FD_WRITE);
  if (sockcall::AsyncSelect(this, Handle, Window, WM_SocketSelect, events) == SOCKET_ERROR)
    return SE_FAILED;
  if (Type != Stream) {
    Open = 1;
    return SE_OK;
  }
  // Set before the listen call and taken back if that fails, so a failed Listen does not leave the
  // object busy.
  Listening = 1;
  ListenCode = SE_OK;
  Elapsed[ST_LISTEN] = 0;
  if (sockcall::Listen(this, Handle, ListenBacklog) == SOCKET_ERROR) {
    int error = sockcall::LastError(this);
    if (error != WSAEWOULDBLOCK) {
      ListenCode = MapError(error);
      Listening = 0;
      return ListenCode;
    }
  }
  return SE_OK;
}

// Records the event and tells the owner, but takes no connection. That waits in the system's queue
// until the owner calls Accept on another object with this one as the listener.
void RWinSocket::HandleAccept(int error) {
  if (!Listening) return;
  int code = MapError(error);
  ListenCode = code;
  AcceptPending = code == SE_OK ? 1 : 0;
  NotifyOwner(SE_ACCEPT, code);
  OnEvent(SE_ACCEPT);
}

// Takes a waiting connection from the listener into this object, which becomes the open end of it.
// The listener keeps its own handle and goes on listening.
int RWinSocket::Accept(RWinSocket& listener) {
  if (!WinSockReady) return SE_NOT_STARTED;
  if (Type != Stream) return SE_WRONG_TYPE;
  if (Listening || Sending || Receiving || Open) return SE_BUSY;
  // Cleared before the attempt, so the pending mark is used up even when the accept fails.
  listener.AcceptPending = 0;
  HardClose();

  sockaddr_in address = {};
  int length = sizeof address;
  SOCKET accepted =
      sockcall::Accept(this, listener.Handle, reinterpret_cast<sockaddr*>(&address), &length);
  if (accepted == INVALID_SOCKET) {
    int error = sockcall::LastError(this);
    // The waiting connection can vanish between the notice and this call; the caller then gets
    // SE_WOULD_BLOCK and can wait for the next notice.
    return error == WSAEWOULDBLOCK ? SE_WOULD_BLOCK : MapError(error);
  }
  Handle = accepted;
  // An accepted socket inherits the listener's window and events. Without this selection its data
  // events would not reach this object.
  if (sockcall::AsyncSelect(this, Handle, Window, WM_SocketSelect,
                            FD_READ | FD_WRITE | FD_CLOSE) == SOCKET_ERROR)
    return SE_FAILED;
  listener.Elapsed[ST_LISTEN] = 0;
  listener.IdleSeconds = 0;
  Open = 1;
  PeerClosed = 0;
  IdleSeconds = 0;
  return SE_OK;
}

// A stream with a numeric address goes straight to StartConnect. With a name it first runs
// Resolve, and HandleResolved calls StartConnect when the look-up ends. An error returned from
// here is not also posted as a notice; SE_OK for a stream means that the outcome follows as
// (SE_CONNECT, code).
int RWinSocket::Connect(const char* host, unsigned short port, unsigned short localPort) {
  if (!WinSockReady) return SE_NOT_STARTED;
  // A datagram socket may be pointed at a new peer while open or receiving; a stream must be
  // closed first.
  if (Connecting || Listening || Sending || (Type == Stream && (Receiving || Open)))
    return SE_BUSY;
  if (!host) host = "";
  IdleSeconds = 0;
  // A by-name connect counts its time-out from here, while the name is looked up.
  Elapsed[ST_CONNECT] = 0;
  ConnectLocalPort = localPort;
  ConnectAfterResolve = 0;
  Peer = sockaddr_in{};
  Peer.sin_family = AF_INET;
  Peer.sin_port = sockcall::Htons(this, port);
  AddressKnown = 0;
  unsigned long address = sockcall::InetAddr(this, host);
  Peer.sin_addr.s_addr = static_cast<uint32_t>(address);
  if (address != INADDR_NONE) AddressKnown = 1;

  if (Type != Stream) {
    // Datagram sockets take numeric addresses alone, because this branch finishes at once and
    // cannot wait for a look-up.
    if (!AddressKnown) return SE_HOST_NOT_FOUND;
    HardClose();
    Handle = sockcall::Socket(this, AF_INET, SOCK_DGRAM, 0);
    if (Handle == INVALID_SOCKET) return MapError(sockcall::LastError(this));
    if (localPort) {
      int one = 1;
      sockcall::SetSockOpt(this, Handle, SOL_SOCKET, SO_REUSEADDR,
                           reinterpret_cast<const char*>(&one), sizeof one);
      sockaddr_in local = AnyAddress(this, localPort);
      if (sockcall::Bind(this, Handle, reinterpret_cast<sockaddr*>(&local), sizeof local) ==
          SOCKET_ERROR)
        return MapError(sockcall::LastError(this));
    }
    if (sockcall::AsyncSelect(this, Handle, Window, WM_SocketSelect, FD_READ | FD_WRITE) ==
        SOCKET_ERROR)
      return SE_FAILED;
    Open = 1;
    return SE_OK;
  }

  Connecting = 1;
  if (AddressKnown) return StartConnect();

  ConnectAfterResolve = 1;
  if (!HostBuffer) HostBuffer = new char[HostBufferSize];
  // Resolve writes its answer over the text it is given, so it gets a private copy. A name beyond
  // 499 characters is cut.
  std::snprintf(HostBuffer, HostBufferSize, "%s", host);
  int result = Resolve(HostBuffer, HostBufferSize);
  if (result != SE_OK) {
    Connecting = 0;
    ConnectAfterResolve = 0;
    return result;
  }
  // Must follow Resolve, which clears the flag. The look-up's end arrives as a window message, so
  // it cannot be handled before this line. The owner then hears of the connect but not of the
  // look-up behind it.
  ResolveQuiet = 1;
  return SE_OK;
}

// Opens the socket and starts the connect to Peer. Called from Connect, it hands a failure back as
// its result; called after a look-up, no caller is waiting for the code, so the failure is posted
// to the owner as well.
int RWinSocket::StartConnect() {
  if (!Connecting) return SE_FAILED;
  int waited = ConnectAfterResolve;
  ConnectAfterResolve = 0;
  // By now HandleResolved has replaced the name in HostBuffer with the dotted address, which can
  // be parsed like one typed by the user.
  if (waited && ResolveCode == SE_OK) {
    Peer.sin_addr.s_addr = static_cast<uint32_t>(sockcall::InetAddr(this, HostBuffer));
    AddressKnown = 1;
  }
  if (!AddressKnown) {
    Connecting = 0;
    ConnectCode = SE_HOST_NOT_FOUND;
    if (waited) NotifyOwner(SE_CONNECT, SE_HOST_NOT_FOUND);
    return SE_HOST_NOT_FOUND;
  }

  // Clears the open and transfer flags but leaves Connecting set, so the attempt goes on.
  HardClose();
  int result = SE_OK;
  Handle = sockcall::Socket(this, AF_INET, SOCK_STREAM, 0);
  if (Handle == INVALID_SOCKET) result = MapError(sockcall::LastError(this));
  // From here each step runs only while result is SE_OK, so every failure reaches the single exit
  // at the end.
  if (result == SE_OK && ConnectLocalPort) {
    int one = 1;
    sockcall::SetSockOpt(this, Handle, SOL_SOCKET, SO_REUSEADDR,
                         reinterpret_cast<const char*>(&one), sizeof one);
    sockaddr_in local = AnyAddress(this, ConnectLocalPort);
    if (sockcall::Bind(this, Handle, reinterpret_cast<sockaddr*>(&local), sizeof local) ==
        SOCKET_ERROR)
      result = MapError(sockcall::LastError(this));
  }
  // Selected before the connect call: this makes the socket non-blocking, so the connect cannot
  // stop the thread, and ensures that its outcome is delivered to the window.
  if (result == SE_OK && sockcall::AsyncSelect(this, Handle, Window, WM_SocketSelect,
                                               FD_CONNECT | FD_CLOSE) == SOCKET_ERROR)
    result = SE_FAILED;
  if (result == SE_OK) {
    // The time-out starts again here, so a slow look-up does not use up the time for the connect
    // itself.
    Elapsed[ST_CONNECT] = 0;
    if (sockcall::Connect(this, Handle, reinterpret_cast<sockaddr*>(&Peer), sizeof Peer) ==
        SOCKET_ERROR) {
      int error = sockcall::LastError(this);
      // Would-block is the normal start of a non-blocking connect; HandleConnect gets the outcome
      // later.
      if (error != WSAEWOULDBLOCK) result = MapError(error);
    }
  }
  if (result != SE_OK) {
    Connecting = 0;
    ConnectCode = result;
    if (waited) NotifyOwner(SE_CONNECT, result);
  }
  return result;
}

void RWinSocket::HandleConnect(int error) {
  // Abort clears Connecting, so an outcome that arrives after it is dropped without a second
  // notice.
  if (!Connecting || Handle == INVALID_SOCKET) return;
  int code = MapError(error);
  if (error == 0) {
    Open = 1;
    PeerClosed = 0;
    // During the attempt just the connect and close events were selected; reading and writing are
    // added now, and FD_CLOSE is repeated because the new selection replaces the old.
    if (sockcall::AsyncSelect(this, Handle, Window, WM_SocketSelect,
                              FD_READ | FD_WRITE | FD_CLOSE) == SOCKET_ERROR)
      code = SE_FAILED;
  }
  ConnectCode = code;
  NotifyOwner(SE_CONNECT, code);
  Connecting = 0;
  OnEvent(SE_CONNECT);
  Elapsed[ST_CONNECT] = 0;
  IdleSeconds = 0;
}

// Starts a look-up in either direction and returns at once. The text is both question and answer:
// it is overwritten when the look-up succeeds, so it must stay valid until then. An error returned
// here means that nothing was started.
int RWinSocket::Resolve(char* text, int size) {
  if (Resolving) return SE_BUSY;
  if (!text || !*text) return SE_FAILED;
  ResolveQuiet = 0;
  // Marks the look-up as unfinished; HandleResolved replaces it with the outcome, which
  // StartConnect compares with SE_OK.
  ResolveCode = SE_RESOLVE;
  Elapsed[ST_RESOLVE] = 0;
  ResolveDest = text;
  ResolveDestSize = size;
  int a, b, c, d;
  // Four numbers read mean an address whose name is wanted. For "localhost" sscanf reads none, so
  // the name's address is looked up.
  ResolveByAddress = std::sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d) == 4;
  if (!LookupBuffer) LookupBuffer = AllocLookupBuffer();

  HANDLE request;
  if (ResolveByAddress) {
    uint32_t address = static_cast<uint32_t>(sockcall::InetAddr(this, text));
    request = sockcall::AsyncGetHostByAddr(this, Window, WM_SocketService,
                                           reinterpret_cast<const char*>(&address), 4, PF_INET,
                                           LookupBuffer, MAXGETHOSTSTRUCT);
  } else {
    request = sockcall::AsyncGetHostByName(this, Window, WM_SocketService, text, LookupBuffer,
                                           MAXGETHOSTSTRUCT);
  }
  if (!request) return MapError(sockcall::LastError(this));
  LookupHandle = request;
  Resolving = 1;
  return SE_OK;
}

void RWinSocket::HandleResolved(int error, HANDLE request) {
  // The handle tells this look-up from a cancelled earlier one whose message was still queued.
  if (!Resolving || request != LookupHandle) return;
  int code = MapError(error);
  ResolveCode = code;
  if (code == SE_OK && ResolveDest && ResolveDestSize > 0) {
    const hostent* entry = reinterpret_cast<const hostent*>(LookupBuffer);
    const char* answer = "";
    // An address question is answered with the host's name, a name question with its first address
    // as dotted text. An entry without either leaves an empty answer.
    if (ResolveByAddress) {
      if (entry->h_name) answer = entry->h_name;
    } else if (entry->h_addr_list && entry->h_addr_list[0]) {
      in_addr address;
      std::memcpy(&address, entry->h_addr_list[0], sizeof address);
      answer = sockcall::InetNtoa(this, address);
    }
    std::strncpy(ResolveDest, answer, ResolveDestSize);
    // strncpy writes no terminator when the answer fills the field. With a size of 16, at most 15
    // characters remain.
    ResolveDest[ResolveDestSize - 1] = 0;
  }
  if (!ResolveQuiet) NotifyOwner(SE_RESOLVE, code);
  // Runs after a failed look-up too, since StartConnect then reports SE_HOST_NOT_FOUND to the
  // owner. If the connect was aborted meanwhile, StartConnect returns early and the next line
  // clears the leftover flag.
  if (ConnectAfterResolve) StartConnect();
  ConnectAfterResolve = 0;
  ResolveQuiet = 0;
  Resolving = 0;
  OnEvent(SE_RESOLVE);
  Elapsed[ST_RESOLVE] = 0;
}

// An orderly end, or any end while a receive is running, goes through the read step first. An
// error with no receive running is reported at once. PeerClosed keeps a second close event from
// starting this again.
void RWinSocket::HandleClose(int error) {
  if (PeerClosed || !Open) return;
  IdleSeconds = 0;
  CloseCode = error ? MapError(error) : SE_CLOSED;
  if (CloseCode == SE_CLOSED || Receiving) {
    // The receive path drains what is still buffered and then reports the close.
    PeerClosed = 1;
    PostStep(FD_READ);
  } else {
    ReportClose();
  }
}

// Gives each operation still running its own notice before the general SE_CLOSE, so none is left
// waiting: with a send and a receive running, the owner gets SE_SEND, SE_RECEIVE and SE_CLOSE in
// that order. Handle is kept for a later HardClose.
void RWinSocket::ReportClose() {
  ListenCode = ConnectCode = SendCode = ReceiveCode = CloseCode;
  Open = 0;
  if (Listening) NotifyOwner(SE_ACCEPT, CloseCode);
  if (Connecting) NotifyOwner(SE_CONNECT, CloseCode);
  if (Sending) NotifyOwner(SE_SEND, CloseCode);
  if (Receiving) NotifyOwner(SE_RECEIVE, CloseCode);
  NotifyOwner(SE_CLOSE, CloseCode);
  Listening = Connecting = Sending = Receiving = 0;
  OnEvent(SE_CLOSE);
}

void RWinSocket::DrainInput() {
  char scrap[4096];
  for (int drained = 0; drained < DrainLimitBytes;) {
    int n = sockcall::Recv(this, Handle, scrap, sizeof scrap, 0);
    // Ends at the peer's close, at an error, or when nothing more is buffered, as the socket is
    // non-blocking. The limit allows at most 4096 full reads of 4096 bytes.
    if (n <= 0) break;
    drained += n;
  }
}

// The graceful close. It ends in one call when closesocket succeeds; otherwise it returns SE_BUSY
// and is run again later, so all steps must bear repeating. Transfers still running are dropped
// without notices of their own; the owner gets SE_CLOSE.
int RWinSocket::Close() {
  if (!WinSockReady) return SE_NOT_STARTED;
  if (!Open) return SE_NOT_CONNECTED;
  Listening = Sending = Receiving = 0;
  IdleSeconds = 0;
  SetCloseRetryPending(0);
  time_t now = platform::ClockTime();
  // CloseStarted is set by the first try and kept by retries. Started at second 100, a retry at
  // 115 still tries gracefully, while one at 116 closes hard.
  if (Closing && now - CloseStarted > CloseLimitSeconds) {
    HardClose();
    NotifyOwner(SE_CLOSE, SE_TIMEOUT);
    return SE_OK;
  }
  if (!Closing) {
    Closing = 1;
    CloseStarted = static_cast<int32_t>(now);
  }

  // Events are switched off first, so that draining and shutting down do not cause new ones for a
  // socket on its way out.
  sockcall::AsyncSelect(this, Handle, Window, WM_SocketSelect, 0);
  // Unread input would turn the close into a reset and cost the peer the end of our data.
  DrainInput();
  sockcall::Shutdown(this, Handle, SD_BOTH);
  // Never lingering: a lingering close would stop the one thread for up to 30 seconds.
  linger noLinger = {0, 30};
  sockcall::SetSockOpt(this, Handle, SOL_SOCKET, SO_LINGER,
                       reinterpret_cast<const char*>(&noLinger), sizeof noLinger);
  if (sockcall::CloseSocket(this, Handle) == 0) {
    NotifyOwner(SE_CLOSE, SE_CLOSED);
    Open = 0;
    Handle = INVALID_SOCKET;
    return SE_OK;
  }
  int error = sockcall::LastError(this);
  if (error != WSAEWOULDBLOCK) {
    // One unexpected error is forgiven and retried; the second one forces the hard close.
    // Would-block does not count towards this, so only the time limit ends such retries.
    if (CloseFailedOnce) {
      HardClose();
      NotifyOwner(SE_CLOSE, SE_CLOSE_FAILED);
      return MapError(error);
    }
    CloseFailedOnce = 1;
  }
  // Retried on the next pass of the message loop, which waits for events in between; a quiet
  // loop is woken for it a little later.
  SetCloseRetryPending(1);
  platform::RequestLoopWakeUp(CloseRetryMilliseconds);
  return SE_BUSY;
}

// Ends the socket at once, posts no notice and can be called without a handle. Opening operations
// use it to clear away what an earlier use left. Callers that owe the owner a notice post it
// themselves, as Close does.
void RWinSocket::HardClose() {
  if (Handle != INVALID_SOCKET) {
    sockcall::AsyncSelect(this, Handle, Window, WM_SocketSelect, 0);
    sockcall::Shutdown(this, Handle, SD_BOTH);
    // Lingering for zero seconds makes closesocket discard unsent data and reset a stream
    // connection instead of closing it in order.
    linger reset = {1, 0};
    sockcall::SetSockOpt(this, Handle, SOL_SOCKET, SO_LINGER,
                         reinterpret_cast<const char*>(&reset), sizeof reset);
    sockcall::CloseSocket(this, Handle);
  }
  Handle = INVALID_SOCKET;
  Listening = Sending = Receiving = Open = 0;
  SendDone = RecvDone = 0;
  SetCloseRetryPending(0);
}

// Stops the chosen operations without closing the socket. Each one that was running is marked
// SE_ABORTED; one that was not running is skipped silently, and the result is SE_OK either way.
int RWinSocket::Abort(int which) {
  bool all = which == ABORT_ALL;
  if ((all || which == ABORT_SEND) && Sending) {
    SendCode = SE_ABORTED;
    NotifyOwner(SE_SEND, SE_ABORTED);
    // In line mode the buffer belongs to this object and is freed here; a raw send's buffer
    // belongs to the caller and must not be. The receive below follows the same rule.
    if (LineSend) {
      delete[] SendBuffer;
      SendBuffer = nullptr;
    }
    Sending = LineSend = 0;
  }
  if ((all || which == ABORT_RECEIVE) && Receiving) {
    ReceiveCode = SE_ABORTED;
    NotifyOwner(SE_RECEIVE, SE_ABORTED);
    if (LineReceive) {
      delete[] RecvBuffer;
      RecvBuffer = nullptr;
    }
    Receiving = LineReceive = 0;
  }
  if ((all || which == ABORT_CONNECT) && Connecting) {
    ConnectCode = SE_ABORTED;
    NotifyOwner(SE_CONNECT, SE_ABORTED);
    Connecting = 0;
  }
  if ((all || which == ABORT_RESOLVE) && Resolving) {
    ResolveCode = SE_ABORTED;
    sockcall::CancelAsyncRequest(this, LookupHandle);
    // A quiet look-up serves a connect, so the owner did not ask for it and gets no SE_RESOLVE
    // notice.
    if (!ResolveQuiet) NotifyOwner(SE_RESOLVE, SE_ABORTED);
    Resolving = 0;
  }
  if ((all || which == ABORT_LISTEN) && Listening) {
    ListenCode = SE_ABORTED;
    NotifyOwner(SE_ACCEPT, SE_ABORTED);
    Listening = 0;
  }
  return SE_OK;
}

// After a bind to port 0 this tells which port the system chose. A result of 0 means that there is
// no socket or no answer.
unsigned short RWinSocket::GetLocalPort() {
  if (Handle == INVALID_SOCKET) return 0;
  sockaddr_in address = {};
  int length = sizeof address;
  if (sockcall::GetSockName(this, Handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 0;
  return ntohs(address.sin_port);
}

unsigned short RWinSocket::GetPeerPort() {
  if (Handle == INVALID_SOCKET || !Open) return 0;
  // A datagram socket has no connected peer to ask for, so LastSender supplies the port, as it
  // does the address in GetPeerAddress.
  if (Type != Stream) return ntohs(LastSender.sin_port);
  sockaddr_in address = {};
  int length = sizeof address;
  if (sockcall::GetPeerName(this, Handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 0;
  return ntohs(address.sin_port);
}

const char* RWinSocket::GetPeerAddress() {
  if (Handle == INVALID_SOCKET || !Open) return "";
  if (Type != Stream) return sockcall::InetNtoa(this, LastSender.sin_addr);
  sockaddr_in address = {};
  int length = sizeof address;
  if (sockcall::GetPeerName(this, Handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return "";
  return sockcall::InetNtoa(this, address.sin_addr);
}

// Tries three sources in turn: the socket's own address, the address of a probe socket, and the
// first address of the host's name. An empty string means that all failed. The text is normally
// kept in AddressText, which all sockets share.
const char* RWinSocket::GetLocalAddress() {
  AddressText[0] = 0;
  sockaddr_in address = {};
  int length = sizeof address;
  if (Handle != INVALID_SOCKET &&
      sockcall::GetSockName(this, Handle, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    std::snprintf(AddressText, sizeof AddressText, "%s", sockcall::InetNtoa(this, address.sin_addr));
    if (UsableAddress(AddressText)) return AddressText;
  }

  // A datagram probe "connected" outside shows the address the host would send from.
  SOCKET probe = sockcall::Socket(this, AF_INET, SOCK_DGRAM, 0);
  if (probe != INVALID_SOCKET) {
    // Selecting no events still makes the probe non-blocking; without this the Recv below could
    // wait forever.
    sockcall::AsyncSelect(this, probe, Window, WM_SocketSelect, 0);
    sockaddr_in any = AnyAddress(this, 0);
    if (sockcall::Bind(this, probe, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0) {
      sockaddr_in outside = {};
      outside.sin_family = AF_INET;
      outside.sin_port = sockcall::Htons(this, 2345);
      outside.sin_addr.s_addr = static_cast<uint32_t>(sockcall::InetAddr(this, "234.123.234.123"));
      // Connecting a datagram socket sends nothing; it makes the system pick a route and with it
      // the local address read below.
      sockcall::Connect(this, probe, reinterpret_cast<sockaddr*>(&outside), sizeof outside);
      char scrap[9];
      sockcall::Recv(this, probe, scrap, sizeof scrap, 0);
      // The earlier GetSockName may have changed the length, so the full size is set again.
      length = sizeof address;
      if (sockcall::GetSockName(this, probe, reinterpret_cast<sockaddr*>(&address), &length) ==
          0) {
        std::snprintf(AddressText, sizeof AddressText, "%s",
                      sockcall::InetNtoa(this, address.sin_addr));
        if (UsableAddress(AddressText)) {
          sockcall::CloseSocket(this, probe);
          return AddressText;
        }
      }
    }
    sockcall::CloseSocket(this, probe);
  }

  // Drops an unusable address that an earlier attempt may have left in the shared buffer.
  AddressText[0] = 0;
  char hostName[99] = {};
  if (sockcall::GetHostName(this, hostName, sizeof hostName) != 0) return "";
  hostent* entry = sockcall::GetHostByName(this, hostName);
  if (!entry || !entry->h_addr_list || !entry->h_addr_list[0]) return "";
  in_addr first;
  std::memcpy(&first, entry->h_addr_list[0], sizeof first);
  const char* text = sockcall::InetNtoa(this, first);
  // Dotted text has at most 15 characters, four groups of three and three dots, so anything longer
  // is refused rather than cut.
  if (!text || std::strlen(text) >= 16) return "";
  std::snprintf(AddressText, sizeof AddressText, "%s", text);
  return AddressText;
}
