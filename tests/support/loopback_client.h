// The tests' FTP client, over the host's own sockets (support/loopback.h; this header keeps them
// out of the tests, which see Winsock's names). Every wait runs the message loop, so the server
// side works while the client waits; no call blocks the one thread for long.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// One TCP connection of the client side (control or data).
class ClientSocket {
 public:
  ClientSocket() = default;
  explicit ClientSocket(int descriptor) : fd_(descriptor) {}
  ~ClientSocket();
  ClientSocket(ClientSocket&& other) noexcept
      : fd_(other.fd_),
        closed_(other.closed_),
        receiveBuffer_(other.receiveBuffer_),
        pending_(std::move(other.pending_)) {
    other.fd_ = -1;
  }
  ClientSocket& operator=(ClientSocket&& other) noexcept;

  // Connects to 127.0.0.1 (or `address`) at `port`, from `source` when given (127.0.0.2).
  bool Connect(unsigned short port, const char* address = "127.0.0.1",
               const char* source = nullptr);
  bool IsOpen() const { return fd_ >= 0; }
  // Caps the host's receive buffer of the connections made from now on, so that a peer's sends
  // wait as soon as this side stops reading.
  void SetReceiveBuffer(int bytes) { receiveBuffer_ = bytes; }
  unsigned short LocalPort() const;

  // Sends everything, running the loop while the kernel buffer is full.
  bool SendAll(const std::string& bytes, int timeoutMs = 20000);
  // Everything until the peer closes.
  std::string ReceiveAll(int timeoutMs = 20000);
  // At least `count` bytes (or fewer at the peer's close).
  std::string ReceiveSome(size_t count, int timeoutMs = 20000);
  // What has arrived, at most `count` bytes, with at most one host read and no wait: a reader
  // as slow as its caller.
  std::string ReceiveAtMost(size_t count);
  // One line without its CR LF; false at the close or on time-out.
  bool ReadLine(std::string& line, int timeoutMs = 10000);
  // True once the peer has closed (runs the loop until then).
  bool WaitClosed(int timeoutMs = 10000);
  // True once a read has met the peer's close (or an error).
  bool Closed() const { return closed_; }
  // Whatever has arrived and is not taken yet, after one look without waiting.
  const std::string& Pending();
  // An immediate reset (SO_LINGER 0) or an orderly close.
  void Reset();
  void Close();

 private:
  // Reads what is there into pending_ until `enough` holds or nothing more is there; true when
  // enough holds or the peer has closed.
  template <typename Enough>
  bool ReadUntil(Enough enough);

  int fd_ = -1;
  bool closed_ = false;
  int receiveBuffer_ = 0;  // the host's default
  std::string pending_;
};

// A listening socket on 127.0.0.1 for active (PORT) transfers.
class ClientListener {
 public:
  // On a free port, or on `port` (Port() is 0 when that one cannot be had).
  explicit ClientListener(unsigned short port = 0);
  ~ClientListener();
  unsigned short Port() const { return port_; }
  // The next connection, running the loop while none is there.
  ClientSocket Accept(int timeoutMs = 10000);
  // The peer address of the last accepted connection and its port.
  std::string LastPeer() const { return lastPeer_; }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
  std::string lastPeer_;
};

// A control connection with reply helpers.
class FtpClient {
 public:
  bool Connect(unsigned short port, const char* address = "127.0.0.1") {
    return control.Connect(port, address);
  }
  void Send(const std::string& line) { control.SendAll(line + "\r\n"); }
  // The lines of one reply: up to and including the line "ddd text".
  std::vector<std::string> Reply(int timeoutMs = 10000);
  // One command and the last line of its reply.
  std::string Command(const std::string& line);
  // The whole reply of one command.
  std::vector<std::string> CommandLines(const std::string& line);
  // Logs in: USER and PASS, returns PASS's last line.
  std::string Login(const std::string& user, const std::string& password);
  // PASV: the announced port (0 when refused).
  unsigned short Pasv();
  // PASV and a connection to the announced port.
  ClientSocket Passive();
  // The port announced by the last 227 reply.
  unsigned short PassivePort() const { return passivePort_; }

  ClientSocket control;

 private:
  unsigned short passivePort_ = 0;
};

}  // namespace testsupport
