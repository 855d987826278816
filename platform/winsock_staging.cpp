// Output staging: the MSG_PARTIAL steps of a raw send wait in the socket's outbox and go to the
// host together with the step that follows them, in one gathering send.

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

#include "platform/winsock_host.h"
#include "platform/winsock_table.h"

namespace winsock::internal {

bool StageStep(Sock& s, const char* data, int length) {
  if (length > kOutboxSize - s.staged) return false;
  if (!s.outbox) s.outbox.reset(new char[kOutboxSize]);
  std::memcpy(s.outbox.get() + s.staged, data, length);
  s.staged += length;
  return true;
}

ssize_t SendAfterStaged(Sock& s, const char* data, int length, int hostFlags) {
  iovec parts[2];
  int count = 0;
  if (s.staged > 0) parts[count++] = {s.outbox.get(), static_cast<size_t>(s.staged)};
  if (length > 0) parts[count++] = {const_cast<char*>(data), static_cast<size_t>(length)};
  msghdr header{};
  header.msg_iov = parts;
  header.msg_iovlen = count;
  ssize_t n;
  do {
    n = ::sendmsg(s.fd, &header, hostFlags | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

int ConsumeStaged(Sock& s, ssize_t taken) {
  int share = static_cast<int>(taken < s.staged ? taken : s.staged);
  // A partial take happens only when the host is full, so the move is rare.
  std::memmove(s.outbox.get(), s.outbox.get() + share, s.staged - share);
  s.staged -= share;
  return static_cast<int>(taken) - share;
}

int FlushOutbox(Sock& s) {
  if (s.HoldsFileBytes()) {
    if (int error = FlushHeld(s)) {
      s.staged = 0;
      return error;
    }
    if (s.HoldsFileBytes()) return 0;  // the file's bytes came first
  }
  if (s.staged == 0) return 0;
  ssize_t n = SendAfterStaged(s, nullptr, 0, 0);
  if (n >= 0) {
    s.handed += static_cast<uint64_t>(n);
    ConsumeStaged(s, n);
    return 0;
  }
  int error = errno;
  if (error == EAGAIN || error == EWOULDBLOCK) return 0;
  s.staged = 0;
  return error;
}

}  // namespace winsock::internal
