// For platform/winsock*.cpp only: the socket table and what its parts share. Each Winsock
// socket is one Sock behind one lock; the calls find it by handle, the event translation by the
// key its descriptor carries in the loop's epoll set (the handle again).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/winsock.h"

namespace winsock::internal {

enum class State { Fresh, Listening, Connecting, Connected, Datagram };

// A host pipe's two ends and what it holds at most.
struct HostPipe {
  int out = -1;
  int in = -1;
  int capacity = 0;
  bool Open() const { return in >= 0; }
  void Close();
};

struct Sock;

// A pipe's bytes on their way to a socket's descriptor on a sender thread
// (winsock_pipe_senders.cpp). The table keeps the descriptor open, and the socket alive, until
// the send has come back to the loop's thread; the sender touches nothing else.
struct PipeSend {
  PipeSend() = default;
  PipeSend(const PipeSend&) = delete;
  PipeSend& operator=(const PipeSend&) = delete;
  ~PipeSend() { pipe.Close(); }
  Sock* owner = nullptr;  // the loop's thread only; none once the socket is closed
  int fd = -1;
  HostPipe pipe;
  std::atomic<int> left{0};             // bytes still in the pipe
  std::atomic<bool> cancelled{false};   // the bytes are dropped: the sender lets go at once
  int error = 0;  // the host's errno that ended the send; the sender's until it comes back
  // Its socket was closed with a reset: one more try, and no waiting for room.
  std::atomic<bool> lastTry{false};
  // A closed socket's last send: it goes after `after`, and then the sender closes the
  // descriptor (the host's shutdown first, if one waits); with a reset where the close asked
  // for one (`closeHard`, once what the host takes now is sent) or bytes were lost.
  std::shared_ptr<PipeSend> after;
  bool closes = false;
  bool closeHard = false;
  int shutdownHow = -1;
  // The sender's own.
  bool fresh = true;
  bool ready = false;
  bool watched = false;
  bool finished = false;
  bool gap = false;  // bytes before these were lost: these must not go
};

struct Sock {
  SOCKET handle = INVALID_SOCKET;
  int fd = -1;
  int type = SOCK_STREAM;
  State state = State::Fresh;
  bool blocking = true;
  HWND window = nullptr;
  UINT message = 0;
  long selected = 0;
  long enabled = 0;
  bool connectReported = false;
  bool closeReported = false;
  bool peerFinSeen = false;        // the peer's FIN came and every byte before it was read
  bool finWaitingForRead = false;  // the FIN came with data still unread
  bool hangup = false;             // reset or both directions down: nothing more will happen
  bool hangupAwaitsSend = false;   // the host hung up while a send that may hold the error is out
  bool sendShutdown = false;
  int pendingError = 0;  // host errno taken from SO_ERROR, handed to the next call
  int brokenBy = 0;      // host errno with which a send or recv found the connection broken
  bool reuseAddr = false;
  u_short lingerOn = 0;
  u_short lingerSeconds = 0;
  uint32_t kernelMask = 0;
  // Stream input read ahead of the caller: one host read serves many small recv calls.
  std::unique_ptr<char[]> inbox;
  int inboxStart = 0;
  int inboxEnd = 0;
  int Buffered() const { return inboxEnd - inboxStart; }
  // Stream output of a raw send's MSG_PARTIAL steps, held until its last step (or until it
  // would overflow), so the host is called once for the steps together. Bytes wait here only
  // while the steps of one send go on: no success is returned for a last step before the host
  // has taken what waits here.
  std::unique_ptr<char[]> outbox;
  int staged = 0;
  // A stream sends each call's bytes at once (the host's TCP_NODELAY) until the first MSG_PARTIAL
  // step shows a bulk transfer, which then lets the host gather its segments again. Replies on a
  // control connection so never wait for the peer's delayed acknowledgement of the last one.
  bool sendsAtOnce = false;
  int noDelay = 0;  // TCP_NODELAY as the caller set it (off, as in Winsock, until set)
  // An FD_READ for input already read ahead is queued: its recv will re-enable reading.
  bool readAheadNoticed = false;
  // Bytes of the stream the host has taken from sends so far; less what it still holds, this
  // is what has reached the peer.
  uint64_t handed = 0;
  // A file is being sent in chunks: the host gathers them into full segments (TCP_CORK) until
  // the file's end, so a reader is woken once per segment, not once per chunk.
  bool corked = false;
  // A file's chunks gathered on their way to the peer (winsock_file_pipe.cpp): the host pipe
  // being filled and the bytes it holds, the loop pass in which it last grew, the pipe on its
  // way to the host on a sender thread, and a spare one, so that one fills while the other goes.
  HostPipe pipe;
  HostPipe spare;
  bool noPipe = false;  // none can be had: chunks go by sendfile
  int piped = 0;
  uint64_t pipedPass = 0;
  std::shared_ptr<PipeSend> sending;
  bool flushDue = false;       // the pipe goes as soon as the one on its way is sent
  bool awaitsPassEnd = false;  // listed in Table::piping
  bool uncorkAfterHeld = false;  // the file has ended: the host's gathering ends after the pipes
  bool HoldsFileBytes() const {
    return piped > 0 || (sending && !sending->cancelled.load(std::memory_order_relaxed));
  }
  int64_t FileBytesHeld() const {
    return piped + (sending ? sending->left.load(std::memory_order_relaxed) : 0);
  }
  // Bytes already reported sent could not be sent: the close tells the peer with a reset.
  bool lostSentBytes = false;
  int shutdownAfterHeld = -1;  // the host's shutdown waits for the held bytes (SHUT_WR, ...)
};

struct Table {
  std::mutex mutex;
  std::unordered_map<SOCKET, std::unique_ptr<Sock>> sockets;
  SOCKET next = 1;
  int startups = 0;
  uint64_t pass = 0;                // loop passes ended while any pipe held bytes
  std::vector<SOCKET> piping;       // sockets whose pipes may hold bytes
  std::atomic<bool> anyPiping{false};  // piping is not empty: a pass's end has work
  int sendsOnTheirWay = 0;          // pipes with senders that have not come back
};

// The one table, made on first use (and with it the loop's handler for ready descriptors).
Table& T();
Sock* FindLocked(Table& t, SOCKET s);

// Event translation (winsock_events.cpp), all with the table locked.
bool Wants(const Sock& s, long event);
void PostLocked(const Sock& s, SOCKET handle, long event, int error);
// Brings the epoll interest to what could be posted. `useless` are the events that just fired
// without producing a notice; only those are dropped lazily unless `exact`.
void SyncLocked(Sock& s, SOCKET handle, uint32_t useless, bool exact);
// Input is left read ahead after a recv: Winsock posts FD_READ again, as after any recv.
void NoticeReadAhead(Sock& s, SOCKET handle);
void FinishConnectLocked(Sock& s, SOCKET handle, int hostError);
void ReportCloseLocked(Sock& s, SOCKET handle, int hostError);
void OnDescriptorReady(uint64_t key, uint32_t events);

// The host's side of a socket (winsock_table.cpp).
void SendAtOnce(Sock& s, bool atOnce);
// A new stream's host settings: sends at once, and a small unsent backlog (see there).
void SetUpStream(Sock& s);
int TakeSocketError(int fd);
int BytesReadable(int fd);
// Remembers an error that tells the connection is gone, for the FD_CLOSE that follows.
void NoteBroken(Sock& s, int hostError);
// An error met outside any call of the caller's: noted as above and handed to the next call.
void BreakForNextCall(Sock& s, int hostError);
// Input left unread makes the host answer a close with a reset, which can cost the peer the
// last bytes sent: this reads away what is already here, never waiting for more.
void ReadAwayUnreadInput(int fd);
// Waits for a blocking socket, the table unlocked.
void WaitFor(int fd, short events);
int HostFlags(int flags);

// Output staging (winsock_staging.cpp).
inline constexpr int kOutboxSize = 65536;
// Keeps a MSG_PARTIAL step in the outbox when it fits; false when it must go to the host now.
bool StageStep(Sock& s, const char* data, int length);
// One host send of the staged output followed by `length` bytes of `data`: what the host took
// of both together, or -1 with errno.
ssize_t SendAfterStaged(Sock& s, const char* data, int length, int hostFlags);
// Takes `taken` bytes, the host's share of a SendAfterStaged, off the staged output first;
// returns how many of them were the data's.
int ConsumeStaged(Sock& s, ssize_t taken);
// Hands a file's held bytes, then the staged output, to the host without waiting; what it has no
// room for stays held or staged.
// A hard error drops it and is returned as the host's errno.
int FlushOutbox(Sock& s);

// File chunks through a host pipe (winsock_file_pipe.cpp). The pipe goes to the socket when the
// next chunk would not fit, when the file ends, before any other output, and at the end of a
// loop pass that leaves it behind (the queue empty, or its transfer no longer moving).
// Takes up to `most` bytes of `file` at `offset` into the pipe: the bytes taken, 0 when the
// host has no room now, or -1 where no pipe can be had (the caller sends another way).
int PipeFromFile(Sock& s, SOCKET handle, int file, int64_t offset, int most);
// Hands the pipe to the host without waiting: the loop's thread sends a lone transfer's pipe
// while the host has room, a sender takes the rest, and a pipe due while another is on its way
// goes once that one is back. A hard error of the loop's own send drops the held bytes and is
// returned as the host's errno; a sender's comes back with its send, for the next call.
int FlushHeld(Sock& s);
// Output after file bytes still on their way joins them in the pipe being filled, staged steps
// first, so that it need not wait for the pipes to drain: the data's bytes taken, or -1 where
// the pipe has no room for them now (the caller waits for FD_WRITE).
int PipeAfterHeld(Sock& s, SOCKET handle, const char* data, int length);
// The staged steps of a send cut by a close or shutdown were taken as sent: they join the pipe
// being filled, after the file's bytes (the pipe grows for them where it is full), and it goes
// as soon as the one on its way is back. False where some of them find no room.
bool PipeStagedAfterHeld(Sock& s);
// Closes the pipes, dropping what they hold (a send on its way is called off).
void ReleasePipe(Sock& s);
// A close while file bytes are held, or while a sender uses the descriptor: the sender sends
// what is left and then closes the descriptor, so the peer gets every byte even where the loop
// never runs again; a `hard` close sends only what the host takes at once, then resets. The
// caller no longer owns the descriptor.
void CloseAfterSends(Sock& s, bool hard);
void OnPassEnd(bool queueEmpty);
// The loop's key of the descriptor that says sends have come back.
inline constexpr uint64_t kPipesSentKey = uint64_t{1} << 62;
void OnPipesSent(Table& t);

// Sender threads (winsock_pipe_senders.cpp). False where none can be had.
bool PipeSendersReady();
void StartPipeSend(const std::shared_ptr<PipeSend>& send);
void CancelPipeSend(PipeSend& send);
// The sends that have come back since the last call.
std::vector<std::shared_ptr<PipeSend>> TakeSentPipes();
// Sends from `pipe` until `left` is 0 or the host is full (EAGAIN); 0 or the host's errno.
int SendFromPipe(int fd, const HostPipe& pipe, std::atomic<int>& left);
// The host's TCP_CORK: segments wait until full.
void Cork(Sock& s, bool on);

// Input read ahead (winsock_read_ahead.cpp). A bulk receive takes what the host holds in few,
// large reads: each read costs a round through the loop's descriptors and a window update to
// the peer.
inline constexpr int kReadAhead = 524288;
// One host read's outcome: bytes (0 at the end of the stream), or the host's errno.
struct HostRead {
  int bytes;
  int error;
};
// Hands out input already read ahead; Buffered() must be above 0.
int TakeReadAhead(Sock& s, SOCKET handle, char* buffer, int length, bool peek);
// One large host read, of which the caller gets what fits and the rest is kept.
HostRead ReadAhead(Sock& s, SOCKET handle, char* buffer, int length);

}  // namespace winsock::internal
