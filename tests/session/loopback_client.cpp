// The session tests' client side over the host's sockets (see loopback_client.h).
#include "session/loopback_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstring>

#include "platform/message_loop.h"

namespace sessiontest {

namespace {

// Adds the flag to those already set. The waits below need it: a blocking call would hold up the
// message loop that lets the server answer.
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

ClientSocket::~ClientSocket() { Close(); }

// Takes over the descriptor together with bytes received but not yet read. The source is set to -1
// so that its destructor does not close the descriptor now owned here.
ClientSocket& ClientSocket::operator=(ClientSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
    pending_.swap(other.pending_);
  }
  return *this;
}

bool ClientSocket::Connect(unsigned short port, const char* address, const char* source) {
  Close();
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  // With a source address the client appears to come from there; the port stays 0, so the kernel
  // picks a free one.
  if (source) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      Close();
      return false;
    }
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  inet_pton(AF_INET, address, &peer.sin_addr);
  // A connect to a listening socket completes in the kernel, without the server's loop.
  if (connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    Close();
    return false;
  }
  // Comes after connect on purpose: on a non-blocking socket connect may return EINPROGRESS, which
  // the check above would take for a failure.
  SetNonBlocking(fd_);
  return true;
}

unsigned short ClientSocket::LocalPort() const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

// The step returns false while the socket is full, so the loop calls it again, and true once there
// is nothing more to do, which includes an error. A timeout leaves sent short of the size and
// gives false.
bool ClientSocket::SendAll(const std::string& bytes, int timeoutMs) {
  size_t sent = 0;
  bool failed = false;
  auto step = [&] {
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
      // would end the test program.
      ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      failed = true;
      return true;
    }
    return true;
  };
  if (fd_ < 0) return false;
  // Tried once directly, so a short command usually goes out without running the message loop at
  // all.
  if (step()) return !failed;
  platform::RunMessageLoopUntil(step, timeoutMs);
  return !failed && sent == bytes.size();
}

// Returns up to count bytes, fewer if the peer closes or time runs out. Surplus stays in pending_
// for the next read: of 25 bytes received with count 10, 15 are kept.
std::string ClientSocket::ReceiveSome(size_t count, int timeoutMs) {
  bool closed = false;
  auto step = [&] {
    char buffer[65536];
    while (pending_.size() < count) {
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        pending_.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      closed = true;
      return true;
    }
    return true;
  };
  if (fd_ >= 0 && !step()) platform::RunMessageLoopUntil(step, timeoutMs);
  std::string taken = pending_.substr(0, count);
  pending_.erase(0, taken.size());
  return taken;
}

std::string ClientSocket::ReceiveAll(int timeoutMs) {
  // A count no transfer reaches, so reading goes on until the connection closes or the timeout
  // passes.
  return ReceiveSome(static_cast<size_t>(-1) / 2, timeoutMs);
}

bool ClientSocket::ReadLine(std::string& line, int timeoutMs) {
  bool closed = false;
  auto step = [&] {
    // An earlier read may have fetched several lines at once, so pending_ is searched before the
    // socket is asked.
    if (pending_.find("\r\n") != std::string::npos) return true;
    char buffer[4096];
    for (;;) {
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        pending_.append(buffer, static_cast<size_t>(n));
        if (pending_.find("\r\n") != std::string::npos) return true;
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      closed = true;
      return true;
    }
  };
  if (fd_ < 0) return false;
  if (!step()) platform::RunMessageLoopUntil(step, timeoutMs);
  size_t end = pending_.find("\r\n");
  // Closed or timed out without a full line: the partial text stays in pending_ and the caller's
  // string is untouched.
  if (end == std::string::npos) return false;
  line = pending_.substr(0, end);
  pending_.erase(0, end + 2);
  return true;
}

// Closing shows up in recv only after queued data has been read, so that data is drained into
// pending_, where ReadLine can still find it. A connection error counts as closed too; a timeout
// gives false.
bool ClientSocket::WaitClosed(int timeoutMs) {
  bool closed = false;
  auto step = [&] {
    char buffer[4096];
    for (;;) {
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        pending_.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      closed = true;
      return true;
    }
  };
  if (fd_ < 0) return true;
  if (!step()) platform::RunMessageLoopUntil(step, timeoutMs);
  return closed;
}

void ClientSocket::Reset() {
  if (fd_ < 0) return;
  // Lingering for zero seconds makes close send a reset and drop unsent data, so the server sees
  // an aborted connection, not an orderly end.
  linger option{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
  Close();
}

void ClientSocket::Close() {
  if (fd_ >= 0) close(fd_);
  // Marks the descriptor as gone, so that the destructor or a second Close does not close a number
  // the system may have given out again.
  fd_ = -1;
}

ClientListener::ClientListener(unsigned short port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(port);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(fd_, 5) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  socklen_t length = sizeof local;
  // With port 0 the kernel chooses, so the real number has to be read back before a test can
  // announce it.
  getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
  port_ = ntohs(local.sin_port);
  SetNonBlocking(fd_);
}

ClientListener::~ClientListener() {
  if (fd_ >= 0) close(fd_);
}

ClientSocket ClientListener::Accept(int timeoutMs) {
  int accepted = -1;
  auto step = [&] {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    accepted = accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    // Any failure, above all no connection yet, means try again until the timeout. The caller then
    // gets a ClientSocket holding -1.
    if (accepted < 0) return false;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    lastPeer_ = std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
    return true;
  };
  if (!step()) platform::RunMessageLoopUntil(step, timeoutMs);
  // An accepted socket does not inherit the listener's non-blocking mode on Linux.
  if (accepted >= 0) SetNonBlocking(accepted);
  return ClientSocket(accepted);
}

std::vector<std::string> FtpClient::Reply(int timeoutMs) {
  std::vector<std::string> lines;
  std::string line;
  while (control.ReadLine(line, timeoutMs)) {
    lines.push_back(line);
    // A final line has a digit first and a blank in fourth place. "211-Status" fails on the dash
    // and "    Stored 0 files" on the digit, so both are read as part of a longer reply. The
    // timeout applies to each line, not to the whole.
    if (line.size() >= 4 && line[3] == ' ' && std::isdigit(static_cast<unsigned char>(line[0])))
      break;
  }
  return lines;
}

std::string FtpClient::Command(const std::string& line) {
  std::vector<std::string> lines = CommandLines(line);
  // No reply within the timeout gives an empty string, which fails a comparison with any expected
  // reply.
  return lines.empty() ? std::string() : lines.back();
}

std::vector<std::string> FtpClient::CommandLines(const std::string& line) {
  Send(line);
  return Reply();
}

std::string FtpClient::Login(const std::string& user, const std::string& password) {
  // The answer to USER is read but dropped, so a refused name shows only through what PASS
  // returns.
  Command("USER " + user);
  return Command("PASS " + password);
}

unsigned short FtpClient::Pasv() {
  std::string reply = Command("PASV");
  unsigned h1, h2, h3, h4, p1, p2;
  size_t open = reply.find('(');
  // Cleared before parsing, so that a failed PASV cannot leave the port of an earlier one behind.
  passivePort_ = 0;
  if (open == std::string::npos ||
      std::sscanf(reply.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
    return 0;
  // The last two numbers are the port's high and low byte: (127,0,0,1,4,1) gives 4 * 256 + 1 =
  // 1025. The address part is parsed but not used.
  passivePort_ = static_cast<unsigned short>(p1 * 256 + p2);
  return passivePort_;
}

ClientSocket FtpClient::Passive() {
  ClientSocket data;
  // If PASV fails, the returned socket is simply not connected.
  if (Pasv()) data.Connect(passivePort_);
  return data;
}

}  // namespace sessiontest
