// Clients for the server manager's end-to-end tests, run while the test thread runs the message
// loop: a raw control connection where the exact line order matters, and a child process (python3
// with ftplib) for a real FTP client. The .cpp uses the host's sockets and so this header
// includes no platform header.
#pragma once

#include <string>
#include <vector>

#include "platform/non_copyable.h"
#include "support/loopback_client.h"

namespace managertest {

// Runs the message loop in short passes until done() or timeoutMs of real time.
bool LoopUntil(bool (*done)(void*), void* context, int timeoutMs);

// A control connection where the exact line order matters: the shared client socket with the
// manager tests' reply helpers.
class RawClient : private NonCopyable {
 public:
  // Connects to address:port, from bindAddress when given (so the server sees that peer).
  RawClient(const std::string& address, unsigned short port, const std::string& bindAddress = "");

  bool Connected() const { return socket_.IsOpen(); }
  // The next line without its CR LF, running the loop while waiting; "" on a close or time-out
  // (then Closed() tells which).
  std::string ReadLine(int timeoutMs = 5000);
  // The lines of one reply: up to and including the first line of the form "ddd text".
  std::vector<std::string> ReadReply(int timeoutMs = 5000);
  void Send(const std::string& line);  // CR LF appended
  std::vector<std::string> Command(const std::string& line, int timeoutMs = 5000);
  // Runs the loop until the server closes the connection.
  bool WaitClosed(int timeoutMs = 5000) { return socket_.WaitClosed(timeoutMs); }
  bool Closed() const { return socket_.Closed(); }
  // Whatever arrived so far without waiting for more than one loop pass.
  std::string Pending() { return socket_.Pending(); }

 private:
  testsupport::ClientSocket socket_;
};

struct ProcessResult {
  int ExitCode = -1;
  bool TimedOut = false;
  std::string Output;  // stdout and stderr
};

// Runs a program (argv[0] searched on PATH) while the message loop runs.
ProcessResult RunWhileLooping(const std::vector<std::string>& argv, int timeoutMs = 30000);

// Runs python3 with ftplib: `body` runs after ftp (an ftplib.FTP) has connected to
// host:port; print what the test checks. Errors print "ERROR <class> <text>" and exit 0.
ProcessResult RunFtplib(const std::string& host, unsigned short port, const std::string& body,
                        int timeoutMs = 30000);

// A host socket listening on every address at `port` (0: one the system chooses), so that the
// port is in use for as long as the object lives; Port() is 0 when it could not be had.
class PortBlocker : private NonCopyable {
 public:
  explicit PortBlocker(unsigned short port = 0);
  ~PortBlocker();
  unsigned short Port() const { return port_; }

 private:
  int descriptor_ = -1;
  unsigned short port_ = 0;
};

// A port that was free a moment ago.
unsigned short FreePort();

// The soft and hard limits of open descriptors.
void GetDescriptorLimits(unsigned long& soft, unsigned long& hard);
void SetSoftDescriptorLimit(unsigned long soft);

// Opens descriptors until the soft limit is reached; closes them again when it goes.
class DescriptorFiller : private NonCopyable {
 public:
  DescriptorFiller();
  ~DescriptorFiller();
  size_t Count() const { return descriptors_.size(); }

 private:
  std::vector<int> descriptors_;
};

}  // namespace managertest
