// Plain loopback TCP for the tests (see loopback.h).
#include "support/loopback.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace loopback {

namespace {

// Takes dotted IPv4 text only: inet_pton looks up no names, so "localhost" gives false.
bool Address(const char* text, unsigned short port, sockaddr_in* address) {
  *address = {};
  address->sin_family = AF_INET;
  address->sin_port = htons(port);
  return ::inet_pton(AF_INET, text, &address->sin_addr) == 1;
}

}  // namespace

// The port is zeroed first so that a failure leaves 0 behind; on success it is read back from the
// socket, which is how the caller learns the system's choice when wanted is 0.
int Listen(unsigned short* port, unsigned short wanted) {
  *port = 0;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address;
  Address("127.0.0.1", wanted, &address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  *port = LocalPort(fd);
  return fd;
}

int Accept(int listener, std::string* peer) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
  if (fd >= 0 && peer) {
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    *peer = std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
  }
  return fd;
}

int Connect(unsigned short port, const char* address, const char* source, int receiveBuffer) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receiveBuffer > 0) SetReceiveBuffer(fd, receiveBuffer);
  sockaddr_in local;
  // Binding to port 0 fixes only the source address; the kernel still picks the port.
  if (source && (!Address(source, 0, &local) ||
                 ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)) {
    ::close(fd);
    return -1;
  }
  sockaddr_in peer;
  // A connect to a listening socket completes in the kernel, without the server's loop.
  if (!Address(address, port, &peer) ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Borrows a port by opening a listener and closing it again; nothing reserves the port afterwards.
// The result is 0 when Listen fails.
unsigned short UnusedPort() {
  unsigned short port;
  int fd = Listen(&port);
  if (fd >= 0) ::close(fd);
  return port;
}

unsigned short LocalPort(int fd) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void SetReceiveBuffer(int fd, int bytes) {
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process. On a non-blocking descriptor a full buffer ends the loop with
    // false, perhaps after part of the bytes went.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool SendLine(int fd, const std::string& line) { return SendAll(fd, line + "\r\n"); }

long SendSome(int fd, const char* data, size_t size) {
  ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0) return static_cast<long>(n);
  // An interrupted call counts as "try again", like a full buffer.
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
}

void ShutdownSend(int fd) { ::shutdown(fd, SHUT_WR); }

// Pass a most above 0: a recv of no bytes also returns 0, which callers take for the end of the
// stream. One call yields at most 65536 bytes.
long ReadSome(int fd, std::string& into, size_t most, int* error) {
  char buffer[65536];
  if (most > sizeof buffer) most = sizeof buffer;
  ssize_t n = ::recv(fd, buffer, most, MSG_DONTWAIT);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -1;
    if (error) *error = errno;
    return -2;
  }
  into.append(buffer, static_cast<size_t>(n));
  return n;
}

std::string ReceiveNow(int fd) {
  std::string got;
  ReadSome(fd, got, 4096);
  return got;
}

long DropSome(int fd) {
  std::string dropped;
  long n = ReadSome(fd, dropped, 65536);
  // A reset is folded into 0, so a draining caller has a single end value to test.
  return n == -2 ? 0 : n;
}

bool IsReadable(int fd) {
  pollfd wait{fd, POLLIN, 0};
  // poll reports hang-ups and errors even though only POLLIN is asked for, so a broken connection
  // counts as readable too.
  return ::poll(&wait, 1, 0) > 0;
}

void WaitReadable(int fd, int milliseconds) {
  pollfd wait{fd, POLLIN, 0};
  ::poll(&wait, 1, milliseconds);
}

void Close(int fd) {
  if (fd >= 0) ::close(fd);
}

void ResetClose(int fd) {
  if (fd < 0) return;
  // Lingering switched on with a time of zero makes close drop unsent data and send RST instead of
  // the usual FIN.
  struct linger reset = {1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
}

bool SendStalledOnWindow(int fd) {
  int queued = 0, unsent = 0;  // unsent and unacknowledged; unsent alone
  if (ioctl(fd, SIOCOUTQ, &queued) != 0 || ioctl(fd, SIOCOUTQNSD, &unsent) != 0) return false;
  // SIOCOUTQ includes the unsent bytes, so equal figures mean nothing is in flight. With queued
  // 5000 and unsent 5000 the result is true; with unsent 3000, 2000 bytes still await
  // acknowledgement and it is false.
  return unsent > 0 && queued == unsent;
}

}  // namespace loopback
