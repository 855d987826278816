// The FTP socket's reports to the status bar and its activity notices.
#include <climits>

#include "net/ftp_socket.h"
#include "platform/clock.h"
#include "socket_fixture.h"

namespace {

// Checks what the FTP socket adds to the plain one: status records and activity notices for its
// owner window. Creating and destroying an object reports the object count, send and receive
// events report the average of the rate ring, and a tick is passed on as a notice while Tracking
// is set. The fixture collects these in statuses and notices. Tracking is static, so TearDown
// clears it lest it reach into the next test.
struct FtpSocket : SocketFixture {
  void TearDown() override {
    RFTPSocket::Tracking = 0;
    SocketFixture::TearDown();
  }
  std::vector<int32_t> Reported(int code) const {
    std::vector<int32_t> values;
    for (const RStatusStr& s : statuses)
      if (s.Code == code) values.push_back(s.Value1);
    return values;
  }
};

TEST_F(FtpSocket, ReportsTheNumberOfSocketObjects) {
  RWinSocket probe(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  EXPECT_TRUE(statuses.empty()) << "the plain socket reports nothing";
  auto* first = new RFTPSocket(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  auto* second = new RFTPSocket(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  delete first;
  delete second;
  // The plain probe reports nothing itself but is counted, so the numbers start at 2 and end at 1.
  EXPECT_EQ(Reported(STB_SOCKETS), (std::vector<int32_t>{2, 3, 2, 1}));

  statuses.clear();
  // An owner window that no longer exists must neither disturb the object nor bring a report here.
  HWND gone = CreateProcWindow(DefWindowProc, 0);
  DestroyWindow(gone);
  { RFTPSocket orphan(nullptr, gone, WM_SocketNotify, RWinSocket::Stream); }
  EXPECT_TRUE(statuses.empty());
}

TEST_F(FtpSocket, ReportsTheRingAverageOncePerSecond) {
  RFTPSocket s(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  const struct {
    int ring[5];
    int32_t expected;
  } cases[] = {
      {{1000, 2000, 3000, 4000, 5000}, 3000},
      {{1, 1, 1, 1, 0}, 0},
      // The sum of five saturated slots must not wrap to a negative figure.
      {{INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX}, INT_MAX},
  };
  // The average is a whole number: 15000 / 5 gives 3000, while 4 / 5 gives 0.
  for (const auto& c : cases) {
    for (int i = 0; i < 5; ++i) RWinSocket::RateRing[i] = c.ring[i];
    statuses.clear();
    // Makes the next report due. SE_RECEIVE uses it up, so SE_SEND in the same second adds none.
    platform::AdvanceClock(1000);
    s.OnEvent(SE_RECEIVE);
    s.OnEvent(SE_SEND);
    EXPECT_EQ(Reported(STB_KBPS), (std::vector<int32_t>{c.expected}))
        << "two events within one second give one report";
  }
}

TEST_F(FtpSocket, ActivityNoticesOnlyWhileTracking) {
  RFTPSocket listener(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  ASSERT_EQ(listener.Listen(0, 0), SE_OK);
  Tick(3);
  EXPECT_TRUE(NoticesOf(listener.Id).empty());

  RFTPSocket::Tracking = 1;
  listener.OnEvent(SE_TICK);
  // Sent, not posted: it is there before the loop runs again.
  EXPECT_EQ(NoticesOf(listener.Id),
            (std::vector<Notice>{{listener.Id, SE_ACTIVITY, SE_TICK}}));
  notices.clear();
  Tick(2);
  EXPECT_EQ(NoticesOf(listener.Id),
            (std::vector<Notice>{{listener.Id, SE_ACTIVITY, SE_TICK},
                                 {listener.Id, SE_ACTIVITY, SE_TICK}}));
}

}  // namespace
