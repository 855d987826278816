/*
 * Opens, feeds and drains plain TCP connections for tests that share a thread with the server's
 * message loop or run beside it. Connecting and sending block, while the receiving calls return at
 * once, so a caller can alternate WaitReadable with its own work. The caller owns the descriptor
 * until CloseLoopback.
 */
#include "ui/loopback_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int ConnectLoopback(unsigned short port, const char* address) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (::inet_pton(AF_INET, address, &to.sin_addr) != 1 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendBytes(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool SendLine(int fd, const std::string& line) { return SendBytes(fd, line + "\r\n"); }

void CloseLoopback(int fd) { ::close(fd); }

void WaitReadable(int fd, int milliseconds) {
  pollfd wait{fd, POLLIN, 0};
  ::poll(&wait, 1, milliseconds);
}

bool IsReadable(int fd) {
  pollfd wait{fd, POLLIN, 0};
  return ::poll(&wait, 1, 0) > 0;
}

std::string ReceiveNow(int fd) {
  char buffer[4096];
  ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

long ReceiveSome(int fd) {
  char buffer[65536];
  ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : 0;
  return static_cast<long>(got);
}
