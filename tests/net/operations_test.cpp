// Abort, look-up time-outs, datagram objects and the local address of a listener.
#include <cstring>
#include <string>

#include "socket_fixture.h"
#include "support/loopback.h"

namespace {

using Operations = SocketFixture;

TEST_F(Operations, AbortStopsEachRunningOperationWithItsNotice) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  loopback::SetReceiveBuffer(pair.peer, 4096);
  // With 8 MiB offered and a peer that holds back 4096 bytes and never reads, the send cannot
  // finish during the settle, so it is still running when Abort is called.
  std::string data(8 << 20, 'a');
  ASSERT_EQ(s.SendRaw(data.data(), static_cast<int>(data.size()), nullptr), SE_OK);
  ASSERT_EQ(s.InitLineReceive(512), SE_OK);
  Settle(30);
  EXPECT_EQ(s.Abort(ABORT_SEND), SE_OK);
  EXPECT_EQ(s.Sending, 0);
  EXPECT_EQ(s.Receiving, 1) << "only the send was asked for";
  EXPECT_EQ(s.Abort(ABORT_ALL), SE_OK);
  EXPECT_EQ(s.LineReceive, 0);
  Settle(30);
  // The whole list is compared, so order and number both count. ABORT_ALL comes after the send has
  // already stopped and must not report that send a second time.
  EXPECT_EQ(NoticesOf(s.Id), (std::vector<Notice>{{s.Id, SE_SEND, SE_ABORTED},
                                                  {s.Id, SE_RECEIVE, SE_ABORTED}}));
  EXPECT_EQ(s.SendCode, SE_ABORTED);
  EXPECT_EQ(s.ReceiveCode, SE_ABORTED);

  RWinSocket listener(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  ASSERT_EQ(listener.Listen(0, 0), SE_OK);
  listener.Abort(ABORT_LISTEN);
  EXPECT_EQ(listener.Listening, 0);
  EXPECT_TRUE(WaitFor({listener.Id, SE_ACCEPT, SE_ABORTED}));
}

TEST_F(Operations, AnAbortedLookUpNeverAnswers) {
  RWinSocket s(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  char text[64] = "localhost";
  ASSERT_EQ(s.Resolve(text, sizeof text), SE_OK);
  s.Abort(ABORT_RESOLVE);
  // A localhost look-up has ample time to finish in 200 ms, so a late answer would show up here as
  // a second notice or as changed text.
  Settle(200);
  EXPECT_EQ(NoticesOf(s.Id), (std::vector<Notice>{{s.Id, SE_RESOLVE, SE_ABORTED}}));
  EXPECT_STREQ(text, "localhost") << "a cancelled look-up writes nothing";
}

TEST_F(Operations, LookUpTimeOuts) {
  const struct {
    const char* what;
    bool connect;
    Notice expected;  // id filled in below
  } cases[] = {
      {"Resolve", false, {0, SE_RESOLVE, SE_TIMEOUT}},
      {"Connect by name", true, {0, SE_CONNECT, SE_HOST_NOT_FOUND}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The notice list is static and shared by both cases, so it starts empty for each.
    notices.clear();
    RWinSocket s(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
    // The fifth limit is the look-up's, here 3 seconds. The three CheckTimeouts calls below reach
    // it without running the loop in between.
    s.SetTimeouts({0, 0, 0, 0, 3});
    char text[64] = "localhost";
    if (c.connect)
      ASSERT_EQ(s.Connect(text, 21, 0), SE_OK);
    else
      ASSERT_EQ(s.Resolve(text, sizeof text), SE_OK);
    // The ticks come before the answer is handled.
    for (int i = 0; i < 3; ++i) s.CheckTimeouts();
    // The look-up's real answer may arrive now. It must add no notice and must not start the
    // connect that was waiting for the name.
    Settle(200);
    Notice expected = c.expected;
    expected.id = s.Id;
    EXPECT_EQ(NoticesOf(s.Id), std::vector<Notice>{expected});
    EXPECT_EQ(s.Resolving, 0);
    EXPECT_EQ(s.Connecting, 0);
  }
}

TEST_F(Operations, DatagramObjectsSendAndReceiveWholeDatagrams) {
  RWinSocket receiver(nullptr, owner, WM_SocketNotify, RWinSocket::Datagram);
  ASSERT_EQ(receiver.Listen(0, 0), SE_OK);
  EXPECT_EQ(receiver.Open, 1);
  unsigned short port = receiver.GetLocalPort();
  RWinSocket sender(nullptr, owner, WM_SocketNotify, RWinSocket::Datagram);
  // A datagram object takes only a numeric address: a name fails at once instead of starting a
  // look-up, and the object stays usable for the next Connect.
  EXPECT_EQ(sender.Connect("not-an-address", port, 0), SE_HOST_NOT_FOUND);
  ASSERT_EQ(sender.Connect("127.0.0.1", port, 0), SE_OK);

  char in[100] = {};
  // The receive ends with the first datagram although 8 bytes do not fill the 100. The buffer is
  // zeroed beforehand because no terminator is sent, and EXPECT_STREQ needs one.
  ASSERT_EQ(receiver.ReceiveRaw(in, sizeof in, nullptr, 0), SE_OK);
  char out[] = "datagram";
  ASSERT_EQ(sender.SendRaw(out, 8, nullptr), SE_OK);
  ASSERT_TRUE(WaitFor({receiver.Id, SE_RECEIVE, SE_OK}));
  EXPECT_TRUE(Seen({sender.Id, SE_SEND, SE_OK}));
  EXPECT_STREQ(in, "datagram");
  EXPECT_STREQ(receiver.GetPeerAddress(), "127.0.0.1");
  EXPECT_EQ(receiver.GetPeerPort(), sender.GetLocalPort());
}

TEST_F(Operations, AListenerFindsAUsableLocalAddress) {
  RWinSocket listener(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  ASSERT_EQ(listener.Listen(0, 0), SE_OK);
  std::string address = listener.GetLocalAddress();
  EXPECT_NE(address, "0.0.0.0");
  if (!address.empty()) {
    unsigned a, b, c, d;
    EXPECT_EQ(std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d), 4) << address;
  }
  EXPECT_LT(address.size(), 16u);
  EXPECT_EQ(listener.Listening, 1) << "the probe leaves the listener alone";
}

}  // namespace
