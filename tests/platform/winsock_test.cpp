// Windows Sockets 1.1 over the host's sockets: the errno mapping, WSAAsyncSelect's re-enabling
// rules through the one queue, connect outcomes, closing, binding, and the look-ups.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/message_loop.h"
#include "platform/winsock.h"
#include "platform/winsock_internal.h"
#include "support/host_file.h"
#include "support/host_socket.h"

using namespace winsock;

namespace {

constexpr UINT kSelectMessage = WM_USER + 0;
constexpr UINT kLookupMessage = WM_USER + 2;
constexpr UINT kPostedMessage = WM_USER + 7;
constexpr int kWait = 5000;  // real milliseconds a loopback event may take at most

struct Notice {
  UINT message;
  WPARAM wParam;
  int event;  // FD_ bit, or the buffer length of a look-up
  int error;
  bool operator==(const Notice&) const = default;
};

std::vector<Notice> g_notices;

LRESULT Recorder(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kSelectMessage || message == kLookupMessage || message == kPostedMessage)
    g_notices.push_back({message, wParam, WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam)});
  return 0;
}

void TickRecorder(HWND, UINT, UINT_PTR, DWORD) {
  g_notices.push_back({WM_TIMER, 0, 0, 0});
}

int Count(SOCKET s, int event) {
  int n = 0;
  for (const Notice& notice : g_notices)
    if (notice.message == kSelectMessage && notice.wParam == s && notice.event == event) ++n;
  return n;
}

const Notice* Find(SOCKET s, int event) {
  for (const Notice& notice : g_notices)
    if (notice.message == kSelectMessage && notice.wParam == s && notice.event == event)
      return &notice;
  return nullptr;
}

bool LoopDescriptorReadable() {
  pollfd descriptor{platform::MessageLoopDescriptor(), POLLIN, 0};
  return ::poll(&descriptor, 1, 0) == 1;
}

sockaddr_in Loopback(u_short port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

u_short LocalPort(SOCKET s) {
  sockaddr_in address{};
  int length = sizeof address;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

class Winsock : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    window_ = CreateProcWindow(Recorder, 0);
    while (platform::DispatchPendingMessages() > 0) {
    }
    g_notices.clear();
  }
  void TearDown() override {
    for (SOCKET s : sockets_) closesocket(s);
    DestroyWindow(window_);
    while (platform::DispatchPendingMessages() > 0) {
    }
    WSACleanup();
  }
  SOCKET Track(SOCKET s) {
    sockets_.push_back(s);
    return s;
  }
  void Forget(SOCKET s) { std::erase(sockets_, s); }
  SOCKET Stream() { return Track(socket(AF_INET, SOCK_STREAM, 0)); }

  // A listener on a free loopback port, notifying FD_ACCEPT (and FD_CLOSE) to the window.
  SOCKET Listener(u_short* port, long events = FD_ACCEPT | FD_CLOSE) {
    SOCKET s = Stream();
    sockaddr_in address = Loopback(0);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (events) {
      EXPECT_EQ(WSAAsyncSelect(s, window_, kSelectMessage, events), 0);
    }
    EXPECT_EQ(listen(s, 5), 0);
    *port = LocalPort(s);
    return s;
  }
  // A blocking client connected to the port.
  SOCKET Client(u_short port) {
    SOCKET s = Stream();
    sockaddr_in address = Loopback(port);
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << WSAGetLastError();
    return s;
  }
  // A connected pair: `served` is the accepted side, notifying `events`; the client blocks.
  // `hostBuffer` > 0 makes the served side's send buffer and the client's receive buffer that
  // small, so that a sender soon finds the host full.
  void Pair(SOCKET* served, SOCKET* client, long events = FD_READ | FD_WRITE | FD_CLOSE,
            int hostBuffer = 0) {
    u_short port;
    SOCKET listener = Listener(&port, 0);
    if (hostBuffer) {
      *client = Stream();
      ASSERT_EQ(setsockopt(*client, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&hostBuffer),
                           sizeof hostBuffer),
                0);
      sockaddr_in address = Loopback(port);
      ASSERT_EQ(connect(*client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    } else {
      *client = Client(port);
    }
    *served = Track(accept(listener, nullptr, nullptr));
    ASSERT_NE(*served, INVALID_SOCKET);
    if (hostBuffer) {
      ASSERT_EQ(setsockopt(*served, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&hostBuffer),
                           sizeof hostBuffer),
                0);
    }
    ASSERT_EQ(WSAAsyncSelect(*served, window_, kSelectMessage, events), 0);
  }
  // The client ends the connection with a reset, and the host has it for `served`.
  void ResetByPeer(SOCKET client, SOCKET served) {
    linger hard{1, 0};
    ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&hard),
                         sizeof hard),
              0);
    ASSERT_EQ(closesocket(client), 0);
    Forget(client);
    pollfd reset{WinsockHostDescriptor(served), POLLIN, 0};
    ASSERT_EQ(poll(&reset, 1, kWait), 1);
  }
  bool WaitFor(const std::function<bool()>& done) {
    return platform::RunMessageLoopUntil(done, kWait);
  }
  // Runs the loop until it is quiet: no message left and the descriptor asleep.
  void Settle() {
    for (int pass = 0; pass < 20; ++pass) {
      platform::RunMessageLoopFor(5);
      if (!LoopDescriptorReadable()) return;
    }
  }

  // Loop passes with `between` run before each, until done() (false after kWait ms): for a
  // peer that must act while the loop runs, where waiting on the loop's descriptor alone could
  // sleep through the moment.
  bool PumpUntil(const std::function<void()>& between, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      between();
      platform::DispatchPendingMessages();
    }
    return true;
  }

  // Reads the peer's host descriptor while loop passes run, until `target` bytes, the end of
  // the stream (`ended`) or kWait ms: a file's chunks reach the peer as the loop goes on.
  bool ReadAsTheLoopRuns(SOCKET peer, std::string& received, size_t target,
                         bool* ended = nullptr, int* error = nullptr) {
    int fd = WinsockHostDescriptor(peer);
    bool end = false;
    int failed = 0;
    char buffer[65536];
    bool done = PumpUntil(
        [&] {
          ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, target - received.size()));
          if (n > 0) received.append(buffer, static_cast<size_t>(n));
          if (n == 0) end = true;
          if (n < 0 && errno != EAGAIN && errno != EINTR) failed = errno;
        },
        [&] { return received.size() >= target || end || failed; });
    if (ended) *ended = end;
    if (error) *error = failed;
    return done && !failed;
  }

  // A download's chunks from the file's start until the host takes one only in part: the pipes
  // are full and one is on its way on a sender. The offset reached.
  int64_t SendChunksUntilFull(SOCKET served, int file) {
    std::vector<char> rest(16384);
    int64_t offset = 0;
    for (;;) {
      int chunk = 0;
      int sent = SendFileChunk(served, file, offset, 16384, 16384, rest.data(), &chunk);
      offset += sent;
      if (sent < chunk) return offset;
    }
  }

  HWND window_ = nullptr;
  std::vector<SOCKET> sockets_;
};

// Reads the host descriptor of a socket never read through recv (so nothing is read ahead)
// without running the loop: what arrives shows what the host had been given already.
// Stops at `target` bytes in `received`, at the end of the stream (true) or at an error or
// kWait ms of silence (false); `error` gets the errno of a failed read, 0 otherwise.
bool ReadHostUpTo(SOCKET s, std::string& received, size_t target, int* error = nullptr) {
  if (error) *error = 0;
  char buffer[65536];
  while (received.size() < target) {
    pollfd ready{WinsockHostDescriptor(s), POLLIN, 0};
    if (::poll(&ready, 1, kWait) != 1) return false;
    ssize_t n = ::read(ready.fd, buffer, std::min(sizeof buffer, target - received.size()));
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      if (error) *error = errno;
      return false;
    }
    received.append(buffer, n);
  }
  return true;
}

TEST(WinsockErrors, HostErrnoMapsToWinsockCodes) {
  struct Case {
    int host;
    int winsock;
  };
  const Case cases[] = {
      {0, 0},
      {EAGAIN, WSAEWOULDBLOCK},        {EWOULDBLOCK, WSAEWOULDBLOCK},
      {EINPROGRESS, WSAEWOULDBLOCK},   {EALREADY, WSAEALREADY},
      {EISCONN, WSAEISCONN},           {ECONNREFUSED, WSAECONNREFUSED},
      {ECONNRESET, WSAECONNRESET},     {EPIPE, WSAECONNRESET},
      {ECONNABORTED, WSAECONNABORTED}, {ENOTCONN, WSAENOTCONN},
      {ETIMEDOUT, WSAETIMEDOUT},       {EADDRINUSE, WSAEADDRINUSE},
      {EADDRNOTAVAIL, WSAEADDRNOTAVAIL}, {ENETDOWN, WSAENETDOWN},
      {ENETUNREACH, WSAENETUNREACH},   {EHOSTUNREACH, WSAEHOSTUNREACH},
      {ENOBUFS, WSAENOBUFS},           {ENOMEM, WSAENOBUFS},
      {EMFILE, WSAEMFILE},             {ENFILE, WSAEMFILE},
      {EACCES, WSAEACCES},             {EINVAL, WSAEINVAL},
      {EBADF, WSAENOTSOCK},            {ENOTSOCK, WSAENOTSOCK},
      {EMSGSIZE, WSAEMSGSIZE},         {EAFNOSUPPORT, WSAEAFNOSUPPORT},
      {ENOPROTOOPT, WSAENOPROTOOPT},   {EOPNOTSUPP, WSAEOPNOTSUPP},
      {ESHUTDOWN, WSAESHUTDOWN},       {EHOSTDOWN, WSAEHOSTDOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.host));
    EXPECT_EQ(winsock::internal::ErrorFromErrno(c.host), c.winsock);
  }
}

TEST(WinsockStartup, GrantsOnePointOneWithTheHostsSocketLimit) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
  EXPECT_EQ(data.wHighVersion, MAKEWORD(1, 1));
  EXPECT_GT(std::strlen(data.szDescription), 0u);
  EXPECT_GT(std::strlen(data.szSystemStatus), 0u);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  unsigned long expected = limit.rlim_cur < 65535 ? limit.rlim_cur : 65535;
  EXPECT_EQ(data.iMaxSockets, expected);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);  // a later version is granted 1.1
  EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
  EXPECT_EQ(WSACleanup(), 0);
}

TEST_F(Winsock, ReadIsPostedAgainOnlyAfterRecv) {
  SOCKET served, client;
  Pair(&served, &client, FD_READ | FD_CLOSE);
  ASSERT_EQ(send(client, std::string(100, 'x').data(), 100, 0), 100);
  ASSERT_TRUE(WaitFor([&] { return Count(served, FD_READ) == 1; }));
  Settle();  // data sits unread: no storm, and the loop goes to sleep
  EXPECT_EQ(Count(served, FD_READ), 1);
  EXPECT_FALSE(LoopDescriptorReadable());

  char buffer[200];
  ASSERT_EQ(recv(served, buffer, 10, 0), 10);  // data is left: posted again
  ASSERT_TRUE(WaitFor([&] { return Count(served, FD_READ) == 2; }));
  ASSERT_EQ(recv(served, buffer, sizeof buffer, 0), 90);  // nothing left: no further notice
  Settle();
  EXPECT_EQ(Count(served, FD_READ), 2);
  EXPECT_EQ(recv(served, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST_F(Winsock, MoreInputBehindANoticeLeftUnansweredLetsTheLoopSleep) {
  SOCKET served, client;
  Pair(&served, &client, FD_READ | FD_CLOSE);
  ASSERT_EQ(send(client, std::string(100, 'x').data(), 100, 0), 100);
  ASSERT_TRUE(WaitFor([&] { return Count(served, FD_READ) == 1; }));
  char buffer[400];
  ASSERT_EQ(recv(served, buffer, 10, 0), 10);  // the rest is read ahead: FD_READ is posted again
  ASSERT_EQ(send(client, std::string(200, 'y').data(), 200, 0), 200);  // and the host has more
  Settle();  // the notice is never answered with a recv: the loop still goes to sleep
  EXPECT_EQ(Count(served, FD_READ), 2);
  EXPECT_FALSE(LoopDescriptorReadable());
  std::string rest;
  ASSERT_TRUE(WaitFor([&] {
    int n = recv(served, buffer, sizeof buffer, 0);
    if (n > 0) rest.append(buffer, n);
    return rest.size() >= 290;
  }));
  EXPECT_EQ(rest, std::string(90, 'x') + std::string(200, 'y'));
}

TEST_F(Winsock, AcceptIsPostedAgainOnlyAfterAccept) {
  u_short port;
  SOCKET listener = Listener(&port);
  Client(port);
  Client(port);
  ASSERT_TRUE(WaitFor([&] { return Count(listener, FD_ACCEPT) == 1; }));
  Settle();
  EXPECT_EQ(Count(listener, FD_ACCEPT), 1);  // two are waiting, one notice
  sockaddr_in peer{};
  int length = sizeof peer;
  SOCKET first = Track(accept(listener, reinterpret_cast<sockaddr*>(&peer), &length));
  ASSERT_NE(first, INVALID_SOCKET);
  EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  ASSERT_TRUE(WaitFor([&] { return Count(listener, FD_ACCEPT) == 2; }));
  Track(accept(listener, nullptr, nullptr));
  Settle();
  EXPECT_EQ(Count(listener, FD_ACCEPT), 2);
  EXPECT_EQ(accept(listener, nullptr, nullptr), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  int acceptConn = 0;
  int size = sizeof acceptConn;
  ASSERT_EQ(getsockopt(listener, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&acceptConn),
                       &size),
            0);
  EXPECT_EQ(acceptConn, 1);
  ASSERT_EQ(getsockopt(first, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&acceptConn),
                       &size),
            0);
  EXPECT_EQ(acceptConn, 0);
}

TEST_F(Winsock, WriteIsPostedAfterAcceptAndAfterAWouldBlockSendOnly) {
  SOCKET served, client;
  Pair(&served, &client);
  ASSERT_TRUE(WaitFor([&] { return Count(served, FD_WRITE) == 1; }));
  ASSERT_EQ(send(served, "hello", 5, 0), 5);
  Settle();
  EXPECT_EQ(Count(served, FD_WRITE), 1);  // a send that went out re-enables nothing

  std::string block(65536, 'b');
  long long sent = 5;
  for (;;) {  // the client reads nothing, so the buffers fill
    int n = send(served, block.data(), static_cast<int>(block.size()), 0);
    if (n == SOCKET_ERROR) break;
    sent += n;
  }
  ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  Settle();
  EXPECT_EQ(Count(served, FD_WRITE), 1);
  std::vector<char> sink(1 << 20);
  long long drained = 0;
  while (Count(served, FD_WRITE) < 2) {
    int n = recv(client, sink.data(), static_cast<int>(sink.size()), 0);
    ASSERT_GT(n, 0);
    drained += n;
    platform::RunMessageLoopFor(2);
  }
  EXPECT_LE(drained, sent);
}

TEST_F(Winsock, ConnectOutcomesComeThroughTheQueueOnce) {
  // A port that is bound but not listening refuses connections, and nobody else can take it.
  SOCKET closedPort = Stream();
  sockaddr_in any = Loopback(0);
  ASSERT_EQ(bind(closedPort, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  u_short listenPort;
  Listener(&listenPort, 0);
  struct Case {
    const char* name;
    u_short port;
    int error;
  };
  const Case cases[] = {
      {"refused", LocalPort(closedPort), WSAECONNREFUSED},
      {"accepted", listenPort, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_notices.clear();
    SOCKET s = Stream();
    ASSERT_EQ(WSAAsyncSelect(s, window_, kSelectMessage, FD_CONNECT | FD_WRITE | FD_CLOSE), 0);
    sockaddr_in target = Loopback(c.port);
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&target), sizeof target), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_TRUE(g_notices.empty());  // nothing runs inside connect
    ASSERT_TRUE(WaitFor([&] { return Count(s, FD_CONNECT) == 1; }));
    Settle();
    EXPECT_EQ(Count(s, FD_CONNECT), 1);
    EXPECT_EQ(Find(s, FD_CONNECT)->error, c.error);
    EXPECT_EQ(Count(s, FD_CLOSE), 0);
    EXPECT_EQ(Count(s, FD_WRITE), c.error ? 0 : 1);
    if (!c.error) {
      EXPECT_EQ(g_notices.front().event, FD_CONNECT);  // then FD_WRITE
    }
  }
}

TEST_F(Winsock, PeerCloseIsPostedOnceAfterItsDataIsRead) {
  struct Case {
    const char* name;
    int readSize;  // bytes per recv
  };
  const Case cases[] = {{"one recv takes it all", 64}, {"read in small pieces", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_notices.clear();
    SOCKET served, client;
    Pair(&served, &client, FD_READ | FD_CLOSE);
    ASSERT_EQ(send(client, "QUIT\r\n", 6, 0), 6);
    ASSERT_EQ(closesocket(client), 0);
    Forget(client);
    ASSERT_TRUE(WaitFor([&] { return Count(served, FD_READ) == 1; }));
    Settle();
    EXPECT_EQ(Count(served, FD_CLOSE), 0);  // the line is still unread
    u_long waiting = 0;
    ASSERT_EQ(ioctlsocket(served, FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 6u);
    std::string line;
    char buffer[64];
    while (line.size() < 6) {
      EXPECT_EQ(Count(served, FD_CLOSE), 0) << "before byte " << line.size();
      int n = recv(served, buffer, c.readSize, 0);
      ASSERT_GT(n, 0);
      line.append(buffer, n);
      int reads = static_cast<int>(line.size()) / c.readSize;
      ASSERT_TRUE(WaitFor(
          [&] { return Count(served, FD_CLOSE) == 1 || Count(served, FD_READ) > reads; }));
    }
    EXPECT_EQ(line, "QUIT\r\n");
    ASSERT_TRUE(WaitFor([&] { return Count(served, FD_CLOSE) == 1; }));
    EXPECT_EQ(Find(served, FD_CLOSE)->error, 0);
    EXPECT_EQ(recv(served, buffer, sizeof buffer, 0), 0);
    Settle();
    EXPECT_EQ(Count(served, FD_CLOSE), 1);
    EXPECT_EQ(Count(served, FD_READ), (6 + c.readSize - 1) / c.readSize);  // one per recv
    EXPECT_FALSE(LoopDescriptorReadable());
  }
}

TEST_F(Winsock, HardCloseResetsThePeer) {
  struct Case {
    const char* name;
    bool sendFirst;  // the server's send meets the reset before the loop looks
  };
  const Case cases[] = {{"the loop sees the reset", false}, {"a send meets it first", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_notices.clear();
    SOCKET served, client;
    Pair(&served, &client, FD_READ | FD_WRITE | FD_CLOSE);
    ASSERT_TRUE(WaitFor([&] { return Count(served, FD_WRITE) == 1; }));
    ResetByPeer(client, served);
    if (c.sendFirst) {
      EXPECT_EQ(send(served, "x", 1, 0), SOCKET_ERROR);  // no SIGPIPE either
      EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    }
    ASSERT_TRUE(WaitFor([&] { return Count(served, FD_CLOSE) == 1; }));
    EXPECT_EQ(Find(served, FD_CLOSE)->error, WSAECONNRESET);
    char buffer[16];
    EXPECT_EQ(recv(served, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    EXPECT_EQ(send(served, "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    Settle();
    EXPECT_EQ(Count(served, FD_CLOSE), 1);
    EXPECT_FALSE(LoopDescriptorReadable());
  }
}

TEST_F(Winsock, GracefulCloseWithUnreadInputStillDeliversEverything) {
  SOCKET served, client;
  Pair(&served, &client, 0);  // blocking on both sides
  ASSERT_EQ(send(client, "NOOP\r\nNOOP\r\n", 12, 0), 12);  // the server never reads these
  std::string payload(256 * 1024, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  platform::RunMessageLoopFor(20);  // the input has arrived
  u_long blocking = 0;
  ASSERT_EQ(ioctlsocket(served, FIONBIO, &blocking), 0);
  std::thread closer([&] {
    EXPECT_EQ(send(served, payload.data(), static_cast<int>(payload.size()), 0),
              static_cast<int>(payload.size()));
    linger gentle{1, 30};  // a lingering close must not block either
    setsockopt(served, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&gentle), sizeof gentle);
    EXPECT_EQ(shutdown(served, SD_BOTH), 0);
    EXPECT_EQ(closesocket(served), 0);
  });
  std::string received;
  std::vector<char> buffer(65536);
  int n;
  while ((n = recv(client, buffer.data(), static_cast<int>(buffer.size()), 0)) > 0)
    received.append(buffer.data(), n);
  closer.join();
  Forget(served);
  EXPECT_EQ(n, 0) << "error " << WSAGetLastError();  // an orderly end, not a reset
  EXPECT_TRUE(received == payload) << received.size() << " bytes";
}

TEST_F(Winsock, LingeringCloseReturnsAtOnce) {
  SOCKET served, client;
  Pair(&served, &client);
  std::string block(65536, 'l');
  while (send(served, block.data(), static_cast<int>(block.size()), 0) != SOCKET_ERROR) {
  }
  linger gentle{1, 30};
  ASSERT_EQ(setsockopt(served, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&gentle),
                       sizeof gentle),
            0);
  linger readBack{};
  int size = sizeof readBack;
  ASSERT_EQ(getsockopt(served, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&readBack), &size),
            0);
  EXPECT_EQ(readBack.l_onoff, 1);
  EXPECT_EQ(readBack.l_linger, 30);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(closesocket(served), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  Forget(served);
  EXPECT_EQ(closesocket(served), SOCKET_ERROR);  // never a second close of the descriptor
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(Winsock, SocketHandlesAreNeverReused) {
  std::vector<SOCKET> seen;
  for (int i = 0; i < 50; ++i) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    for (SOCKET old : seen) ASSERT_NE(old, s);
    seen.push_back(s);
    closesocket(s);
  }
}

TEST_F(Winsock, ListenQueueIsTheHostsDeepestWhateverTheBacklog) {
  // A backlog is a hint the provider fits to its own queue: a burst of clients must not be
  // dropped by a queue of 5 while the loop is busy.
  int deepest = test_support::HostDeepestListenQueue();
  ASSERT_GT(deepest, 5);
  for (int backlog : {0, 1, 5, SOMAXCONN, 100000}) {
    SOCKET s = Stream();
    sockaddr_in address = Loopback(0);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(s, backlog), 0);
    EXPECT_EQ(test_support::HostListenQueue(WinsockHostDescriptor(s)), deepest) << backlog;
  }
}

TEST_F(Winsock, ListenerRebindsOverTimeWaitButNotOverALiveListener) {
  u_short port;
  SOCKET listener = Listener(&port, 0);
  SOCKET client = Client(port);
  SOCKET served = accept(listener, nullptr, nullptr);
  ASSERT_NE(served, INVALID_SOCKET);
  // The server side closes first, so its end of the connection stays in TIME_WAIT.
  ASSERT_EQ(closesocket(served), 0);
  char byte;
  EXPECT_EQ(recv(client, &byte, 1, 0), 0);
  ASSERT_EQ(closesocket(client), 0);
  Forget(client);
  platform::RunMessageLoopFor(20);  // the last FIN reaches the server side

  struct Case {
    const char* name;
    bool reuseOption;
    int error;  // of the bind, 0 = bound
  };
  const Case whileListening[] = {
      {"a live listener holds its port", false, WSAEADDRINUSE},
      {"even against SO_REUSEADDR", true, WSAEADDRINUSE},
  };
  for (const Case& c : whileListening) {
    SCOPED_TRACE(c.name);
    SOCKET second = Stream();
    if (c.reuseOption) {
      int on = 1;
      setsockopt(second, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&on), sizeof on);
    }
    sockaddr_in address = Loopback(port);
    EXPECT_EQ(bind(second, reinterpret_cast<sockaddr*>(&address), sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), c.error);
  }

  ASSERT_EQ(closesocket(listener), 0);
  Forget(listener);
  SOCKET again = Stream();
  sockaddr_in address = Loopback(port);
  EXPECT_EQ(bind(again, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
      << WSAGetLastError();
  EXPECT_EQ(listen(again, 5), 0);
}

TEST_F(Winsock, OneQueueKeepsPostsSocketEventsAndTicksInOrder) {
  SOCKET served, client;
  Pair(&served, &client, FD_READ);
  platform::SetManualClock(true);
  UINT_PTR timer = SetTimer(nullptr, 0, 1000, TickRecorder);
  PostMessage(window_, kPostedMessage, 1, 0);
  ASSERT_EQ(send(client, "data", 4, 0), 4);
  pollfd ready{WinsockHostDescriptor(served), POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, kWait), 1);
  platform::AdvanceClock(1000);
  PostMessage(window_, kPostedMessage, 2, 0);
  platform::DispatchPendingMessages();
  KillTimer(nullptr, timer);
  platform::SetManualClock(false);
  ASSERT_EQ(g_notices.size(), 4u);
  EXPECT_EQ(g_notices[0], (Notice{kPostedMessage, 1, 0, 0}));
  EXPECT_EQ(g_notices[1], (Notice{kSelectMessage, served, FD_READ, 0}));
  EXPECT_EQ(g_notices[2].message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(g_notices[3], (Notice{kPostedMessage, 2, 0, 0}));
}

TEST_F(Winsock, NoticesForADestroyedWindowAreDropped) {
  HWND doomed = CreateProcWindow(Recorder, 0);
  SOCKET served, client;
  Pair(&served, &client, 0);
  ASSERT_EQ(WSAAsyncSelect(served, doomed, kSelectMessage, FD_READ | FD_WRITE), 0);
  send(client, "x", 1, 0);
  pollfd ready{WinsockHostDescriptor(served), POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, kWait), 1);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, doomed, 0, 0, PM_NOREMOVE));  // queued
  DestroyWindow(doomed);
  Settle();
  EXPECT_TRUE(g_notices.empty());
}

TEST_F(Winsock, DatagramProbeNeverBlocks) {
  SOCKET probe = Track(socket(AF_INET, SOCK_DGRAM, 0));
  ASSERT_NE(probe, INVALID_SOCKET);
  ASSERT_EQ(WSAAsyncSelect(probe, window_, kSelectMessage, 0), 0);  // non-blocking, no notices
  sockaddr_in any{};
  any.sin_family = AF_INET;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  sockaddr_in outside{};
  outside.sin_family = AF_INET;
  outside.sin_port = htons(2345);
  outside.sin_addr.s_addr = inet_addr("234.123.234.123");
  connect(probe, reinterpret_cast<sockaddr*>(&outside), sizeof outside);  // may be unreachable
  char buffer[9];
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(recv(probe, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  sockaddr_in local{};
  int length = sizeof local;
  EXPECT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length), 0);
  EXPECT_EQ(local.sin_family, AF_INET);
}

TEST_F(Winsock, StreamBytesArriveIntactWhateverTheReadSizes) {
  SOCKET served, client;
  Pair(&served, &client, FD_READ | FD_CLOSE);
  std::string payload(1 << 20, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 131) >> 3);
  std::thread writer([&] {
    // The first half in steps that say more follows, as a transfer sends its chunks.
    const int half = static_cast<int>(payload.size() / 2);
    for (int at = 0; at < half; at += 4096)
      EXPECT_EQ(send(client, payload.data() + at, 4096, MSG_PARTIAL), 4096);
    EXPECT_EQ(send(client, payload.data() + half, half, 0), half);
    closesocket(client);
  });
  const int sizes[] = {1, 7, 4096, 100000, 3};
  std::string received;
  bool closed = false;
  size_t turn = 0;
  ASSERT_TRUE(WaitFor([&] {
    if (Count(served, FD_CLOSE)) closed = true;
    std::vector<char> buffer(100000);
    int size = sizes[turn++ % 5];
    char peeked;
    int p = recv(served, &peeked, 1, MSG_PEEK);
    // The writer runs on: bytes may arrive between a peek that found none and the recv.
    bool nothingYet = p == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK;
    int n = recv(served, buffer.data(), size, 0);
    if (n > 0) {
      EXPECT_TRUE(p == 1 || nothingYet) << "peek gave " << p << " at " << received.size();
      if (p == 1) {
        EXPECT_EQ(peeked, buffer[0]) << "at " << received.size();
      }
      received.append(buffer.data(), n);
    }
    return closed && n == 0;
  }));
  writer.join();
  Forget(client);
  EXPECT_EQ(received.size(), payload.size());
  EXPECT_TRUE(received == payload);
}

// Raw sends as a transfer makes them: 4096-byte steps, each but the last of a send saying more
// follows. Those steps cost no host call; the last one hands the host all of them at once.
TEST_F(Winsock, StagedStepsReachThePeerInOrderOnceTheLastStepIsSent) {
  struct Case {
    const char* name;
    int hostBuffer;   // 0: the host's own sizes
    int readPerPass;  // bytes the peer reads between loop passes while the sender waits
  };
  const Case cases[] = {
      {"a peer that keeps up", 0, 1 << 20},
      {"a slow peer behind small host buffers", 4096, 1500},
  };
  // Some sends fit the staging room, some overflow it; the steps of one send then reach the host
  // in more than one call.
  const int sendSizes[] = {16384, 1, 4097, 100000, 65536 + 4096, 12288, 70001};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_notices.clear();
    SOCKET served, client;
    Pair(&served, &client, FD_READ | FD_WRITE | FD_CLOSE, c.hostBuffer);
    ASSERT_TRUE(WaitFor([&] { return Count(served, FD_WRITE) == 1; }));
    std::vector<size_t> sendEnds;
    size_t total = 0;
    for (int round = 0; round < 3; ++round)
      for (int size : sendSizes) sendEnds.push_back(total += size);
    std::string payload(total, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 251) >> 5);
    std::string received;
    char slice[65536];
    auto readSlowly = [&] {
      ssize_t n = ::read(WinsockHostDescriptor(client), slice,
                         std::min<size_t>(sizeof slice, c.readPerPass));
      if (n > 0) received.append(slice, n);
    };
    size_t accepted = 0;  // what send has taken
    int waits = 0;
    for (size_t end : sendEnds) {
      while (accepted < end) {
        int step = static_cast<int>(std::min<size_t>(4096, end - accepted));
        int n = send(served, payload.data() + accepted, step,
                     end - accepted > static_cast<size_t>(step) ? MSG_PARTIAL : 0);
        if (n > 0) {
          ASSERT_LE(n, step);
          accepted += n;
          continue;
        }
        ASSERT_EQ(n, SOCKET_ERROR);
        ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK) << "at " << accepted;
        ++waits;
        int writes = Count(served, FD_WRITE);
        ASSERT_TRUE(PumpUntil(readSlowly, [&] { return Count(served, FD_WRITE) > writes; }))
            << "at " << accepted;
        // FD_WRITE says the host has room: so it holds every byte taken before, staged or not.
        ASSERT_TRUE(ReadHostUpTo(client, received, accepted)) << "at " << accepted;
      }
      // The send's last step is done: the peer gets all of it without another loop pass.
      ASSERT_TRUE(ReadHostUpTo(client, received, accepted)) << "send ending at " << end;
      ASSERT_EQ(received.size(), accepted);
      ASSERT_TRUE(received.compare(0, std::string::npos, payload, 0, accepted) == 0)
          << "send ending at " << end;
    }
    if (c.hostBuffer) {
      EXPECT_GT(waits, 0);  // the host was full at times
    }
    EXPECT_EQ(closesocket(served), 0);
    Forget(served);
    EXPECT_TRUE(ReadHostUpTo(client, received, payload.size() + 1));  // then the orderly end
    EXPECT_TRUE(received == payload) << received.size() << " bytes of " << payload.size();
  }
}

TEST_F(Winsock, AFileChunkGoesFromTheFileAndWhatDoesNotFitIsReadAtOnce) {
  std::string contents(3 << 20, '\0');
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>((i * 131) >> 7);
  int file = test_support::UnnamedHostFile(contents);
  ASSERT_GE(file, 0);

  struct Case {
    const char* name;
    int hostBuffer;  // 0: the host's own sizes
    int64_t offset;
    int length;
    int most;
    bool hostFull;  // nothing fits: the whole chunk is read into the caller's buffer
  };
  const Case cases[] = {
      {"the host takes the whole chunk", 0, 100, 16384, 16384, false},
      {"a chunk never sent from the file", 0, 5, 16384, 0, true},
      {"a full host takes part, then none", 4096, 0, 1 << 20, 1 << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SOCKET served, client;
    Pair(&served, &client, FD_READ | FD_WRITE | FD_CLOSE, c.hostBuffer);
    std::vector<char> rest(static_cast<size_t>(c.length), 'x');
    int chunk = -1;
    int sent = SendFileChunk(served, file, c.offset, c.length, c.most, rest.data(), &chunk);
    ASSERT_GE(sent, 0);
    EXPECT_EQ(chunk, c.length);
    int writes = Count(served, FD_WRITE);
    if (c.hostBuffer) {
      // The host is full now: another chunk takes nothing, and FD_WRITE comes once it has room.
      std::vector<char> more(4096);
      EXPECT_EQ(SendFileChunk(served, file, 0, 4096, 4096, more.data(), &chunk), 0);
    }
    int expectedMost = c.hostFull ? 0 : c.hostBuffer ? c.length - 1 : c.length;
    int expectedLeast = c.hostBuffer || c.hostFull ? 0 : c.length;
    EXPECT_LE(sent, expectedMost);
    EXPECT_GE(sent, expectedLeast);
    // The rest holds the file's bytes after those sent, so the peer gets the chunk whole.
    EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + (c.length - sent),
                           contents.begin() + c.offset + sent));
    std::string received;
    ASSERT_TRUE(ReadAsTheLoopRuns(client, received, sent));
    EXPECT_TRUE(received.compare(0, std::string::npos, contents, c.offset, sent) == 0);
    if (c.hostBuffer) {
      EXPECT_TRUE(WaitFor([&] { return Count(served, FD_WRITE) > writes; }));
    }
  }

  // Where the file ends, so does the chunk; past its end the chunk is empty; a file that cannot
  // be read fails the chunk.
  SOCKET served, client;
  Pair(&served, &client);
  std::vector<char> rest(16384);
  int64_t end = static_cast<int64_t>(contents.size());
  for (int most : {16384, 0}) {
    SCOPED_TRACE(most);
    int chunk = -1;
    int sent = SendFileChunk(served, file, end - 1000, 16384, most, rest.data(), &chunk);
    EXPECT_EQ(chunk, 1000);
    EXPECT_EQ(sent, most ? 1000 : 0);
    EXPECT_EQ(SendFileChunk(served, file, end, 16384, most, rest.data(), &chunk), 0);
    EXPECT_EQ(chunk, 0);
  }
  std::string received;
  ASSERT_TRUE(ReadAsTheLoopRuns(client, received, 1000));
  EXPECT_TRUE(received == contents.substr(contents.size() - 1000));
  int chunk = -1;
  EXPECT_EQ(SendFileChunk(served, -1, 0, 16384, 16384, rest.data(), &chunk), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), ERROR_READ_FAULT);
  ::close(file);
}

TEST_F(Winsock, AFileChunkNeverOvertakesStagedSteps) {
  int file = test_support::UnnamedHostFile("FILE");
  ASSERT_GE(file, 0);
  SOCKET served, client;
  Pair(&served, &client);
  ASSERT_EQ(send(served, "staged ", 7, MSG_PARTIAL), 7);
  char rest[4];
  int chunk = 0;
  int sent = SendFileChunk(served, file, 0, 4, 4, rest, &chunk);
  ASSERT_GE(sent, 0);
  if (sent < 4) {
    ASSERT_EQ(send(served, rest, 4 - sent, 0), 4 - sent);
  }
  std::string received;
  ASSERT_TRUE(ReadAsTheLoopRuns(client, received, 11));
  EXPECT_EQ(received, "staged FILE");
  ::close(file);
}

// A peer that resets while a file's chunks wait to go, or before the next chunk: the bytes are
// lost to it, the socket says so, and the process gets no SIGPIPE, which the host's
// file-to-socket calls would raise.
TEST_F(Winsock, AFilesChunksToAPeerThatResetRaiseNoSignal) {
  std::string contents(1 << 20, 'f');
  int file = test_support::UnnamedHostFile(contents);
  ASSERT_GE(file, 0);
  struct Case {
    const char* name;
    bool takenBefore;  // a chunk waits in the socket's pipe when the reset comes
  } cases[] = {{"a chunk waiting when the reset comes", true},
               {"a chunk after the reset", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SOCKET served, client;
    Pair(&served, &client, FD_READ | FD_WRITE | FD_CLOSE);
    std::vector<char> rest(16384);
    int chunk = 0;
    // Taken into the pipe; the host sees the bytes only at the end of the loop's pass.
    if (c.takenBefore) {
      ASSERT_EQ(SendFileChunk(served, file, 0, 16384, 16384, rest.data(), &chunk), 16384);
    }
    ResetByPeer(client, served);
    char buffer[16];
    EXPECT_EQ(recv(served, buffer, sizeof buffer, 0), SOCKET_ERROR);  // the host's error taken
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    if (!c.takenBefore) {
      // Nothing is taken: the whole chunk is read for the send of it, which fails.
      EXPECT_EQ(SendFileChunk(served, file, 0, 16384, 16384, rest.data(), &chunk), 0);
      EXPECT_EQ(chunk, 16384);
    }
    // A waiting pipe goes to the host before the send's own bytes, and meets the reset.
    EXPECT_EQ(send(served, "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(closesocket(served), 0);
    Forget(served);
  }
  ::close(file);
}

// A peer that resets while a file's bytes wait on a sender for room: the sender's host call
// takes the reset's error from the socket before the loop hears of the hangup, and still the
// FD_CLOSE and the next call say the connection was reset, not ended in order.
TEST_F(Winsock, AResetMetOnTheWayReachesTheCloseNoticeAndTheNextCall) {
  std::string contents(2 << 20, 'r');
  int file = test_support::UnnamedHostFile(contents);
  ASSERT_GE(file, 0);
  SOCKET served, client;
  Pair(&served, &client, FD_READ | FD_WRITE | FD_CLOSE, 4096);
  ASSERT_TRUE(WaitFor([&] { return Count(served, FD_WRITE) == 1; }));
  Settle();
  SendChunksUntilFull(served, file);
  ResetByPeer(client, served);
  // The error is the socket's until a host call takes it: once the sender's has, the host
  // shows the hangup alone.
  int fd = WinsockHostDescriptor(served);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
  for (;;) {
    pollfd host{fd, 0, 0};
    ASSERT_EQ(::poll(&host, 1, 0), 1);
    if (!(host.revents & POLLERR)) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no sender met the reset";
  }
  ASSERT_TRUE(WaitFor([&] { return Count(served, FD_CLOSE) == 1; }));
  EXPECT_EQ(Find(served, FD_CLOSE)->error, WSAECONNRESET);
  char buffer[16];
  EXPECT_EQ(recv(served, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  ::close(file);
}

// A file's chunks count as sent once taken: whatever comes next, the peer gets every byte of
// them, in order, and then an orderly end.
TEST_F(Winsock, TakenFileChunksReachThePeerWholeWhateverComesNext) {
  std::string contents(4 << 20, '\0');
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>((i * 251) >> 9);
  int file = test_support::UnnamedHostFile(contents);
  ASSERT_GE(file, 0);
  enum class Next { LoopGoesQuiet, Close, ShutdownThenClose, PlainSend };
  struct Case {
    const char* name;
    Next next;
    int hostBuffer;  // the peer's receive buffer; 0: the host's own
    int64_t most;    // bytes of chunks sent at most
    int64_t start;   // the first chunk's offset
    // The rest of the last chunk, which the host took only in part, goes in steps, and what
    // comes next cuts them before the last one (an abort): the steps count as sent too.
    bool cutSteps;
  };
  const Case cases[] = {
      {"the loop goes quiet", Next::LoopGoesQuiet, 0, 3 * 16384, 0, false},
      {"a close while the peer is full", Next::Close, 4096, 2 << 20, 0, false},
      {"a shutdown and close while the peer is full", Next::ShutdownThenClose, 4096, 2 << 20, 0,
       false},
      {"a plain send while the peer is full", Next::PlainSend, 4096, 2 << 20, 0, false},
      {"chunks off the page boundaries, then a close", Next::Close, 4096, 3 << 20, 1000, false},
      {"a chunk's rest in steps cut by a close", Next::Close, 4096, 2 << 20, 0, true},
      {"a chunk's rest in steps cut by a shutdown", Next::ShutdownThenClose, 4096, 2 << 20, 0,
       true},
  };
  std::vector<char> rest(16384);
  // Chunks as a download sends them, until the host takes one only in part; the offset reached.
  auto sendChunks = [&](SOCKET served, int64_t start, int64_t most) {
    int64_t offset = start;
    while (offset < start + most) {
      int chunk = 0;
      int sent = SendFileChunk(served, file, offset, 16384, 16384, rest.data(), &chunk);
      EXPECT_EQ(chunk, 16384);
      offset += sent;
      if (sent < chunk) break;
    }
    return offset;
  };
  // Alone, and beside another download to a full peer, whose pipes are then on their way from
  // the start: each socket's bytes must keep their order whoever sends them.
  for (bool beside : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(beside ? "beside another download" : "alone");
    SOCKET otherServed = INVALID_SOCKET, otherClient = INVALID_SOCKET;
    int64_t otherEnd = 0;
    if (beside) {
      Pair(&otherServed, &otherClient, FD_READ | FD_WRITE | FD_CLOSE, 4096);
      otherEnd = sendChunks(otherServed, 0, 2 << 20);
    }
    SOCKET served, client;
    Pair(&served, &client, FD_READ | FD_WRITE | FD_CLOSE, c.hostBuffer);
    // The connection's FD_WRITE is taken, as a download's first step takes it: from here on
    // only the chunks' own rules move their bytes.
    ASSERT_TRUE(WaitFor([&] { return Count(served, FD_WRITE) == 1; }));
    Settle();
    int64_t offset = sendChunks(served, c.start, c.most);
    if (beside) {
      // The other ends with its bytes still on their way: its peer gets them all, the loop
      // running or not.
      ASSERT_EQ(closesocket(otherServed), 0);
      Forget(otherServed);
      std::string got;
      EXPECT_TRUE(ReadHostUpTo(otherClient, got, static_cast<size_t>(otherEnd) + 1));
      EXPECT_TRUE(got == contents.substr(0, static_cast<size_t>(otherEnd)))
          << got.size() << " bytes of " << otherEnd;
    }
    std::string expected =
        contents.substr(static_cast<size_t>(c.start), static_cast<size_t>(offset - c.start));
    if (c.cutSteps) {
      for (char mark : {'a', 'b', 'c'}) {
        std::string step(4096, mark);
        ASSERT_EQ(send(served, step.data(), 4096, MSG_PARTIAL), 4096);
        expected += step;
      }
    }
    std::string received;
    bool ended = false;
    int error = 0;
    switch (c.next) {
      case Next::LoopGoesQuiet:
        Settle();
        // Nothing runs any more: what was taken is with the host already.
        ASSERT_TRUE(ReadHostUpTo(client, received, expected.size()));
        EXPECT_TRUE(received == expected) << received.size() << " bytes";
        continue;
      case Next::PlainSend: {
        const std::string tail = "after the file";
        ASSERT_TRUE(PumpUntil([] {}, [&] {
          int n = send(served, tail.data(), static_cast<int>(tail.size()), 0);
          if (n == static_cast<int>(tail.size())) return true;
          EXPECT_EQ(n, SOCKET_ERROR);
          EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
          std::string some;
          ReadHostUpTo(client, some, 1);  // the peer takes a little at a time
          received += some;
          return false;
        }));
        expected += tail;
        ASSERT_TRUE(ReadAsTheLoopRuns(client, received, expected.size()));
        EXPECT_TRUE(received == expected) << received.size() << " bytes";
        continue;
      }
      case Next::ShutdownThenClose:
        ASSERT_EQ(shutdown(served, SD_BOTH), 0);
        [[fallthrough]];
      case Next::Close:
        ASSERT_EQ(closesocket(served), 0);
        Forget(served);
        // The host took the rest at the close: the peer gets it all even where the loop never
        // runs again (the program ends).
        EXPECT_TRUE(ReadHostUpTo(client, received, expected.size() + 1, &error));
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(received == expected) << received.size() << " bytes of " << expected.size();
        continue;
    }
    ReadAsTheLoopRuns(client, received, expected.size() + 1, &ended, &error);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(ended) << "an orderly end after " << received.size() << " bytes";
    EXPECT_TRUE(received == expected) << received.size() << " bytes of " << expected.size();
  }
  ::close(file);
}

// The program's last clean-up may close a socket after its end has stopped the senders: the
// bytes that were on their way still go before those the close hands on, or the peer is reset;
// it never gets an orderly end after a hole.
TEST_F(Winsock, ACloseAfterTheSendersStoppedNeverEndsInOrderAfterAHole) {
  // A process of its own, so that its senders start, and stop, there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string contents(4 << 20, '\0');
  std::mt19937 random(7);
  for (char& c : contents) c = static_cast<char>(random());
  int file = test_support::UnnamedHostFile(contents);
  ASSERT_GE(file, 0);
  auto peerGetsNoHole = [&] {
    SOCKET served, client;
    Pair(&served, &client, FD_READ | FD_WRITE | FD_CLOSE, 4096);
    int taken[2];
    if (::pipe(taken) != 0) std::_Exit(3);
    pid_t server = ::fork();
    if (server == 0) {
      // The server: chunks until the peer, which reads nothing yet, is full; then the end, and
      // a clean-up registered before the senders started, so it runs after they stopped.
      static SOCKET closedLast;
      closedLast = served;
      std::atexit([] { closesocket(closedLast); });
      int64_t offset = SendChunksUntilFull(served, file);
      if (::write(taken[1], &offset, sizeof offset) != sizeof offset) std::_Exit(3);
      std::exit(0);
    }
    ::close(taken[1]);
    closesocket(served);  // this process's hold on the connection only
    int64_t sent = -1;
    if (::read(taken[0], &sent, sizeof sent) != sizeof sent) std::_Exit(3);
    int status = 0;
    ::waitpid(server, &status, 0);
    std::string received;
    int error = 0;
    bool ended = ReadHostUpTo(client, received, contents.size(), &error);
    bool inOrder = contents.compare(0, received.size(), received) == 0;
    bool whole = ended && error == 0 && inOrder && received.size() == static_cast<size_t>(sent);
    bool reset = error == ECONNRESET && inOrder;
    if (!whole && !reset)
      std::fprintf(stderr, "%zu bytes of %lld, %s, then %s\n", received.size(),
                   static_cast<long long>(sent), inOrder ? "in order" : "with a hole",
                   error ? std::strerror(error) : ended ? "an orderly end" : "silence");
    std::_Exit(whole || reset ? 0 : 1);
  };
  EXPECT_EXIT(peerGetsNoHole(), ::testing::ExitedWithCode(0), "");
  ::close(file);
}

// Pages taken from a file and cut away under them before they went out: the host sends what
// they held, or the connection is reset; the peer never takes a short file for a whole one.
// A blocking socket's send waits while a file's bytes are still on their way, and goes once they
// have gone, though no loop runs meanwhile.
TEST_F(Winsock, ABlockingSendAfterAFilesChunksWaitsForThemWithoutTheLoop) {
  std::string contents(4 << 20, '\0');
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>((i * 197) >> 8);
  int file = test_support::UnnamedHostFile(contents);
  ASSERT_GE(file, 0);
  u_short port;
  SOCKET listener = Listener(&port, 0);
  SOCKET client = Stream();
  int small = 4096;
  ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&small),
                       sizeof small),
            0);
  sockaddr_in address = Loopback(port);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  SOCKET served = Track(accept(listener, nullptr, nullptr));
  ASSERT_NE(served, INVALID_SOCKET);
  ASSERT_EQ(setsockopt(served, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&small),
                       sizeof small),
            0);
  std::string received;
  std::thread reader([&] { ReadHostUpTo(client, received, contents.size() + 1); });
  // Chunks until the host and the pipes are full; each chunk's rest goes by a blocking send.
  std::vector<char> rest(16384);
  int64_t offset = 0;
  int waited = 0;
  while (offset + 16384 <= static_cast<int64_t>(contents.size()) && waited < 4) {
    int chunk = 0;
    int sent = SendFileChunk(served, file, offset, 16384, 16384, rest.data(), &chunk);
    ASSERT_EQ(chunk, 16384);
    if (sent < chunk) {
      ++waited;
      ASSERT_EQ(send(served, rest.data() + 0, chunk - sent, 0), chunk - sent);
    }
    offset += chunk;
  }
  EXPECT_EQ(waited, 4);
  ASSERT_EQ(closesocket(served), 0);
  Forget(served);
  reader.join();
  EXPECT_TRUE(received == contents.substr(0, static_cast<size_t>(offset)))
      << received.size() << " bytes of " << offset;
  ::close(file);
}

TEST_F(Winsock, AFileCutUnderItsTakenChunksNeverEndsShort) {
  std::string contents(1 << 20, 'c');
  int file = test_support::UnnamedHostFile(contents);
  ASSERT_GE(file, 0);
  SOCKET served, client;
  Pair(&served, &client, FD_READ | FD_WRITE | FD_CLOSE, 4096);
  std::vector<char> rest(16384);
  int64_t offset = 0;
  for (int i = 0; i < 8; ++i) {
    int chunk = 0;
    offset += SendFileChunk(served, file, offset, 16384, 16384, rest.data(), &chunk);
  }
  ASSERT_EQ(::ftruncate(file, 0), 0);
  ASSERT_EQ(closesocket(served), 0);
  Forget(served);
  std::string received;
  bool ended = false;
  int error = 0;
  ReadAsTheLoopRuns(client, received, contents.size(), &ended, &error);
  if (error == 0) {
    EXPECT_TRUE(ended);
    EXPECT_TRUE(received == contents.substr(0, static_cast<size_t>(offset)))
        << received.size() << " bytes of " << offset;
  } else {
    EXPECT_EQ(error, ECONNRESET);
  }
  ::close(file);
}

TEST_F(Winsock, StagedStepsAtACloseGoOutUnlessTheCloseIsHard) {
  enum class End { Close, Shutdown, HardClose };
  struct Case {
    const char* name;
    End end;
    bool delivered;
  };
  const Case cases[] = {
      {"a graceful close", End::Close, true},
      {"a shutdown of sending", End::Shutdown, true},
      {"a hard close", End::HardClose, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_notices.clear();
    SOCKET served, client;
    Pair(&served, &client);
    ASSERT_TRUE(WaitFor([&] { return Count(served, FD_WRITE) == 1; }));
    std::string head(5000, 'h');
    ASSERT_EQ(send(served, head.data(), static_cast<int>(head.size()), 0), 5000);
    std::string received;
    ASSERT_TRUE(ReadHostUpTo(client, received, head.size()));
    received.clear();
    std::string steps;  // a send abandoned after its first steps, as a close in mid-transfer
    for (char mark : {'a', 'b', 'c'}) {
      std::string step(4096, mark);
      ASSERT_EQ(send(served, step.data(), 4096, MSG_PARTIAL), 4096);
      steps += step;
    }
    if (c.end == End::HardClose) {
      linger hard{1, 0};
      ASSERT_EQ(setsockopt(served, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&hard),
                           sizeof hard),
                0);
    }
    if (c.end == End::Shutdown) {
      ASSERT_EQ(shutdown(served, SD_SEND), 0);
      EXPECT_EQ(send(served, "x", 1, MSG_PARTIAL), SOCKET_ERROR);
      EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
    } else {
      ASSERT_EQ(closesocket(served), 0);
      Forget(served);
    }
    int error = 0;
    bool ended = ReadHostUpTo(client, received, steps.size() + 1, &error);
    if (c.delivered) {
      EXPECT_TRUE(ended);
      EXPECT_EQ(error, 0);
      EXPECT_TRUE(received == steps) << received.size() << " bytes";
    } else {
      EXPECT_EQ(error, ECONNRESET);
      EXPECT_EQ(received.size(), 0u);
    }
  }
}

// A reply must not wait for the peer's delayed acknowledgement of the one before it, so a stream
// sends at once; a bulk transfer (MSG_PARTIAL steps) lets the host gather segments again, and a
// caller's own TCP_NODELAY is what the socket keeps and reports.
TEST_F(Winsock, StreamsSendAtOnceUntilABulkTransferOrTheCallersOwnChoice) {
  struct Case {
    const char* name;
    int callerSets;  // TCP_NODELAY set by the caller first; -1 for none
    bool partialSend;
    int hostAfter;
    int reported;
  };
  const Case cases[] = {
      {"a fresh connection", -1, false, 1, 0},
      {"after the first step of a bulk send", -1, true, 0, 0},
      {"the caller turned it on", 1, true, 1, 1},
      {"the caller turned it off", 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SOCKET served, client;
    Pair(&served, &client);
    EXPECT_EQ(test_support::HostNoDelay(WinsockHostDescriptor(client)), 1);
    if (c.callerSets >= 0) {
      int value = c.callerSets;
      ASSERT_EQ(setsockopt(served, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value),
                           sizeof value),
                0);
    }
    if (c.partialSend) {
      std::string step(4096, 's');
      ASSERT_EQ(send(served, step.data(), 4096, MSG_PARTIAL), 4096);
      ASSERT_EQ(send(served, step.data(), 4096, 0), 4096);
    }
    EXPECT_EQ(test_support::HostNoDelay(WinsockHostDescriptor(served)), c.hostAfter);
    int reported = -1;
    int length = sizeof reported;
    ASSERT_EQ(getsockopt(served, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&reported),
                         &length),
              0);
    EXPECT_EQ(reported, c.reported);
  }
}

TEST_F(Winsock, DatagramsKeepTheirBoundaries) {
  SOCKET sender = Track(socket(AF_INET, SOCK_DGRAM, 0));
  SOCKET receiver = Track(socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in local = Loopback(0);
  ASSERT_EQ(bind(sender, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  ASSERT_EQ(WSAAsyncSelect(receiver, window_, kSelectMessage, FD_READ), 0);
  sockaddr_in to = Loopback(LocalPort(receiver));
  ASSERT_EQ(sendto(sender, "hello", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 5);
  // "More follows" means nothing for datagrams: this one still goes at once.
  ASSERT_EQ(sendto(sender, "world!", 6, MSG_PARTIAL, reinterpret_cast<sockaddr*>(&to), sizeof to),
            6);
  ASSERT_TRUE(WaitFor([&] { return Count(receiver, FD_READ) == 1; }));
  char buffer[64];
  sockaddr_in from{};
  int fromLength = sizeof from;
  ASSERT_EQ(recvfrom(receiver, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                     &fromLength),
            5);
  EXPECT_EQ(ntohs(from.sin_port), LocalPort(sender));
  ASSERT_TRUE(WaitFor([&] { return Count(receiver, FD_READ) == 2; }));  // one is left
  EXPECT_EQ(recv(receiver, buffer, 3, 0), SOCKET_ERROR);  // longer than the buffer
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  Settle();
  EXPECT_EQ(Count(receiver, FD_READ), 2);
}

TEST(WinsockAddresses, InetAddrReadsWinsockForms) {
  struct Case {
    const char* text;
    unsigned long address;  // host order; INADDR_NONE for refused texts
  };
  const Case cases[] = {
      {"127.0.0.1", 0x7f000001},  {"10.1.2.3", 0x0a010203},     {"0x7f.0.0.1", 0x7f000001},
      {"0177.0.0.01", 0x7f000001}, {"10.258", 0x0a000102},      {"1.2.65535", 0x0102ffff},
      {"3232235777", 0xc0a80101}, {"1.2.3.256", INADDR_NONE},   {"1.2.3.4.5", INADDR_NONE},
      {"", INADDR_NONE},          {"abc", INADDR_NONE},         {"1.2.3.", INADDR_NONE},
      {"1..2.3", INADDR_NONE},    {"08.1.1.1", INADDR_NONE},    {"1.2.3.4 ", INADDR_NONE},
      {"no-such-host.invalid", INADDR_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned long address = inet_addr(c.text);
    EXPECT_EQ(c.address == INADDR_NONE ? address : ntohl(address), c.address);
  }
  in_addr a;
  a.s_addr = inet_addr("192.168.1.20");
  EXPECT_STREQ(inet_ntoa(a), "192.168.1.20");
  EXPECT_EQ(htons(0x1234), 0x3412);
  EXPECT_EQ(ntohs(htons(21)), 21);
  EXPECT_EQ(htonl(0x01020304), 0x04030201u);
  char name[256];
  EXPECT_EQ(gethostname(name, sizeof name), 0);
  EXPECT_GT(std::strlen(name), 0u);
  EXPECT_EQ(gethostname(name, 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST(WinsockAddresses, BlockingLookups) {
  hostent* h = gethostbyname("localhost");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->h_addrtype, AF_INET);
  EXPECT_EQ(h->h_length, 4);
  in_addr first;
  std::memcpy(&first, h->h_addr_list[0], 4);
  EXPECT_STREQ(inet_ntoa(first), "127.0.0.1");
  EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
  EXPECT_GE(WSAGetLastError(), WSAHOST_NOT_FOUND);
  EXPECT_LE(WSAGetLastError(), WSANO_DATA);
}

class WinsockLookup : public Winsock {
 protected:
  static constexpr char kUntouched = '\x5a';
  void SetUp() override {
    Winsock::SetUp();
    std::memset(buffer_, kUntouched, sizeof buffer_);
  }
  bool Untouched() const {
    for (char c : buffer_)
      if (c != kUntouched) return false;
    return true;
  }
  const Notice* Answer(HANDLE request) {
    for (const Notice& n : g_notices)
      if (n.message == kLookupMessage && n.wParam == reinterpret_cast<WPARAM>(request)) return &n;
    return nullptr;
  }
  alignas(8) char buffer_[MAXGETHOSTSTRUCT];
};

TEST_F(WinsockLookup, ByNameAnswersThroughTheQueue) {
  HANDLE request =
      WSAAsyncGetHostByName(window_, kLookupMessage, "localhost", buffer_, sizeof buffer_);
  ASSERT_NE(request, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Answer(request) != nullptr; }));
  const Notice* answer = Answer(request);
  EXPECT_EQ(answer->error, 0);
  auto* h = reinterpret_cast<hostent*>(buffer_);
  ASSERT_NE(h->h_addr_list[0], nullptr);
  in_addr first;
  std::memcpy(&first, h->h_addr_list[0], 4);
  EXPECT_STREQ(inet_ntoa(first), "127.0.0.1");
  EXPECT_GT(answer->event, 0);  // the length used
  EXPECT_LE(answer->event, static_cast<int>(sizeof buffer_));
  EXPECT_EQ(WSACancelAsyncRequest(request), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEALREADY);
}

TEST_F(WinsockLookup, ByAddressGivesTheName) {
  in_addr loopback;
  loopback.s_addr = inet_addr("127.0.0.1");
  HANDLE request = WSAAsyncGetHostByAddr(window_, kLookupMessage,
                                         reinterpret_cast<char*>(&loopback), 4, PF_INET, buffer_,
                                         sizeof buffer_);
  ASSERT_NE(request, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Answer(request) != nullptr; }));
  EXPECT_EQ(Answer(request)->error, 0);
  EXPECT_STREQ(reinterpret_cast<hostent*>(buffer_)->h_name, "localhost");
}

TEST_F(WinsockLookup, FailuresAnswerWithALookupErrorAndWriteNothing) {
  struct Case {
    const char* name;
    int bufferLength;
    int lowest, highest;  // acceptable errors
  };
  const Case cases[] = {
      {"no-such-host.invalid", MAXGETHOSTSTRUCT, WSAHOST_NOT_FOUND, WSANO_DATA},
      {"localhost", 8, WSAENOBUFS, WSAENOBUFS},  // the answer would not fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE request =
        WSAAsyncGetHostByName(window_, kLookupMessage, c.name, buffer_, c.bufferLength);
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Answer(request) != nullptr; }));
    EXPECT_GE(Answer(request)->error, c.lowest);
    EXPECT_LE(Answer(request)->error, c.highest);
    EXPECT_TRUE(Untouched());
  }
}

TEST_F(WinsockLookup, CancelledRequestNeverWritesNorAnswers) {
  HANDLE request =
      WSAAsyncGetHostByName(window_, kLookupMessage, "localhost", buffer_, sizeof buffer_);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(WSACancelAsyncRequest(request), 0);
  // A second request behind it shows when the workers are done.
  char other[MAXGETHOSTSTRUCT];
  HANDLE later = WSAAsyncGetHostByName(window_, kLookupMessage, "localhost", other, sizeof other);
  ASSERT_TRUE(WaitFor([&] { return Answer(later) != nullptr; }));
  platform::RunMessageLoopFor(50);
  EXPECT_EQ(Answer(request), nullptr);
  EXPECT_TRUE(Untouched());
}

TEST_F(WinsockLookup, AnswerThatArrivedButWasNotTakenIsStillCancellable) {
  HANDLE request =
      WSAAsyncGetHostByName(window_, kLookupMessage, "localhost", buffer_, sizeof buffer_);
  ASSERT_NE(request, nullptr);
  pollfd descriptor{platform::MessageLoopDescriptor(), POLLIN, 0};
  ASSERT_EQ(poll(&descriptor, 1, kWait), 1);  // the answer is queued
  EXPECT_EQ(WSACancelAsyncRequest(request), 0);
  Settle();
  EXPECT_EQ(Answer(request), nullptr);
  EXPECT_TRUE(Untouched());
}

}  // namespace
