// The one-second timer: each operation's time-out, the listener check, and ticks while objects
// come and go.
#include <string>

#include "platform/message_loop.h"
#include "socket_fixture.h"
#include "support/loopback.h"

namespace {

using Timeouts = SocketFixture;

// Records what the layer tells the object.
struct Recording : RWinSocket {
  explicit Recording(HWND owner) : RWinSocket(nullptr, owner, WM_SocketNotify, Stream) {}
  int OnEvent(int what) override {
    events.push_back(what);
    return RWinSocket::OnEvent(what);
  }
  int Count(int what) const {
    int n = 0;
    for (int e : events) n += e == what;
    return n;
  }
  std::vector<int> events;
};

TEST_F(Timeouts, ReceiveTimesOutOnTheTickThatReachesTheLimit) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  s.SetTimeouts({0, 0, 0, 300, 0});
  ASSERT_EQ(s.InitLineReceive(512), SE_OK);
  Settle(20);
  Tick(150);
  // Data restarts the count.
  ASSERT_TRUE(loopback::SendAll(pair.peer, "NOOP\r\n"));
  ASSERT_TRUE(WaitFor({s.Id, SE_RECEIVE, SE_OK}));
  Tick(299);
  EXPECT_FALSE(Seen({s.Id, SE_RECEIVE, SE_TIMEOUT}));
  Tick(1);
  EXPECT_TRUE(Seen({s.Id, SE_RECEIVE, SE_TIMEOUT}));
  EXPECT_EQ(s.Receiving, 0);
  EXPECT_EQ(s.LineReceive, 0);
  EXPECT_EQ(s.ReceiveCode, SE_TIMEOUT);
  char line[16];
  EXPECT_EQ(s.GetLine(line, sizeof line), SE_FAILED) << "the line receiver is off";
}

TEST_F(Timeouts, SendCountsFromTheLastProgress) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  loopback::SetReceiveBuffer(pair.peer, 65536);
  int fixed = 65536;
  setsockopt(s.Handle, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&fixed), sizeof fixed);
  std::string data(16 << 20, 's');
  ASSERT_EQ(s.SendRaw(data.data(), static_cast<int>(data.size()), nullptr), SE_OK);
  Settle(50);
  // A peer that drains a little every 60 seconds keeps the send alive.
  std::string got;
  for (int minute = 0; minute < 5; ++minute) {
    Tick(60);
    size_t before = got.size();
    RunUntil([&] {
      loopback::ReadSome(pair.peer, got, 16384);
      return got.size() - before >= 200000;
    }, 5000);
    Settle(30);
  }
  EXPECT_FALSE(Seen({s.Id, SE_SEND, SE_TIMEOUT}));
  EXPECT_EQ(s.Sending, 1);
  // Then it stops reading.
  Tick(89);
  EXPECT_FALSE(Seen({s.Id, SE_SEND, SE_TIMEOUT}));
  Tick(1);
  EXPECT_TRUE(Seen({s.Id, SE_SEND, SE_TIMEOUT}));
  EXPECT_EQ(s.Sending, 0);
  EXPECT_EQ(s.SendCode, SE_TIMEOUT);
}

TEST_F(Timeouts, ASendHeldBackByTheHostLivesAsLongAsItsBytesMove) {
  // The host holds far more than the peer takes in a second; while its bytes still reach the
  // peer, neither the send nor the partner it keeps alive (a session's control connection)
  // times out. Once they stop, both do, after their own limits.
  AcceptedPair pair = Accepted();
  AcceptedPair control = Accepted();
  RWinSocket& s = *pair.server;
  RWinSocket& partner = *control.server;
  loopback::SetReceiveBuffer(pair.peer, 65536);
  partner.SetTimeouts({0, 0, 0, 5, 0});
  ASSERT_EQ(partner.InitLineReceive(512), SE_OK);
  s.KeepAlive = &partner;
  s.SetTimeouts({0, 0, 5, 0, 0});
  std::string data(32 << 20, 'k');
  ASSERT_EQ(s.SendRaw(data.data(), static_cast<int>(data.size()), nullptr), SE_OK);
  Settle(50);
  std::string got;
  for (int second = 0; second < 30; ++second) {
    size_t before = got.size();
    RunUntil([&] {
      loopback::ReadSome(pair.peer, got, 16384);
      return got.size() - before >= 131072;
    }, 5000);
    Tick(1);
  }
  EXPECT_FALSE(Seen({s.Id, SE_SEND, SE_TIMEOUT}));
  EXPECT_FALSE(Seen({partner.Id, SE_RECEIVE, SE_TIMEOUT}));
  EXPECT_EQ(s.Sending, 1);
  EXPECT_GT(got.size(), 30u * 131072);
  // The peer stops reading; the host takes what it still has room for, then the send waits.
  // The send may wait while the host still hands queued bytes on to the peer (late on a loaded
  // machine); those are progress, so the count starts once only the peer's window holds them.
  const int host = winsock::WinsockHostDescriptor(s.Handle);
  ASSERT_TRUE(RunUntil([&] { return s.SendWaiting == 1 && loopback::SendStalledOnWindow(host); },
                       30000));
  Tick(3);
  EXPECT_FALSE(Seen({s.Id, SE_SEND, SE_TIMEOUT}));
  EXPECT_FALSE(Seen({partner.Id, SE_RECEIVE, SE_TIMEOUT}));
  Tick(3);
  EXPECT_TRUE(Seen({s.Id, SE_SEND, SE_TIMEOUT}));
  EXPECT_TRUE(Seen({partner.Id, SE_RECEIVE, SE_TIMEOUT}));
}

TEST_F(Timeouts, LineSenderIsSwitchedOffByASendTimeout) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  s.SetTimeouts({0, 0, 3, 0, 0});
  ASSERT_EQ(s.InitLineSend(512), SE_OK);
  Settle(20);
  ASSERT_EQ(s.SendLine("220 Ready"), SE_OK);
  // The ticks come before the line's first step.
  for (int i = 0; i < 3; ++i) s.CheckTimeouts();
  Settle(20);
  EXPECT_TRUE(Seen({s.Id, SE_SEND, SE_TIMEOUT}));
  EXPECT_EQ(s.LineSend, 0);
  EXPECT_EQ(s.SendLine("x"), SE_FAILED);
}

TEST_F(Timeouts, ListenTimeOutStopsListening) {
  Recording listener(owner);
  listener.SetTimeouts({5, 0, 0, 0, 0});
  ASSERT_EQ(listener.Listen(0, 0), SE_OK);
  Tick(4);
  EXPECT_TRUE(NoticesOf(listener.Id).empty());
  Tick(1);
  EXPECT_EQ(NoticesOf(listener.Id), (std::vector<Notice>{{listener.Id, SE_ACCEPT, SE_TIMEOUT}}));
  EXPECT_EQ(listener.Listening, 0);
  EXPECT_EQ(listener.Count(SE_TICK), 4) << "no tick on the tick that timed out";
  EXPECT_EQ(listener.Count(SE_TIMEOUT), 1);
}

TEST_F(Timeouts, TheListenerCheckEvery180Seconds) {
  Recording healthy(owner);
  Recording broken(owner);
  ASSERT_EQ(healthy.Listen(0, 0), SE_OK);
  ASSERT_EQ(broken.Listen(0, 0), SE_OK);
  // A listener that no longer accepts: the check finds SO_ACCEPTCONN off.
  shutdown(broken.Handle, SD_BOTH);
  Tick(179);
  EXPECT_TRUE(notices.empty());
  Tick(1);
  EXPECT_EQ(notices, (std::vector<Notice>{{broken.Id, SE_ACCEPT, SE_FAILED}}));
  EXPECT_EQ(broken.Listening, 0);
  EXPECT_EQ(broken.ListenCode, SE_FAILED);
  EXPECT_EQ(broken.Count(SE_TICK), 179);
  EXPECT_EQ(healthy.Listening, 1);
  EXPECT_EQ(healthy.ListenCheck, 180);
  EXPECT_EQ(healthy.Count(SE_TICK), 180);
}

TEST_F(Timeouts, ConnectTimeOutIgnoresTheLateConnection) {
  RWinSocket listener(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  ASSERT_EQ(listener.Listen(0, 0), SE_OK);
  RWinSocket client(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  client.SetTimeouts({0, 3, 0, 0, 0});
  ASSERT_EQ(client.Connect("127.0.0.1", listener.GetLocalPort(), 0), SE_OK);
  // The ticks run before the connection's event is handled.
  for (int i = 0; i < 3; ++i) client.CheckTimeouts();
  Settle(50);
  EXPECT_EQ(NoticesOf(client.Id), (std::vector<Notice>{{client.Id, SE_CONNECT, SE_TIMEOUT}}));
  EXPECT_EQ(client.Open, 0);
}

TEST_F(Timeouts, ConnectByNameCountsFromTheConnect) {
  RWinSocket listener(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  ASSERT_EQ(listener.Listen(0, 0), SE_OK);
  RWinSocket client(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  client.SetTimeouts({0, 5, 0, 0, 0});
  client.Elapsed[ST_CONNECT] = 4;  // left over from an earlier attempt
  ASSERT_EQ(client.Connect("localhost", listener.GetLocalPort(), 0), SE_OK);
  // A tick while the name is still being looked up.
  RWinSocket::TimerTick();
  EXPECT_EQ(client.Elapsed[ST_CONNECT], 1);
  ASSERT_TRUE(WaitFor({client.Id, SE_CONNECT, SE_OK}, 10000));
  EXPECT_FALSE(Seen({client.Id, SE_CONNECT, SE_TIMEOUT}));
}

TEST_F(Timeouts, ResetIdleClearsEveryCount) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  s.SetTimeouts({0, 0, 0, 10, 0});
  ASSERT_EQ(s.InitLineReceive(512), SE_OK);
  Settle(20);
  Tick(9);
  EXPECT_EQ(s.IdleSeconds, 9);
  s.ResetIdle();
  EXPECT_EQ(s.IdleSeconds, 0);
  Tick(9);
  EXPECT_FALSE(Seen({s.Id, SE_RECEIVE, SE_TIMEOUT}));
  Tick(1);
  EXPECT_TRUE(Seen({s.Id, SE_RECEIVE, SE_TIMEOUT}));
}

// On its tick, removes another object.
struct Deleter : RWinSocket {
  explicit Deleter(HWND owner) : RWinSocket(nullptr, owner, WM_SocketNotify, Stream) {}
  int OnEvent(int what) override {
    if (what != SE_TICK) return 0;
    for (RWinSocket* victim : victims) delete victim;
    victims.clear();
    ++ticks;
    return 0;
  }
  std::vector<RWinSocket*> victims;
  int ticks = 0;
};

TEST_F(Timeouts, ATickSkipsObjectsDeletedDuringItAndTicksEveryOtherOnce) {
  auto* before = new Recording(owner);
  Recording middle(owner);
  Deleter deleter(owner);
  auto* after = new Recording(owner);
  deleter.victims = {before, after};
  RWinSocket::TimerTick();
  EXPECT_TRUE(deleter.victims.empty());
  EXPECT_EQ(middle.Count(SE_TICK), 1);
  EXPECT_EQ(deleter.ticks, 1);
  EXPECT_EQ(RWinSocket::ObjectCount, 2);
}

TEST_F(Timeouts, ANoticeForAWindowThatIsGoneIsDroppedWithoutPumping) {
  HWND gone = CreateProcWindow(DefWindowProc, 0);
  DestroyWindow(gone);
  RWinSocket s(nullptr, gone, WM_SocketNotify, RWinSocket::Stream);
  static int dispatched;
  dispatched = 0;
  HWND other = CreateProcWindow(
      [](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
        ++dispatched;
        return 0;
      },
      0);
  PostMessage(other, WM_USER + 50, 0, 0);
  s.NotifyOwner(SE_RECEIVE, SE_OK);
  EXPECT_EQ(dispatched, 0) << "nothing else ran inside the notice";
  Settle(20);
  EXPECT_EQ(dispatched, 1);
  DestroyWindow(other);
}

}  // namespace
