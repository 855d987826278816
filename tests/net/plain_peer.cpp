#include "plain_peer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plainpeer {

namespace {
sockaddr_in Loopback(unsigned short port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}
}  // namespace

int ListenLoopback(unsigned short* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 makes the system pick a free port at bind, and getsockname then reads the choice back
  // for the caller.
  sockaddr_in address = Loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd, 8);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

int AcceptOne(int listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }

int ConnectLoopback(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The port is free again once the listener closes, but nothing reserves it, so use it right away.
unsigned short UnusedPort() {
  unsigned short port;
  int fd = ListenLoopback(&port);
  ::close(fd);
  return port;
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void SetReceiveBuffer(int fd, int bytes) {
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the whole test process.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void ShutdownSend(int fd) { ::shutdown(fd, SHUT_WR); }

long ReadSome(int fd, std::string& into, size_t most, int* error) {
  char buffer[65536];
  if (most > sizeof buffer) most = sizeof buffer;
  // MSG_DONTWAIT applies to this call alone, so the descriptor may stay in blocking mode.
  ssize_t n = ::recv(fd, buffer, most, MSG_DONTWAIT);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -1;
    if (error) *error = errno;
    return -2;
  }
  into.append(buffer, static_cast<size_t>(n));
  return n;
}

void Close(int fd) { ::close(fd); }

void ResetClose(int fd) {
  // Linger on with zero seconds makes close drop unsent data and send a reset instead of a normal
  // end of stream.
  struct linger reset = {1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
}

}  // namespace plainpeer
