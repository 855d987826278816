// send, recv, sendto and recvfrom: one host call per Winsock call where it can, the stream's
// staged output and read-ahead in between, and a blocking socket's wait outside the table's lock.

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

#include "platform/winsock_host.h"
#include "platform/winsock_table.h"

namespace winsock {

using namespace internal;

namespace {

// An error the events found, handed to the next call once.
int TakePendingError(Sock& s) {
  int error = s.pendingError;
  s.pendingError = 0;
  return error;
}

int SendCommon(SOCKET handle, const char* buffer, int length, int flags, const ::sockaddr_in* to) {
  if (length < 0 || (!buffer && length > 0)) return Fail(WSAEFAULT);
  Table& t = T();
  int sent = 0;
  for (;;) {
    std::unique_lock lock(t.mutex);
    Sock* s = FindLocked(t, handle);
    if (!s) return Fail(WSAENOTSOCK);
    if (s->pendingError) return Fail(ErrorFromErrno(TakePendingError(*s)));
    if (s->sendShutdown) return Fail(WSAESHUTDOWN);
    if (s->type == SOCK_STREAM && s->state != State::Connected) return Fail(WSAENOTCONN);
    bool stream = s->type == SOCK_STREAM;
    bool partial = stream && (flags & MSG_PARTIAL);
    if (partial && s->sendsAtOnce) SendAtOnce(*s, false);
    if (partial && !s->blocking && !(flags & MSG_OOB) && StageStep(*s, buffer, length))
      return length;
    int hostFlags = HostFlags(flags) | (partial ? host::kMsgMore : 0);
    ssize_t n = 0;
    int error = 0;
    bool afterHeld = stream && s->HoldsFileBytes();
    if (afterHeld) {
      error = FlushHeld(*s);
      afterHeld = !error && s->HoldsFileBytes();
    }
    if (error) {
    } else if (afterHeld) {
      // A file's bytes still go first: these join them, or wait.
      if (s->brokenBy) {
        error = s->brokenBy;  // what the host would say to a send of its own
      } else {
        n = flags & MSG_OOB ? -1 : PipeAfterHeld(*s, handle, buffer + sent, length - sent);
        if (n < 0) error = EAGAIN;
      }
    } else if (stream && s->staged > 0) {
      n = SendAfterStaged(*s, buffer + sent, length - sent, hostFlags);
      if (n < 0) {
        error = errno;
      } else {
        s->handed += static_cast<uint64_t>(n);
        n = ConsumeStaged(*s, n);
        if (n == 0 && (s->staged > 0 || sent < length)) error = EAGAIN;  // the host is full
      }
    } else {
      do {
        if (to && !stream)
          n = ::sendto(s->fd, buffer + sent, length - sent, hostFlags | MSG_NOSIGNAL,
                       reinterpret_cast<const ::sockaddr*>(to), sizeof *to);
        else
          n = ::send(s->fd, buffer + sent, length - sent, hostFlags | MSG_NOSIGNAL);
      } while (n < 0 && errno == EINTR);
      if (n < 0) error = errno;
      else if (stream) s->handed += static_cast<uint64_t>(n);
    }
    if (!error) {
      sent += static_cast<int>(n);
      if (!s->blocking || sent >= length || !stream) return sent;
      continue;
    }
    if (error != EAGAIN && error != EWOULDBLOCK) {
      NoteBroken(*s, error);
      s->staged = 0;
      return Fail(ErrorFromErrno(error));
    }
    if (!s->blocking) {
      s->enabled |= FD_WRITE;
      SyncLocked(*s, handle, 0, false);
      return sent > 0 ? sent : Fail(WSAEWOULDBLOCK);
    }
    if (s->sending) {
      // A sender has the file's bytes, and no loop runs while this call waits: what comes
      // back is taken here.
      OnPipesSent(t);
      if (s->sending) {
        lock.unlock();
        ::poll(nullptr, 0, 1);
      }
      continue;
    }
    int fd = s->fd;
    lock.unlock();
    WaitFor(fd, POLLOUT);
  }
}

// Every recv enables FD_READ again and forgets the notice of input read ahead.
void EnableReadAgain(Sock& s, SOCKET handle) {
  s.enabled |= FD_READ;
  s.readAheadNoticed = false;
  s.finWaitingForRead = false;
  SyncLocked(s, handle, 0, false);
}

// A host read straight into the caller's buffer: datagrams, out-of-band and peeking reads, and
// reads too large to gain from the read-ahead.
HostRead ReceiveDirect(Sock& s, char* buffer, int length, int flags, ::sockaddr_in* from) {
  ssize_t n;
  int messageFlags = 0;
  do {
    iovec part{buffer, static_cast<size_t>(length)};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    if (from) {
      header.msg_name = from;
      header.msg_namelen = sizeof *from;
    }
    n = ::recvmsg(s.fd, &header, HostFlags(flags));
    messageFlags = header.msg_flags;
  } while (n < 0 && errno == EINTR);
  if (n < 0) return {0, errno};
  if (s.type == SOCK_DGRAM && (messageFlags & MSG_TRUNC)) return {0, EMSGSIZE};
  return {static_cast<int>(n), 0};
}

int ReceiveCommon(SOCKET handle, char* buffer, int length, int flags, ::sockaddr_in* from) {
  if (length < 0 || (!buffer && length > 0)) return Fail(WSAEFAULT);
  Table& t = T();
  for (;;) {
    std::unique_lock lock(t.mutex);
    Sock* s = FindLocked(t, handle);
    if (!s) return Fail(WSAENOTSOCK);
    if (s->type == SOCK_STREAM && s->state != State::Connected) return Fail(WSAENOTCONN);
    EnableReadAgain(*s, handle);
    if (s->pendingError) return Fail(ErrorFromErrno(TakePendingError(*s)));
    bool streamData = s->type == SOCK_STREAM && !(flags & MSG_OOB) && length > 0;
    if (streamData && s->Buffered() > 0)
      return TakeReadAhead(*s, handle, buffer, length, (flags & MSG_PEEK) != 0);
    HostRead read = streamData && !(flags & MSG_PEEK) && length < kReadAhead
                        ? ReadAhead(*s, handle, buffer, length)
                        : ReceiveDirect(*s, buffer, length, flags, from);
    if (!read.error) return read.bytes;
    if (read.error != EAGAIN && read.error != EWOULDBLOCK) {
      NoteBroken(*s, read.error);
      return Fail(ErrorFromErrno(read.error));
    }
    if (!s->blocking) return Fail(WSAEWOULDBLOCK);
    int fd = s->fd;
    lock.unlock();
    WaitFor(fd, POLLIN);
  }
}

}  // namespace

int send(SOCKET s, const char* buffer, int length, int flags) {
  return SendCommon(s, buffer, length, flags, nullptr);
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  return ReceiveCommon(s, buffer, length, flags, nullptr);
}

int sendto(SOCKET s, const char* buffer, int length, int flags, const struct sockaddr* to,
           int toLength) {
  if (!to) return SendCommon(s, buffer, length, flags, nullptr);
  ::sockaddr_in in;
  if (!ToHost(to, toLength, in)) return SOCKET_ERROR;
  return SendCommon(s, buffer, length, flags, &in);
}

int recvfrom(SOCKET s, char* buffer, int length, int flags, struct sockaddr* from,
             int* fromLength) {
  if (from && (!fromLength || *fromLength < static_cast<int>(sizeof(struct sockaddr_in))))
    return Fail(WSAEFAULT);
  ::sockaddr_in sender{};
  int n = ReceiveCommon(s, buffer, length, flags, &sender);
  if (n >= 0 && from) FromHost(sender, from, fromLength);
  return n;
}

int64_t WinsockBytesDelivered(SOCKET handle) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  Sock* s = FindLocked(t, handle);
  if (!s || s->type != SOCK_STREAM) return -1;
  // What a sender holds is read before the host's queue, which it fills meanwhile: so a byte
  // moving between them counts as not yet delivered, never as delivered twice over.
  int64_t piped = s->FileBytesHeld();
  int held = 0;
  if (::ioctl(s->fd, SIOCOUTQ, &held) < 0) return -1;
  return static_cast<int64_t>(s->handed) - held - piped;
}

bool WinsockSendCounts(SOCKET handle, int64_t* sent, int64_t* unsent) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  Sock* s = FindLocked(t, handle);
  if (!s || s->type != SOCK_STREAM) return false;
  int64_t piped = s->FileBytesHeld();  // first, as above
  int notSent = 0;
  if (::ioctl(s->fd, SIOCOUTQNSD, &notSent) < 0) return false;
  *unsent = static_cast<int64_t>(notSent) + piped;
  *sent = static_cast<int64_t>(s->handed) - *unsent;
  return true;
}

}  // namespace winsock
