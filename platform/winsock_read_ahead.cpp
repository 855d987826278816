// Stream input read ahead of recv: one large host read serves many small recv calls, and what a
// caller has no room for waits in the socket's own buffer, which a connection keeps once it has
// needed it (a bulk transfer).

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/winsock_host.h"
#include "platform/winsock_table.h"

namespace winsock::internal {

int TakeReadAhead(Sock& s, SOCKET handle, char* buffer, int length, bool peek) {
  int take = length < s.Buffered() ? length : s.Buffered();
  std::memcpy(buffer, s.inbox.get() + s.inboxStart, take);
  if (!peek) s.inboxStart += take;
  if (s.Buffered() == 0) {
    s.inboxStart = s.inboxEnd = 0;
  } else {
    NoticeReadAhead(s, handle);
  }
  return take;
}

HostRead ReadAhead(Sock& s, SOCKET handle, char* buffer, int length) {
  thread_local char scratch[kReadAhead];
  char* target = s.inbox ? s.inbox.get() : scratch;
  ssize_t n;
  do {
    n = ::recv(s.fd, target, kReadAhead, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return {0, errno};
  int got = static_cast<int>(n);
  int take = got < length ? got : length;
  std::memcpy(buffer, target, take);
  if (got > take) {
    if (!s.inbox) {
      s.inbox.reset(new char[kReadAhead]);
      std::memcpy(s.inbox.get(), scratch + take, got - take);
      s.inboxStart = 0;
      s.inboxEnd = got - take;
    } else {
      s.inboxStart = take;
      s.inboxEnd = got;
    }
    NoticeReadAhead(s, handle);
  }
  return {take, 0};
}

}  // namespace winsock::internal
