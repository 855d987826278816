// The tests' FTP client over the host's sockets (see loopback_client.h).
#include "support/loopback_client.h"

#include <cctype>
#include <cstdio>

#include "platform/message_loop.h"
#include "support/loopback.h"

namespace testsupport {

ClientSocket::~ClientSocket() { Close(); }

// Closes its own descriptor before taking the other's, and sets the other's to -1 so that only one
// object ever closes it. The swap leaves this socket's old unread bytes in the moved-from object.
ClientSocket& ClientSocket::operator=(ClientSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    closed_ = other.closed_;
    receiveBuffer_ = other.receiveBuffer_;
    other.fd_ = -1;
    pending_.swap(other.pending_);
  }
  return *this;
}

bool ClientSocket::Connect(unsigned short port, const char* address, const char* source) {
  Close();
  closed_ = false;
  // Unread bytes of an earlier connection must not be taken for the new peer's.
  pending_.clear();
  fd_ = loopback::Connect(port, address, source, receiveBuffer_);
  if (fd_ < 0) return false;
  loopback::SetNonBlocking(fd_);
  return true;
}

unsigned short ClientSocket::LocalPort() const { return loopback::LocalPort(fd_); }

bool ClientSocket::SendAll(const std::string& bytes, int timeoutMs) {
  size_t sent = 0;
  bool failed = false;
  // Returns true when there is nothing more to wait for, whether all bytes went or a send failed;
  // failed tells the two apart. False means the kernel buffer is full and the message loop must
  // run so the server can read.
  auto step = [&] {
    while (sent < bytes.size()) {
      long n = loopback::SendSome(fd_, bytes.data() + sent, bytes.size() - sent);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n == -1) return false;
      failed = true;
      return true;
    }
    return true;
  };
  if (fd_ < 0) return false;
  if (step()) return !failed;
  platform::RunMessageLoopUntil(step, timeoutMs);
  return !failed && sent == bytes.size();
}

template <typename Enough>
bool ClientSocket::ReadUntil(Enough enough) {
  // The condition is tested before the first read, so bytes left over from an earlier call can
  // satisfy it without touching the socket. A read may fetch more than was wanted; the surplus
  // stays in pending_.
  while (!enough()) {
    long n = loopback::ReadSome(fd_, pending_, 65536);
    if (n > 0) continue;
    if (n == -1) return false;
    closed_ = true;
    return true;
  }
  return true;
}

// Hands out no more than count bytes; fewer come back after a close, an error or a time-out.
std::string ClientSocket::ReceiveSome(size_t count, int timeoutMs) {
  auto step = [&] { return ReadUntil([&] { return pending_.size() >= count; }); };
  if (fd_ >= 0 && !step()) platform::RunMessageLoopUntil(step, timeoutMs);
  std::string taken = pending_.substr(0, count);
  pending_.erase(0, taken.size());
  return taken;
}

std::string ClientSocket::ReceiveAtMost(size_t count) {
  if (fd_ >= 0 && pending_.size() < count) {
    // Asks only for the missing bytes, so the rest stays in the kernel's buffer and goes on
    // holding back the sender.
    if (loopback::ReadSome(fd_, pending_, count - pending_.size()) == -2) closed_ = true;
  }
  std::string taken = pending_.substr(0, count);
  pending_.erase(0, taken.size());
  return taken;
}

std::string ClientSocket::ReceiveAll(int timeoutMs) {
  // Half the largest size_t is a count no connection reaches, so reading stops only at a close, an
  // error or the time-out.
  return ReceiveSome(static_cast<size_t>(-1) / 2, timeoutMs);
}

bool ClientSocket::ReadLine(std::string& line, int timeoutMs) {
  auto step = [&] { return ReadUntil([&] { return pending_.find("\r\n") != std::string::npos; }); };
  if (fd_ < 0) return false;
  if (!step()) platform::RunMessageLoopUntil(step, timeoutMs);
  // With "220 Hi\r\n33" pending, the line is "220 Hi" and "33" stays. An unfinished line also
  // stays for a later call.
  size_t end = pending_.find("\r\n");
  if (end == std::string::npos) return false;
  line = pending_.substr(0, end);
  pending_.erase(0, end + 2);
  return true;
}

bool ClientSocket::WaitClosed(int timeoutMs) {
  // A condition that never holds makes ReadUntil drain up to the close; the drained bytes remain
  // in pending_.
  auto step = [&] { return ReadUntil([] { return false; }); };
  if (fd_ < 0) return true;
  if (!step()) platform::RunMessageLoopUntil(step, timeoutMs);
  return closed_;
}

const std::string& ClientSocket::Pending() {
  // Lets the server handle its waiting messages first, so that what it sends in response can be
  // seen by the read below.
  platform::DispatchPendingMessages();
  if (fd_ >= 0) ReadUntil([] { return false; });
  return pending_;
}

void ClientSocket::Reset() {
  loopback::ResetClose(fd_);
  fd_ = -1;
}

// Leaves pending_ alone, so bytes already read can still be taken after closing.
void ClientSocket::Close() {
  loopback::Close(fd_);
  fd_ = -1;
}

ClientListener::ClientListener(unsigned short port) {
  fd_ = loopback::Listen(&port_, port);
  if (fd_ >= 0) loopback::SetNonBlocking(fd_);
}

ClientListener::~ClientListener() { loopback::Close(fd_); }

ClientSocket ClientListener::Accept(int timeoutMs) {
  int accepted = -1;
  auto step = [&] {
    accepted = loopback::Accept(fd_, &lastPeer_);
    return accepted >= 0;
  };
  if (!step()) platform::RunMessageLoopUntil(step, timeoutMs);
  // On Linux an accepted socket does not inherit the listener's non-blocking mode. After a
  // time-out accepted is -1 and the returned socket is not open.
  if (accepted >= 0) loopback::SetNonBlocking(accepted);
  return ClientSocket(accepted);
}

std::vector<std::string> FtpClient::Reply(int timeoutMs) {
  std::vector<std::string> lines;
  std::string line;
  while (control.ReadLine(line, timeoutMs)) {
    lines.push_back(line);
    // "220-Welcome" has a hyphen at index 3 and the loop goes on; "220 Ready" ends the reply. A
    // close or time-out returns the lines gathered so far.
    if (line.size() >= 4 && line[3] == ' ' && std::isdigit(static_cast<unsigned char>(line[0])))
      break;
  }
  return lines;
}

std::string FtpClient::Command(const std::string& line) {
  std::vector<std::string> lines = CommandLines(line);
  return lines.empty() ? std::string() : lines.back();
}

std::vector<std::string> FtpClient::CommandLines(const std::string& line) {
  Send(line);
  return Reply();
}

std::string FtpClient::Login(const std::string& user, const std::string& password) {
  // The answer to USER is dropped: PASS goes out whatever it was.
  Command("USER " + user);
  return Command("PASS " + password);
}

unsigned short FtpClient::Pasv() {
  std::string reply = Command("PASV");
  unsigned h1, h2, h3, h4, p1, p2;
  size_t open = reply.find('(');
  // Cleared first, so a refused PASV does not leave the previous port in place.
  passivePort_ = 0;
  if (open == std::string::npos ||
      std::sscanf(reply.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
    return 0;
  // The port comes as two bytes, high one first: "(127,0,0,1,4,1)" gives 4 * 256 + 1 = 1025.
  passivePort_ = static_cast<unsigned short>(p1 * 256 + p2);
  return passivePort_;
}

ClientSocket FtpClient::Passive() {
  ClientSocket data;
  // The announced host is not used; the connection goes to 127.0.0.1. After a refusal the returned
  // socket is unopened.
  if (Pasv()) data.Connect(passivePort_);
  return data;
}

}  // namespace testsupport
