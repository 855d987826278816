// Listen, accept, connect, resolve and close, on real loopback sockets.
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/message_loop.h"
#include "socket_fixture.h"
#include "support/loopback.h"

namespace {

using Connection = SocketFixture;

TEST_F(Connection, ListenChoosesAPortAndRefusesOneInUse) {
  RWinSocket first(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  // Port 0 lets the system choose a free port, which GetLocalPort then reports.
  ASSERT_EQ(first.Listen(0, 0), SE_OK);
  unsigned short port = first.GetLocalPort();
  EXPECT_NE(port, 0);
  EXPECT_EQ(first.Listen(0, 0), SE_BUSY);

  RWinSocket second(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  EXPECT_EQ(second.Listen(port, 0), SE_ADDR_IN_USE);
  // A refused Listen leaves the object unused; otherwise the next try would give SE_BUSY instead
  // of the address error.
  EXPECT_EQ(second.Listening, 0);
  EXPECT_EQ(second.Listen(port, 1), SE_ADDR_IN_USE) << "reuse does not take a live listener's port";
}

TEST_F(Connection, AcceptTakesThePendingConnection) {
  RWinSocket listener(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  ASSERT_EQ(listener.Listen(0, 0), SE_OK);
  RWinSocket early(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  // Accept does not wait. With no connection pending it returns at once, and the accepting object
  // stays without a handle.
  EXPECT_EQ(early.Accept(listener), SE_WOULD_BLOCK);
  EXPECT_EQ(early.Handle, INVALID_SOCKET);

  int peer = loopback::Connect(listener.GetLocalPort());
  ASSERT_TRUE(WaitFor({listener.Id, SE_ACCEPT, SE_OK}));
  RSockStateStr state;
  // The accept notice leaves AcceptPending set until an Accept has taken the connection.
  listener.GetState(state);
  EXPECT_EQ(state.AcceptPending, 1);
  RWinSocket server(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  ASSERT_EQ(server.Accept(listener), SE_OK);
  listener.GetState(state);
  EXPECT_EQ(state.AcceptPending, 0);
  EXPECT_EQ(server.Open, 1);
  EXPECT_STREQ(server.GetLocalAddress(), "127.0.0.1");
  EXPECT_STREQ(server.GetPeerAddress(), "127.0.0.1");
  EXPECT_NE(server.GetPeerPort(), 0);
  // An object that is already open is refused as busy, before it matters that the listener has
  // nothing more to give.
  EXPECT_EQ(server.Accept(listener), SE_BUSY);
  loopback::Close(peer);
}

TEST_F(Connection, ConnectsToADottedAddressAndByName) {
  RWinSocket listener(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  ASSERT_EQ(listener.Listen(0, 0), SE_OK);
  unsigned short port = listener.GetLocalPort();
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    RWinSocket client(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
    // SE_OK only says that the attempt has started. The loop has not run since, so the second
    // Connect meets the first one still under way.
    ASSERT_EQ(client.Connect(host, port, 0), SE_OK);
    EXPECT_EQ(client.Connect(host, port, 0), SE_BUSY);
    ASSERT_TRUE(WaitFor({client.Id, SE_CONNECT, SE_OK}));
    EXPECT_EQ(client.Open, 1);
    EXPECT_EQ(client.GetPeerPort(), port);
    // Looking up "localhost" is a step inside Connect and must not show; SE_RESOLVE notices belong
    // to an explicit Resolve.
    for (const Notice& n : NoticesOf(client.Id)) EXPECT_NE(n.kind, SE_RESOLVE);
    RWinSocket server(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
    // The listener may not have the connection yet, so Accept is tried again while the loop runs.
    // This also empties the listener's queue for the next host.
    ASSERT_TRUE(RunUntil([&] { return server.Accept(listener) == SE_OK; }));
  }
}

TEST_F(Connection, FailedConnectsAreReportedAsNotices) {
  const struct {
    const char* what;
    std::string host;
    int code;
  } cases[] = {
      {"refused port", "127.0.0.1", SE_REFUSED},
      {"name that does not resolve", "no-such-host.invalid", SE_HOST_NOT_FOUND},
  };
  unsigned short port = loopback::UnusedPort();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RWinSocket client(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
    ASSERT_EQ(client.Connect(c.host.c_str(), port, 0), SE_OK) << "the outcome comes later";
    ASSERT_TRUE(WaitFor({client.Id, SE_CONNECT, c.code}, 15000));
    EXPECT_EQ(client.Connecting, 0);
    EXPECT_EQ(client.Open, 0);
    EXPECT_EQ(client.ConnectCode, c.code);
    // Keeps the loop running a little longer, so that a surplus notice would be seen.
    Settle(20);
    EXPECT_EQ(NoticesOf(client.Id).size(), 1u) << "and never SE_RESOLVE";
  }
}

// Resolve works in both directions, address to name and name to address, and writes the answer
// over the question. The caller's buffer must therefore live until the lookup has ended.
TEST_F(Connection, ResolveTurnsAnAddressIntoAName) {
  RWinSocket s(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  char text[100] = "127.0.0.1";
  ASSERT_EQ(s.Resolve(text, sizeof text), SE_OK);
  char other[100] = "localhost";
  EXPECT_EQ(s.Resolve(other, sizeof other), SE_BUSY);
  ASSERT_TRUE(WaitFor({s.Id, SE_RESOLVE, SE_OK}, 10000));
  EXPECT_NE(std::string(text), "127.0.0.1");
  EXPECT_GT(std::strlen(text), 0u);

  char name[100] = "localhost";
  ASSERT_EQ(s.Resolve(name, sizeof name), SE_OK);
  // The first lookup has already brought an equal notice, so the end of this one is read from the
  // object's Resolving field.
  ASSERT_TRUE(RunUntil([&] { return s.Resolving == 0; }, 10000));
  EXPECT_STREQ(name, "127.0.0.1");
  char empty[4] = "";
  EXPECT_EQ(s.Resolve(empty, sizeof empty), SE_FAILED);
}

TEST_F(Connection, AResetFromThePeerWithoutAReceiveIsReportedAtOnce) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  // A send that cannot finish keeps Sending set.
  loopback::SetReceiveBuffer(pair.peer, 4096);
  // 8 MB are far more than a peer with a 4096-byte receive buffer takes without reading, so the
  // send stays unfinished.
  std::string data(8 << 20, 'd');
  ASSERT_EQ(s.SendRaw(data.data(), static_cast<int>(data.size()), nullptr), SE_OK);
  Settle(50);
  ASSERT_EQ(s.Sending, 1);
  // Posts the reset event by hand, as Winsock would report it. The open send must end first, with
  // the same code, and the close follows.
  PostMessage(s.Window, WM_SocketSelect, s.Handle, WSAMAKESELECTREPLY(FD_CLOSE, WSAECONNRESET));
  Settle(30);
  EXPECT_EQ(NoticesOf(s.Id),
            (std::vector<Notice>{{s.Id, SE_SEND, SE_RESET}, {s.Id, SE_CLOSE, SE_RESET}}));
  EXPECT_EQ(s.Open, 0);
}

TEST_F(Connection, ListenerIgnoresFdCloseAndUnknownEvents) {
  RWinSocket listener(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  ASSERT_EQ(listener.Listen(0, 0), SE_OK);
  PostMessage(listener.Window, WM_SocketSelect, 0, WSAMAKESELECTREPLY(FD_CLOSE, 0));
  PostMessage(listener.Window, WM_SocketSelect, 0, WSAMAKESELECTREPLY(FD_OOB, 0));
  Settle(30);
  EXPECT_TRUE(NoticesOf(listener.Id).empty());
  EXPECT_EQ(listener.Listening, 1);
}

TEST_F(Connection, MessagesForADestroyedObjectDoNothing) {
  HWND window;
  {
    // Keeps the layer running, so the calls below meet a live layer that has lost one object, not
    // one that has shut down.
    RWinSocket keeper(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
    auto* gone = new RWinSocket(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
    window = gone->Window;
    delete gone;
    EXPECT_EQ(RWinSocket::DispatchProc(window, WM_SocketSelect, 0,
                                       WSAMAKESELECTREPLY(FD_READ, 0)), 0);
    EXPECT_EQ(RWinSocket::DispatchProc(window, WM_SocketCloseRetry, 0, 0), 0);
  }
  EXPECT_TRUE(notices.empty());
}

TEST_F(Connection, CloseOnAnObjectThatIsNotOpen) {
  RWinSocket s(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  EXPECT_EQ(s.Close(), SE_NOT_CONNECTED);
}

// A closesocket that cannot finish for the first 15 seconds.
int closeCalls = 0;
// The error SlowClose reports. SetUp does not reset it, so a test has to set it before it calls
// Close.
int failWith = WSAEWOULDBLOCK;
bool lingeredAtClose = false;
// Tells the kind of close by the socket's SO_LINGER setting: lingering with time 0 is the hard
// close and really closes, while anything else fails with failWith. A positive linger time is
// noted as well, because the tests forbid it.
int SlowClose(SOCKET s) {
  ++closeCalls;
  linger current = {};
  int length = sizeof current;
  getsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&current), &length);
  if (current.l_onoff && current.l_linger > 0) lingeredAtClose = true;
  if (current.l_onoff && current.l_linger == 0) return winsock::closesocket(s);  // the hard close
  // Set last, after getsockopt, so that this is the error the caller finds.
  WSASetLastError(failWith);
  return SOCKET_ERROR;
}

struct CloseRetry : Connection {
  void SetUp() override {
    Connection::SetUp();
    closeCalls = 0;
    lingeredAtClose = false;
    RWinSocket::CloseSocketCall = SlowClose;
  }
  void TearDown() override {
    // CloseSocketCall is static, so the real function must be back before the base class cleans up
    // and the next test starts.
    RWinSocket::CloseSocketCall = winsock::closesocket;
    Connection::TearDown();
  }
};

TEST_F(CloseRetry, RetriesWithoutSpinningAndClosesHardAfter15Seconds) {
  failWith = WSAEWOULDBLOCK;
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  EXPECT_EQ(s.Close(), SE_BUSY);
  int afterFirst = closeCalls;
  Settle(300);
  // Each retry calls SlowClose once, so closeCalls shows whether the loop was kept busy.
  EXPECT_LE(closeCalls - afterFirst, 100) << "an idle loop waits instead of retrying in a spin";
  EXPECT_TRUE(NoticesOf(s.Id).empty());
  Tick(15);
  EXPECT_TRUE(NoticesOf(s.Id).empty()) << "15 seconds are allowed";
  EXPECT_NE(s.Handle, INVALID_SOCKET);
  // The limit has to be exceeded, not just reached: nothing happens at 15 ticks, and the 16th
  // brings the hard close.
  Tick(1);
  ASSERT_TRUE(WaitFor({s.Id, SE_CLOSE, SE_TIMEOUT}, 2000));
  EXPECT_EQ(s.Handle, INVALID_SOCKET);
  EXPECT_EQ(s.Open, 0);
  EXPECT_FALSE(lingeredAtClose);
  int calls = closeCalls;
  Settle(50);
  EXPECT_EQ(closeCalls, calls) << "nothing left to retry";
}

// Unlike would-block, this error gets one more try and no 15 seconds. Close still answers SE_BUSY,
// and the next failure ends in the hard close without a Tick.
TEST_F(CloseRetry, ASecondFailureClosesHardWithoutEverLingering) {
  failWith = WSAENOBUFS;
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  EXPECT_EQ(s.Close(), SE_BUSY);
  ASSERT_TRUE(WaitFor({s.Id, SE_CLOSE, SE_CLOSE_FAILED}, 2000));
  EXPECT_FALSE(lingeredAtClose) << "a lingering try would block the thread";
  EXPECT_EQ(s.Handle, INVALID_SOCKET);
}

}  // namespace
