// RWinSocket: raw and line transfer. Each direction is a chain of steps of at most one chunk;
// a step is a network event or a WM_SocketSelect the object posts to its own window.
#include <cstring>

#include "net/socket_calls.h"

namespace {

// Runs sends and receives as chains of small steps. A starting call such as SendRaw or
// InitLineReceive records buffer, counts and flags, then posts the first event; HandleWrite and
// HandleRead later do one socket call per event and settle the outcome. Raw transfers work
// directly in the caller's buffer, while line mode uses the same cursor and room fields on a
// buffer allocated here. LineSend and LineReceive therefore double as ownership flags: FreeOwned
// deletes only when the flag is set, and clears it, so a caller's buffer is left alone.
void FreeOwned(char*& buffer, int& owned) {
  if (owned) {
    delete[] buffer;
    buffer = nullptr;
  }
  owned = 0;
}

}  // namespace

// Builds the lParam the way Winsock packs an event with error 0, so a posted step and a real
// network event can share one handler. The step is only queued; the caller finishes its own state
// changes first.
void RWinSocket::PostStep(int event) {
  PostMessage(Window, WM_SocketSelect, 0, WSAMAKESELECTREPLY(event, 0));
}

int RWinSocket::SendRaw(char* buffer, int length, int* progress) {
  if (!WinSockReady) return SE_NOT_STARTED;
  // LineSend blocks a raw send even between two lines, because SendBuffer then belongs to line
  // mode. Listening matters only for a stream socket; a datagram socket can still send.
  if (Connecting || Sending || LineSend || (Listening && Type == Stream)) return SE_BUSY;
  if (!Open) return SE_NOT_CONNECTED;
  if (length < 1) return SE_OK;
  if (Handle == INVALID_SOCKET) return SE_NOT_CONNECTED;
  Sending = 1;
  IdleSeconds = 0;
  Elapsed[ST_SEND] = 0;
  // The bytes are not copied, so the caller must keep the buffer alive and unchanged until the
  // send ends.
  SendBuffer = SendCursor = buffer;
  SendLength = SendLeft = length;
  SendDone = 0;
  SendProgress = progress;
  if (progress) *progress = 0;
  SendCode = SE_SEND;
  SendWaiting = 0;
  PostStep(FD_WRITE);
  return SE_OK;
}

int RWinSocket::SendFileRaw(int file, int64_t offset, int length, char* rest, int* progress,
                            int* chunk) {
  *chunk = 0;
  int code = SendRaw(rest, length, progress);
  // SendRaw also returns SE_OK for a length below 1 without starting anything, so Sending tells
  // the two cases apart.
  if (code != SE_OK || !Sending) return code;
  int most = Type == Stream && !TraceOn ? length : 0;
  int held = 0;
  int sent = winsock::SendFileChunk(Handle, file, offset, length, most, rest, &held);
  if (sent == SOCKET_ERROR || held == 0) {
    // Nothing runs: the step already posted finds no send and does nothing.
    Sending = 0;
    SendCode = sent == SOCKET_ERROR ? SE_FAILED : SE_OK;
    return sent == SOCKET_ERROR ? SE_FAILED : SE_OK;
  }
  *chunk = held;
  // With held 4000 and sent 1500, SendLeft becomes 2500 and SendDone 1500. SendCursor still points
  // at the start of rest, where the step SendRaw posted goes on. If sent equals held, that step
  // finds nothing left and just reports completion.
  SendLength = held;
  SendLeft = held - sent;
  SendDone = sent;
  if (SendProgress) *SendProgress += sent;
  SampleBytes += static_cast<uint32_t>(sent);
  return SE_OK;
}

void RWinSocket::KeepPartnerAlive() {
  if (KeepAlive) KeepAlive->ResetIdle();
}

bool RWinSocket::HostDeliveredMore() {
  int64_t delivered = winsock::WinsockBytesDelivered(Handle);
  // Only growth past the stored mark counts, and the mark moves with it, so the same progress is
  // reported once.
  if (delivered <= DeliveredSeen) return false;
  DeliveredSeen = delivered;
  return true;
}

bool RWinSocket::HostSentOnWhatItHeld() {
  int64_t sent = 0;
  int64_t unsent = 0;
  if (!winsock::WinsockSendCounts(Handle, &sent, &unsent)) return false;
  // Compares with the previous call: if that saw 1000 sent and 500 unsent, a count of 1200 now
  // means held bytes moved on. With nothing unsent before, growth proves nothing and the answer is
  // false.
  bool moved = UnsentSeen > 0 && sent > SentOnSeen;
  SentOnSeen = sent;
  UnsentSeen = unsent;
  return moved;
}

int RWinSocket::ReceiveRaw(char* buffer, int capacity, int* progress, unsigned flags) {
  if (!WinSockReady) return SE_NOT_STARTED;
  if (Connecting || Receiving || (Listening && Type == Stream)) return SE_BUSY;
  if (!Open) return SE_NOT_CONNECTED;
  if (capacity < 1) return SE_OK;
  if (Handle == INVALID_SOCKET) return SE_NOT_CONNECTED;
  // Bit 0 asks for a notification after every stream chunk; without it a stream receive reports
  // success only once the buffer is full.
  NotifyEachChunk = (flags & 1) ? 1 : 0;
  Receiving = 1;
  IdleSeconds = 0;
  Elapsed[ST_RECEIVE] = 0;
  RecvBuffer = RecvCursor = buffer;
  RecvCapacity = RecvRoom = capacity;
  RecvDone = 0;
  RecvProgress = progress;
  if (progress) *progress = 0;
  ReceiveCode = SE_RECEIVE;
  PostStep(FD_READ);
  return SE_OK;
}

void RWinSocket::HandleWrite(int error) {
  // Steps can still be queued when a send has ended; they must fall through here without touching
  // the buffer.
  if (!Sending || Handle == INVALID_SOCKET) return;
  Elapsed[ST_SEND] = 0;
  IdleSeconds = 0;
  if (error) {
    SendCode = MapError(error);
    NotifyOwner(SE_SEND, SendCode);
    FreeOwned(SendBuffer, LineSend);
    Sending = 0;
    OnEvent(SE_SEND);
    return;
  }

  int failure = 0;
  // If SendChunk were 4096, 10000 bytes would go as 4096, 4096 and 1808, with MSG_PARTIAL on the
  // first two, provided each call takes its whole chunk.
  int chunk = SendLeft < SendChunk ? SendLeft : SendChunk;
  if (chunk > 0) {
    int sent;
    if (Type == Stream) {
      // The rest of the buffer follows in the next steps: a peer woken for every step costs the
      // host more than the bytes.
      sent = sockcall::Send(this, Handle, SendCursor, chunk, SendLeft > chunk ? MSG_PARTIAL : 0);
    } else {
      sent = sockcall::SendTo(this, Handle, SendBuffer, SendLength, 0,
                              reinterpret_cast<sockaddr*>(&Peer), sizeof Peer);
      if (sent > SendLeft) sent = SendLeft;  // one datagram carries the whole buffer
    }
    if (sent == SOCKET_ERROR) {
      failure = sockcall::LastError(this);
      // A full host buffer is not a failure: Sending stays set, no step is posted, and Winsock's
      // next FD_WRITE resumes the send. Only the first refusal records the delivered count, so
      // repeated ones don't shift the baseline.
      if (failure == WSAEWOULDBLOCK && !SendWaiting) {
        SendWaiting = 1;
        DeliveredSeen = winsock::WinsockBytesDelivered(Handle);
      }
    } else {
      SendWaiting = 0;
      if (sent > 0) KeepPartnerAlive();
      SendLeft -= sent;
      SendCursor += sent;
      SendDone += sent;
      // SendProgress may still point at the counter of an earlier raw send, so line sends must not
      // add to it.
      if (!LineSend && SendProgress) *SendProgress += sent;
      SampleBytes += static_cast<uint32_t>(sent);
      // Only a send with bytes left needs a next step: one posted after the last bytes would
      // run into the owner's next send, which posts its own, and the steps would multiply.
      if (SendLeft > 0) PostStep(FD_WRITE);
    }
  }
  // In line mode the buffer and LineSend survive completion, ready for the next SendLine; only an
  // error frees them.
  if (SendLeft == 0) {
    SendCode = SE_OK;
    NotifyOwner(SE_SEND, SE_OK);
    Sending = 0;
  }
  if (failure && failure != WSAEWOULDBLOCK) {
    SendCode = MapError(failure);
    NotifyOwner(SE_SEND, SendCode);
    FreeOwned(SendBuffer, LineSend);
    Sending = 0;
  }
  OnEvent(SE_SEND);
}

void RWinSocket::HandleRead(int error) {
  if (!Receiving || Handle == INVALID_SOCKET) return;
  Elapsed[ST_RECEIVE] = 0;
  IdleSeconds = 0;
  if (error) {
    ReceiveCode = MapError(error);
    NotifyOwner(SE_RECEIVE, ReceiveCode);
    FreeOwned(RecvBuffer, LineReceive);
    Receiving = 0;
    OnEvent(SE_RECEIVE);
    if (PeerClosed) ReportClose();
    return;
  }

  int failure = 0;
  bool endOfStream = false;
  // A full buffer gives chunk 0, so nothing is read and the bytes wait until the owner takes some
  // out.
  int chunk = RecvRoom < RecvChunk ? RecvRoom : RecvChunk;
  if (chunk > 0) {
    int received;
    if (Type == Stream) {
      received = sockcall::Recv(this, Handle, RecvCursor, chunk, 0);
    } else {
      int length = sizeof LastSender;
      received = sockcall::RecvFrom(this, Handle, RecvBuffer, RecvCapacity, 0,
                                    reinterpret_cast<sockaddr*>(&LastSender), &length);
    }
    if (received == SOCKET_ERROR) {
      failure = sockcall::LastError(this);
    } else if (received == 0 && Type == Stream) {
      endOfStream = true;
    } else if (received > 0) {
      KeepPartnerAlive();
      RecvRoom -= received;
      RecvCursor += received;
      RecvDone += received;
      if (!LineReceive && RecvProgress) *RecvProgress += received;
      SampleBytes += static_cast<uint32_t>(received);
      if (LineReceive) {
        ScanReceivedLines();
      } else if ((RecvRoom == 0 && !NotifyEachChunk) || Type != Stream) {
        ReceiveCode = SE_OK;
        NotifyOwner(SE_RECEIVE, SE_OK);
        Receiving = 0;
      } else if (NotifyEachChunk) {
        NotifyOwner(SE_RECEIVE, SE_OK);
      }
      // After the peer's close the reads drive themselves to drain what is left, until Recv
      // reports the end or an error. If the receive has just completed, the extra step does
      // nothing.
      if (PeerClosed) PostStep(FD_READ);
    }
  }
  bool failed = failure && failure != WSAEWOULDBLOCK;
  if (failed) {
    ReceiveCode = MapError(failure);
    NotifyOwner(SE_RECEIVE, ReceiveCode);
    FreeOwned(RecvBuffer, LineReceive);
    Receiving = 0;
  }
  OnEvent(SE_RECEIVE);
  if (failed && PeerClosed) {
    // A reset while the rest after the peer's close is drained still ends the connection.
    CloseCode = ReceiveCode;
    ReportClose();
  } else if (endOfStream) {
    // A close already noted keeps the code it was given.
    if (!PeerClosed) CloseCode = SE_CLOSED;
    ReportClose();
  }
}

int RWinSocket::ReadReceived(char* destination, int length) {
  if (!Receiving || Type != Stream) return 0;
  // With capacity 100, 60 bytes held and length 20, RecvRoom goes from 40 to 60, the remaining 40
  // bytes move to the front and RecvCursor lands behind them. RecvProgress drops by 20, so it
  // counts bytes waiting, not the total received.
  int held = RecvCapacity - RecvRoom;
  int take = length < held ? length : held;
  if (take <= 0) return 0;
  std::memcpy(destination, RecvBuffer, take);
  RecvRoom += take;
  if (RecvProgress) *RecvProgress -= take;
  held -= take;
  std::memmove(RecvBuffer, RecvBuffer + take, held);
  RecvCursor = RecvBuffer + held;
  // Bytes left behind are announced again, so an owner that reads in small pieces is prompted to
  // come back.
  if (held > 0 && NotifyEachChunk) NotifyOwner(SE_RECEIVE, SE_OK);
  return take;
}

int RWinSocket::InitLineSend(int maximum) {
  if (!WinSockReady) return SE_NOT_STARTED;
  if (Type != Stream) return SE_WRONG_TYPE;
  if (Connecting || Listening || Sending || LineSend) return SE_BUSY;
  if (!Open || Handle == INVALID_SOCKET) return SE_NOT_CONNECTED;
  if (maximum < 0) return SE_FAILED;
  // The three extra bytes leave room for CR and LF; SendLine subtracts the same 3 to recover the
  // maximum, so both must change together.
  SendBuffer = new char[maximum + 3];
  SendLength = maximum + 3;
  SendDone = SendLeft = 0;
  LineSend = 1;
  NotifyOwner(SE_SEND, SE_OK);
  return SE_OK;
}

int RWinSocket::SendLine(const char* text) {
  if (!LineSend) return SE_FAILED;
  if (Sending) return SE_BUSY;
  if (Handle == INVALID_SOCKET) return SE_NOT_CONNECTED;
  IdleSeconds = 0;
  Sending = 1;
  int maximum = SendLength - 3;
  size_t length = text ? std::strlen(text) : 0;
  int result = SE_OK;
  // An overlong text is cut and still sent, so SE_TRUNCATED means a send is running. A null text
  // goes out as a bare CR LF.
  if (length > static_cast<size_t>(maximum)) {
    length = maximum;
    result = SE_TRUNCATED;
  }
  if (length) std::memcpy(SendBuffer, text, length);
  SendBuffer[length] = 13;
  SendBuffer[length + 1] = 10;
  SendCursor = SendBuffer;
  SendDone = 0;
  Elapsed[ST_SEND] = 0;
  SendLeft = static_cast<int>(length) + 2;
  SendCode = SE_SEND;
  SendWaiting = 0;
  PostStep(FD_WRITE);
  return result;
}

int RWinSocket::InitLineReceive(int capacity) {
  if (!WinSockReady) return SE_NOT_STARTED;
  if (Type != Stream) return SE_WRONG_TYPE;
  if (Connecting || Listening || Receiving) return SE_BUSY;
  if (!Open) return SE_NOT_CONNECTED;
  if (capacity < 3) return SE_FAILED;
  if (Handle == INVALID_SOCKET) return SE_NOT_CONNECTED;
  // A line buffer can outlast its receive, since Receiving and LineReceive are separate flags.
  FreeOwned(RecvBuffer, LineReceive);
  RecvBuffer = RecvCursor = new char[capacity];
  RecvCapacity = RecvRoom = capacity;
  RecvDone = 0;
  Receiving = 1;
  LineReceive = 1;
  LineReady = 0;
  LineDiscarding = 0;
  LineOverlong = 0;
  NotifyEachChunk = 0;
  Elapsed[ST_RECEIVE] = 0;
  PostStep(FD_READ);
  return SE_OK;
}

// CR ends a line (becomes NUL); LF is dropped and the bytes behind it move down.
int RWinSocket::StripLineEnds(int held) {
  // Compacts in place, as kept never passes i: "ab", CR, LF, "c" shrinks from 5 bytes to 4. NULs
  // from earlier scans pass through unchanged, so rescanning the whole buffer is harmless.
  int kept = 0;
  for (int i = 0; i < held; ++i) {
    char c = RecvBuffer[i];
    if (c == 10) continue;
    RecvBuffer[kept++] = c == 13 ? 0 : c;
  }
  return kept;
}

void RWinSocket::ScanReceivedLines() {
  int held = StripLineEnds(RecvCapacity - RecvRoom);
  if (LineDiscarding) {
    const char* end = static_cast<const char*>(std::memchr(RecvBuffer, 0, held));
    if (end == nullptr) {
      held = 0;
    } else {
      // The extra 1 takes the NUL too: a 4-byte tail before it means 5 bytes dropped. LineOverlong
      // then keeps the lost line on record until GetLine reports it.
      int dropped = static_cast<int>(end - RecvBuffer) + 1;
      held -= dropped;
      std::memmove(RecvBuffer, RecvBuffer + dropped, held);
      LineDiscarding = 0;
      LineOverlong = 1;
    }
  }
  RecvRoom = RecvCapacity - held;
  RecvCursor = RecvBuffer + held;
  if (!LineOverlong && !std::memchr(RecvBuffer, 0, held)) {
    if (RecvRoom > 0) return;
    // A full buffer without a line end: the line does not fit and goes whole, never in pieces
    // that would each be read as a line.
    LineDiscarding = 1;
    RecvRoom = RecvCapacity;
    RecvCursor = RecvBuffer;
    return;
  }
  // LineReady holds back further notifications until GetLine has taken the current line.
  if (!LineReady) {
    LineReady = 1;
    NotifyOwner(SE_RECEIVE, SE_OK);
  }
}

int RWinSocket::TakeLine(char* destination, int size) {
  int held = RecvCapacity - RecvRoom;
  int limit = size < held ? size : held;
  int copied = 0;
  while (copied < limit) {
    char c = RecvBuffer[copied];
    destination[copied++] = c;
    // The NUL is copied and counted, so the next line starts at the front of the buffer.
    if (c == 0) break;
  }
  held -= copied;
  std::memmove(RecvBuffer, RecvBuffer + copied, held);
  RecvRoom = RecvCapacity - held;
  RecvCursor = RecvBuffer + held;
  return copied;
}

int RWinSocket::GetLine(char* destination, int size) {
  if (size <= 2 || !LineReceive) return SE_FAILED;
  if (!LineReady) return SE_NO_LINE;
  // A full buffer stopped reading; this call makes room, so reading resumes.
  if (RecvRoom == 0) PostStep(FD_READ);
  IdleSeconds = 0;
  // An overlong line came before everything the buffer holds now.
  bool overlong = LineOverlong != 0;
  LineOverlong = 0;
  // The lost line is reported first with SE_MSG_SIZE; lines held behind it stay put for later
  // calls.
  int copied = overlong ? 0 : TakeLine(destination, size);
  LineReady = 0;
  int held = RecvCapacity - RecvRoom;
  // Another complete line gets its own notification, because ScanReceivedLines runs only when new
  // bytes arrive.
  if (std::memchr(RecvBuffer, 0, held)) {
    LineReady = 1;
    NotifyOwner(SE_RECEIVE, SE_OK);
  } else if (held == RecvCapacity) {
    // What filled the buffer behind the overlong line is the start of another one.
    LineDiscarding = 1;
    RecvRoom = RecvCapacity;
    RecvCursor = RecvBuffer;
  }
  if (overlong) {
    destination[0] = 0;
    return SE_MSG_SIZE;
  }
  if (copied == size && destination[size - 1] != 0) {
    destination[size - 1] = 0;
    return SE_TRUNCATED;
  }
  if (copied < size && (copied == 0 || destination[copied - 1] != 0)) destination[copied] = 0;
  return SE_OK;
}
