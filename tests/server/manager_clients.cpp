// The host-socket and child-process side of the manager's end-to-end tests (no tests here).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/message_loop.h"
#include "server/manager_clients.h"

// Lets client and server share one thread by running the message loop wherever a client has to
// wait. RunFtplib wraps its body in a script and passes it to RunWhileLooping, which polls the
// child through LoopUntil; RawClient builds replies from the lines of its socket. The port and
// descriptor helpers hold their resources until their destructors run.
extern char** environ;

namespace managertest {

// The predicate is tested before the deadline, so even a timeout of 0 gets one dispatch and one
// check. It can be called again after it has returned true, and must then still return true.
bool LoopUntil(bool (*done)(void*), void* context, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    platform::DispatchPendingMessages();
    if (done(context)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    platform::RunMessageLoopUntil([&] { return done(context); }, 5);
    if (done(context)) return true;
  }
}

RawClient::RawClient(const std::string& address, unsigned short port,
                     const std::string& bindAddress) {
  socket_.Connect(port, address.c_str(), bindAddress.empty() ? nullptr : bindAddress.c_str());
}

std::string RawClient::ReadLine(int timeoutMs) {
  std::string line;
  // On failure the result is an empty string, even if the socket left part of a line in the
  // buffer.
  return socket_.ReadLine(line, timeoutMs) ? line : std::string();
}

std::vector<std::string> RawClient::ReadReply(int timeoutMs) {
  std::vector<std::string> lines;
  for (;;) {
    // Every line of the server begins with its code, so an empty text is a close or time-out.
    std::string line = ReadLine(timeoutMs);
    if (line.empty()) break;
    lines.push_back(line);
    // "220-Welcome" has a dash at index 3 and reading goes on; "220 Ready" ends the reply. The
    // size test comes first to keep the indexes in range.
    if (line.size() >= 4 && isdigit(line[0]) && isdigit(line[1]) && isdigit(line[2]) &&
        line[3] == ' ')
      break;
  }
  return lines;
}

void RawClient::Send(const std::string& line) {
  if (socket_.IsOpen()) socket_.SendAll(line + "\r\n");
}

std::vector<std::string> RawClient::Command(const std::string& line, int timeoutMs) {
  Send(line);
  return ReadReply(timeoutMs);
}

ProcessResult RunWhileLooping(const std::vector<std::string>& argv, int timeoutMs) {
  ProcessResult result;
  int pipeEnds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child. The dup2 copies on 1 and 2
  // don't carry the flag, so its output still arrives.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  std::vector<char*> args;
  // posix_spawnp wants non-const pointers. They borrow from argv, which outlives the call, and the
  // list must end with a null.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    result.Output = "cannot start " + argv[0];
    return result;
  }
  // With a blocking read an idle child would stop this thread, and with it the server that the
  // child may be waiting for.
  fcntl(pipeEnds[0], F_SETFL, fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);

  struct State {
    pid_t child;
    int output;
    int status = 0;
    bool exited = false;
    std::string text{};
  } state{child, pipeEnds[0]};
  // Without captures the lambda converts to the plain function pointer LoopUntil takes, so its
  // state travels through context. Reading on each call also keeps the child from stalling on a
  // full pipe.
  auto poll = [](void* context) {
    auto* s = static_cast<State*>(context);
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(s->output, chunk, sizeof chunk)) > 0) s->text.append(chunk, size_t(n));
    // Once reaped, the child can't be waited for again: a second waitpid would fail. The flag
    // keeps the answer true for repeated calls.
    if (!s->exited && waitpid(s->child, &s->status, WNOHANG) == s->child) s->exited = true;
    return s->exited;
  };
  if (!LoopUntil(poll, &state, timeoutMs)) {
    result.TimedOut = true;
    kill(child, SIGKILL);
    // The blocking wait reaps the killed child and fills status; as a signal ended it, ExitCode
    // becomes -1.
    waitpid(child, &state.status, 0);
  }
  // Picks up what the child wrote between the last read and its exit.
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(state.output, chunk, sizeof chunk)) > 0) state.text.append(chunk, size_t(n));
  ::close(state.output);
  result.Output = state.text;
  result.ExitCode = WIFEXITED(state.status) ? WEXITSTATUS(state.status) : -1;
  return result;
}

ProcessResult RunFtplib(const std::string& host, unsigned short port, const std::string& body,
                        int timeoutMs) {
  std::string script =
      "import ftplib, sys\n"
      "ftp = ftplib.FTP()\n"
      "try:\n"
      "    print('WELCOME ' + ftp.connect(sys.argv[1], int(sys.argv[2]), timeout=20)"
      ".replace('\\n', '|'))\n";
  size_t start = 0;
  // Each body line is indented by four blanks to fall inside the script's try block, so "a\nb"
  // becomes two indented lines.
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    script += "    " + body.substr(start, end - start) + "\n";
    start = end + 1;
  }
  script +=
      "except Exception as error:\n"
      "    print('ERROR ' + type(error).__name__ + ' ' + str(error).replace('\\n', '|'))\n"
      "sys.stdout.flush()\n";
  // With -u the output isn't buffered, so text printed before a time-out kill is kept. After -c
  // and the script, host and port are sys.argv[1] and [2].
  return RunWhileLooping({"python3", "-u", "-c", script, host, std::to_string(port)}, timeoutMs);
}

PortBlocker::PortBlocker(unsigned short port) {
  descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // The connections a listener accepted keep its port: the blocker binds beside them, and only
  // a listener on the port stops it.
  const int on = 1;
  ::setsockopt(descriptor_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  socklen_t length = sizeof address;
  // getsockname replaces a requested port 0 by the one chosen. If a step fails, port_ stays 0.
  if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::listen(descriptor_, 5) == 0 &&
      ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port_ = ntohs(address.sin_port);
}

PortBlocker::~PortBlocker() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

unsigned short FreePort() {
  PortBlocker blocker;
  // The port is read before the blocker's destructor releases it.
  return blocker.Port();
}

void GetDescriptorLimits(unsigned long& soft, unsigned long& hard) {
  rlimit limit = {};
  getrlimit(RLIMIT_NOFILE, &limit);
  soft = limit.rlim_cur;
  hard = limit.rlim_max;
}

void SetSoftDescriptorLimit(unsigned long soft) {
  rlimit limit = {};
  // setrlimit sets both limits, so the hard one is read first and written back unchanged.
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = soft;
  setrlimit(RLIMIT_NOFILE, &limit);
}

DescriptorFiller::DescriptorFiller() {
  for (;;) {
    // While these are held, other calls in this process that need a new descriptor fail as well.
    int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) break;
    descriptors_.push_back(descriptor);
  }
}

DescriptorFiller::~DescriptorFiller() {
  for (int descriptor : descriptors_) ::close(descriptor);
}

}  // namespace managertest
