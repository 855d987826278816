// The manager itself: the settings it reads and hands to the session engine, the listener's
// failures and retries, the session list with its removal and information questions, the sign
// lines, and the listener at the descriptor limit.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "net/ftp_socket.h"
#include "net/win_socket.h"
#include "platform/non_copyable.h"
#include "server/ini_keys.h"
#include "server/manager_fixture.h"
#include "session/ftp_session.h"
#include "session/links.h"

namespace managertest {
namespace {

struct SettingsCase {
  const char* name;
  std::string global;
  int users, anonymous, timeoutUser, timeoutAnonymous;
  const char* dirChange;  // null: none
  const char* linkFile;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SettingsTest : public ManagerTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsTest, GlobalSettingsReachTheSessionEngine) {
  const SettingsCase& c = GetParam();
  // Leftovers of an earlier manager must not survive a file without the keys.
  RFTPSComInterp::SetMaxUsers(77, 77);
  RFTPSComInterp::SetTimeouts(77, 77);
  Start(FixtureIni({.global = c.global}));
  EXPECT_EQ(frame_->Manager()->GetMaxNrUsers(), c.users);
  EXPECT_EQ(frame_->Manager()->GetMaxNrAnonymous(), c.anonymous);
  EXPECT_EQ(RFTPSComInterp::TimeoutUser, c.timeoutUser);
  EXPECT_EQ(RFTPSComInterp::TimeoutAnonymous, c.timeoutAnonymous);
  if (c.dirChange)
    EXPECT_STREQ(RFTPSComInterp::DirChangeMesFile, c.dirChange);
  else
    EXPECT_EQ(RFTPSComInterp::DirChangeMesFile, nullptr);
  if (c.linkFile)
    EXPECT_STREQ(RLinks::GetLinkFile(), c.linkFile);
  else
    EXPECT_TRUE(RLinks::GetLinkFile() == nullptr || RLinks::GetLinkFile()[0] == '\0');

  // The status bar hears the limits first, then the user counts.
  ASSERT_GE(frame_->Status.size(), 2u);
  EXPECT_EQ(frame_->Status[0].Code, STB_LIMITS);
  EXPECT_EQ(frame_->Status[0].Value1, c.users);
  EXPECT_EQ(frame_->Status[0].Value2, c.anonymous);
  EXPECT_EQ(frame_->Status[1].Code, STB_USERS);
}

INSTANTIATE_TEST_SUITE_P(
    Global, SettingsTest,
    ::testing::Values(
        SettingsCase{"Defaults", "", -1, -1, 600, 15, nullptr, nullptr},
        SettingsCase{"AllKeys",
                     "MaxNrUsers=5\r\nMaxNrAnonymous=3\r\nTimeoutUser=7\r\nTimeoutAnonymous=-1\r\n"
                     "DirChangeMesFile=.message\r\nLinkFile=links.txt\r\n",
                     5, 3, 7, -1, ".message", "links.txt"},
        // Text that does not read as a number keeps the default; a number stops at its end.
        SettingsCase{"UnreadableNumbers", "MaxNrUsers=many\r\nTimeoutUser= 42min\r\n", -1, -1, 42,
                     15, nullptr, nullptr},
        SettingsCase{"EmptyNamesAreNone", "DirChangeMesFile=\r\nLinkFile=\r\n", -1, -1, 600, 15,
                     nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerTest, ListensOnPortNrSpelledInLowerCase) {
  const unsigned short port = FreePort();
  ASSERT_NE(port, 0);
  Start("[global]\r\nportnr=" + std::to_string(port) + "\r\n");
  EXPECT_EQ(frame_->Manager()->GetPort(), port);
  EXPECT_EQ(frame_->Port(), port);
  const std::string online = "FTP Server on-line: IP-number " +
                             std::string(frame_->Manager()->GetLocalIP()) +
                             ", port number " + std::to_string(port);
  EXPECT_TRUE(frame_->HasLogLine(online, LK_SCREEN)) << frame_->LogText();
  EXPECT_STRNE(frame_->Manager()->GetLocalIP(), "????");
}

TEST_F(ManagerTest, PortNrKeepsItsLow16Bits) {
  const unsigned short port = FreePort();
  Start("[GLOBAL]\r\nPortNr=" + std::to_string(65536u * 3 + port) + "\r\n");
  EXPECT_EQ(frame_->Manager()->GetPort(), port);
}

// Listen attempts so far: each makes a new listener, which reports itself as the one socket
// object.
int ListenAttempts(const testsupport::FakeFrame& frame) {
  int attempts = 0;
  for (const RStatusStr& status : frame.Status)
    attempts += status.Code == STB_SOCKETS && status.Value1 == 1;
  return attempts;
}

TEST_F(ManagerTest, PortInUseForTheWholeRetryTimeGoesOffline) {
  PortBlocker blocker;
  ASSERT_NE(blocker.Port(), 0);
  CountBeeps();
  platform::SetManualClock(true);
  Start("[GLOBAL]\r\nPortNr=" + std::to_string(blocker.Port()) + "\r\n", true, false);
  // The manager is made at once; the loop runs its retries.
  ASSERT_NE(frame_->Manager(), nullptr);
  EXPECT_TRUE(frame_->Manager()->IsRetryingListen());
  EXPECT_EQ(frame_->Port(), 0);

  AdvanceSeconds(10);
  ASSERT_NE(frame_->Manager(), nullptr) << "the ten seconds are not over yet";
  EXPECT_TRUE(frame_->OfflineCodes.empty());
  EXPECT_FALSE(frame_->HasLogLine("SERVER IS NOT LISTENING"));
  EXPECT_EQ(beeps_, 0);
  AdvanceSeconds(1);
  EXPECT_EQ(frame_->Manager(), nullptr);
#ifdef TARVIX20
  EXPECT_GT(ListenAttempts(*frame_), 6);  // no waits between the attempts
#else
  // Attempts at 0, 2, ..., 10 seconds, each failure followed by a one-second wait and each
  // new attempt preceded by another.
  EXPECT_EQ(ListenAttempts(*frame_), 6);
#endif
  EXPECT_EQ(frame_->OfflineCodes, std::vector<WPARAM>{SE_ADDR_IN_USE});
  EXPECT_EQ(frame_->LogLinesWith("SERVER IS NOT LISTENING", LK_SCREEN),
            std::vector<std::string>{"SERVER IS NOT LISTENING: Port number " +
                                     std::to_string(blocker.Port()) + " is already in use!"})
      << frame_->LogText();
  EXPECT_EQ(beeps_, 1);
  EXPECT_TRUE(frame_->HasLogLine("FTP Server going off-line...", LK_SCREEN));
  EXPECT_FALSE(frame_->HasLogLine("FTP Server on-line"));
}

TEST_F(ManagerTest, PortFreedDuringTheRetriesComesOnLine) {
  auto blocker = std::make_unique<PortBlocker>();
  const unsigned short port = blocker->Port();
  ASSERT_NE(port, 0);
  CountBeeps();
  platform::SetManualClock(true);
  Start("[GLOBAL]\r\nPortNr=" + std::to_string(port) + "\r\n", true, false);
  AdvanceSeconds(3);
  ASSERT_NE(frame_->Manager(), nullptr);
  EXPECT_TRUE(frame_->Manager()->IsRetryingListen());
  blocker.reset();
  AdvanceSeconds(2);
  ASSERT_NE(frame_->Manager(), nullptr);
  EXPECT_TRUE(frame_->Manager()->IsOnline());
  EXPECT_EQ(frame_->Port(), port);
  EXPECT_TRUE(frame_->HasLogLine("FTP Server on-line: IP-number " +
                                     std::string(frame_->Manager()->GetLocalIP()) +
                                     ", port number " + std::to_string(port),
                                 LK_SCREEN))
      << frame_->LogText();
  // Nothing of the failure is told, and no retry comes after.
  AdvanceSeconds(10);
  EXPECT_TRUE(frame_->OfflineCodes.empty());
  EXPECT_FALSE(frame_->HasLogLine("SERVER IS NOT LISTENING"));
  EXPECT_EQ(beeps_, 0);
  EXPECT_TRUE(frame_->Manager()->IsOnline());
  ConnectGreeted();
}

struct RelistenCase {
  const char* name;
  int freedAtSecond;  // the blocker lets the port go before this second; 0: never
};

void PrintTo(const RelistenCase& c, std::ostream* os) { *os << c.name; }

class RelistenTest : public ManagerTest, public ::testing::WithParamInterface<RelistenCase> {};

// Another program that takes a port the moment a listener has closed it, before anything else
// can bind it: the socket trace tells of every socket call as it is made.
class PortTaker : private NonCopyable {
 public:
  PortTaker(uint32_t listenerId, unsigned short port)
      : closing_("Sock ID=" + std::to_string(listenerId) + " closesocket("), port_(port),
        window_(CreateProcWindow(&PortTaker::Procedure, LONG_PTR(this))) {
    RWinSocket::SetTraceTarget(1, window_, WM_USER + 1);
  }
  ~PortTaker() {
    RWinSocket::SetTraceTarget(0, nullptr, 0);
    DestroyWindow(window_);
  }

  std::unique_ptr<PortBlocker> Blocker;

 private:
  static LRESULT Procedure(HWND window, UINT, WPARAM, LPARAM lParam) {
    auto* taker = reinterpret_cast<PortTaker*>(GetWindowLongPtr(window, GWLP_USERDATA));
    const char* line = reinterpret_cast<const char*>(lParam);
    if (!taker->Blocker && line && std::string(line).starts_with(taker->closing_))
      taker->Blocker = std::make_unique<PortBlocker>(taker->port_);
    return 0;
  }

  std::string closing_;
  unsigned short port_;
  HWND window_;
};

// The listener is reported broken and another program takes the port before the new listener
// gets it: the retries leave the connected client served between them, and end on line once
// the port is free again, or off line with SE_FAILED when the ten seconds are over.
TEST_P(RelistenTest, BrokenListenerIsRetriedWhileSessionsAreServed) {
  const RelistenCase& c = GetParam();
  const unsigned short port = FreePort();
  ASSERT_NE(port, 0);
  IniOptions options;
  options.global = "PortNr=" + std::to_string(port) + "\r\n";
  std::string ini = FixtureIni(options);
  ini.erase(ini.find("PortNr=0\r\n"), 10);
  platform::SetManualClock(true);
  Start(ini);
  RawClient& client = ConnectGreeted();
  const uint32_t id = frame_->Manager()->GetListenerId();
  PortTaker taker(id, port);

  frame_->Manager()->SocketEvent(WPARAM(SE_ACCEPT << 8 | SE_FAILED), LPARAM(id));
  EXPECT_TRUE(frame_->HasLogLine(
      "PROBLEM: Listening socket trashed - Will attempt to get new one", LK_SYSTEM));
  ASSERT_TRUE(taker.Blocker);
  ASSERT_EQ(taker.Blocker->Port(), port);
  ASSERT_TRUE(frame_->Manager()->IsRetryingListen());
  RWinSocket::EnableTrace(0);

  int second = 0;
  while (frame_->Manager() && frame_->Manager()->IsRetryingListen() && second < 15) {
    EXPECT_EQ(client.Command("NOOP"), std::vector<std::string>{"200 Command OK"}) << second;
    if (++second == c.freedAtSecond) taker.Blocker.reset();
    AdvanceSeconds(1);
  }
  if (c.freedAtSecond) {
    ASSERT_NE(frame_->Manager(), nullptr);
#ifdef TARVIX20
    EXPECT_EQ(second, c.freedAtSecond);  // the next attempt comes at once
#else
    EXPECT_EQ(second, c.freedAtSecond + 1);  // attempts come at the odd seconds
#endif
    EXPECT_TRUE(frame_->Manager()->IsOnline());
    EXPECT_NE(frame_->Manager()->GetListenerId(), id);
    EXPECT_EQ(frame_->Port(), port);
    EXPECT_TRUE(frame_->OfflineCodes.empty());
    EXPECT_EQ(client.Command("NOOP"), std::vector<std::string>{"200 Command OK"});
    ConnectGreeted();
  } else {
    // Ten seconds of attempts; the first pass after them gives up.
#ifdef TARVIX20
    EXPECT_EQ(second, 11);
#else
    EXPECT_EQ(second, 12);  // the last attempt at 11 s, its wait, then the time is up
#endif
    EXPECT_EQ(frame_->Manager(), nullptr);
    EXPECT_EQ(frame_->OfflineCodes, std::vector<WPARAM>{SE_FAILED});
    EXPECT_TRUE(client.WaitClosed());
  }
}

INSTANTIATE_TEST_SUITE_P(Retries, RelistenTest,
                         ::testing::Values(RelistenCase{"PortStaysTaken", 0},
                                           RelistenCase{"PortFreedAgain", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerTest, OtherListenerNoticesAreIgnored) {
  Start();
  const uint32_t id = frame_->Manager()->GetListenerId();
  ASSERT_NE(id, 0u);
  frame_->Manager()->SocketEvent(WPARAM(SE_RECEIVE << 8 | SE_FAILED), LPARAM(id));
  EXPECT_EQ(frame_->Manager()->GetListenerId(), id);
  EXPECT_FALSE(frame_->HasLogLine("Listening socket trashed"));
  ConnectGreeted();
}

TEST_F(ManagerTest, NoticeOfAnUnknownSocketReachesEverySessionHarmlessly) {
  Start();
  RawClient& client = ConnectGreeted();
  frame_->Manager()->SocketEvent(WPARAM(SE_RECEIVE << 8 | SE_OK), LPARAM(0x7fffffff));
  EXPECT_EQ(client.Command("NOOP"), std::vector<std::string>{"200 Command OK"});
}

TEST_F(ManagerTest, SignLinesAreReReadInPlaceForConnectedClients) {
  Start();
  RawClient& client = ConnectGreeted();
  drive_->WriteIni(FixtureIni({.signOnOff = "SignOff1=See you\r\n"}));
  frame_->Manager()->LoadSignOnOff(drive_->IniPath().c_str());
  EXPECT_EQ(client.Command("QUIT"), std::vector<std::string>{"221 See you"});
}

// The session-information questions, sent to the frame as the user-tracking window sends them.
class SessionInfoTest : public ManagerTest {
 protected:
  template <class Record>
  void Ask(int code, Record& record) {
    SendMessage(frame_->Window(), WM_SessionInfo, WPARAM(code), LPARAM(&record));
  }

  std::vector<RSessionId> Ids(int capacity) {
    std::vector<RSessionId> ids(size_t(capacity) + 1, RSessionId(0xABCD));
    RSessionListStr list = {NativeInt(capacity), ids.data()};
    Ask(SIQ_IDS, list);
    ids.resize(size_t(list.Count));
    return ids;
  }
};

TEST_F(SessionInfoTest, CountsIdsAndSessionRecords) {
  Start();
  RawClient& first = ConnectGreeted();
  ConnectGreeted();
  Login(first, "bob", "secret");

  NativeInt count = -1;
  Ask(SIQ_COUNT, count);
  EXPECT_EQ(count, 2);
  const std::vector<RSessionId> all = Ids(10);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(Ids(1), std::vector<RSessionId>{all[0]});
  EXPECT_LT(all[0], all[1]);

  RSessionInfoStr info = {};
  info.Id = all[0];
  Ask(SIQ_SESSION, info);
  EXPECT_EQ(info.Found, 1);
  EXPECT_STREQ(info.User, "BOB");
  EXPECT_STREQ(info.PeerIP, "127.0.0.1");
  EXPECT_EQ(info.State, TS_IDLE);
  EXPECT_EQ(info.Position, 0);
  EXPECT_STREQ(info.File, "");
  ASSERT_NE(info.Session, nullptr);
  EXPECT_EQ(RSessionId(info.Session->SessionNo), all[0]);
  EXPECT_TRUE(info.Hour >= 0 && info.Hour < 24 && info.Minute >= 0 && info.Minute < 60);

  RSessionTimesStr times = {};
  times.Id = all[1];
  Ask(SIQ_TIMES, times);
  EXPECT_EQ(times.Found, 1);
  EXPECT_EQ(times.BytesPerSec, -1);  // no transfer running
  EXPECT_EQ(times.OnHours, 0);

  RSessionBytesStr bytes = {};
  bytes.Id = all[0];
  Ask(SIQ_BYTES, bytes);
  EXPECT_EQ(bytes.Found, 1);
  EXPECT_EQ(bytes.Sent, 0u);
  EXPECT_EQ(bytes.Received, 0u);

  RSessionNameStr name = {};
  std::strcpy(name.Name, "untouched");
  name.Id = all[0];
  Ask(SIQ_IPNAME, name);
  EXPECT_EQ(name.Found, 1);
  if (!name.Known) {
    EXPECT_STREQ(name.Name, "untouched");
  }
}

TEST_F(SessionInfoTest, UnknownIdsAndCodesLeaveTheRecords) {
  Start();
  ConnectGreeted();
  const std::vector<RSessionId> ids = Ids(10);
  ASSERT_EQ(ids.size(), 1u);

  RSessionInfoStr info;
  std::memset(&info, 0x5A, sizeof info);
  info.Id = RSessionId(ids[0] + 100);
  Ask(SIQ_SESSION, info);
  EXPECT_EQ(info.Found, 0);
  EXPECT_EQ(info.State, NativeInt(0x5A5A5A5A));
  EXPECT_EQ(info.User[0], 0x5A);

  RSessionTimesStr times;
  std::memset(&times, 0x5A, sizeof times);
  Ask(99, times);
  EXPECT_EQ(times.Found, NativeInt(0x5A5A5A5A));
}

TEST_F(SessionInfoTest, TrackingSwitch) {
  Start();
  SendMessage(frame_->Window(), WM_SessionInfo, SIQ_TRACKING, 1);
  EXPECT_EQ(RFTPSocket::Tracking, 1);
  SendMessage(frame_->Window(), WM_SessionInfo, SIQ_TRACKING, 0);
  EXPECT_EQ(RFTPSocket::Tracking, 0);
}

// While tracking, a session's notice makes the frame ask about that session in the middle of the
// manager's walk over the sessions; every session must still get its own events.
TEST_F(SessionInfoTest, WalkSurvivesQuestionsDuringTracking) {
  Start();
  frame_->AskOnTrackNotice = true;
  SendMessage(frame_->Window(), WM_SessionInfo, SIQ_TRACKING, 1);
  std::vector<RawClient*> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(&ConnectGreeted());
  bool answered = true;
  for (int round = 0; round < 3; ++round)
    for (RawClient* client : clients)
      answered = answered && client->Command("NOOP") == std::vector<std::string>{"200 Command OK"};
  SendMessage(frame_->Window(), WM_SessionInfo, SIQ_TRACKING, 0);
  EXPECT_TRUE(answered);
  EXPECT_GT(frame_->TrackQuestionsFound, 0);
}

// A removal request names the session by address and number: a stale address that now belongs
// to another session, or a second request, removes nothing.
TEST_F(SessionInfoTest, RemovalNeedsAddressAndNumber) {
  Start();
  RawClient& client = ConnectGreeted();
  const std::vector<RSessionId> ids = Ids(10);
  ASSERT_EQ(ids.size(), 1u);
  RSessionInfoStr info = {};
  info.Id = ids[0];
  Ask(SIQ_SESSION, info);
  ASSERT_NE(info.Session, nullptr);

  PostMessage(frame_->Window(), WM_RemoveSession, WPARAM(RSessionId(ids[0] + 1)),
              LPARAM(info.Session));
  EXPECT_EQ(client.Command("NOOP"), std::vector<std::string>{"200 Command OK"});
  EXPECT_EQ(frame_->Manager()->GetSessionCount(), 1);

  PostMessage(frame_->Window(), WM_RemoveSession, WPARAM(ids[0]), LPARAM(info.Session));
  PostMessage(frame_->Window(), WM_RemoveSession, WPARAM(ids[0]), LPARAM(info.Session));
  ASSERT_TRUE(WaitForSessions(0));
  EXPECT_TRUE(client.WaitClosed());
  EXPECT_EQ(frame_->Caption(), "Tarvix [0]");
  info.Found = 7;
  Ask(SIQ_SESSION, info);
  EXPECT_EQ(info.Found, 0);
}

TEST_F(ManagerTest, CaptionFollowsTheSessionCount) {
  Start();
  EXPECT_EQ(frame_->Caption(), "Tarvix [0]");
  RawClient& first = ConnectGreeted();
  EXPECT_EQ(frame_->Caption(), "Tarvix [1]");
  ConnectGreeted();
  EXPECT_EQ(frame_->Caption(), "Tarvix [2]");
  first.Command("QUIT");
  ASSERT_TRUE(WaitForSessions(1));
  EXPECT_EQ(frame_->Caption(), "Tarvix [1]");
  EXPECT_EQ(CaptionText(12), "Tarvix [12]");
}

TEST_F(ManagerTest, DeletingTheManagerClosesSessionsWithoutReply) {
  Start();
  RawClient& client = ConnectGreeted();
  frame_->StopServer();
  EXPECT_TRUE(client.WaitClosed());
  EXPECT_EQ(client.Pending(), "");
  EXPECT_TRUE(frame_->HasLogLine("Closing connection", LK_SECURITY));
  EXPECT_TRUE(frame_->HasLogLine("FTP Server going off-line...", LK_SCREEN));
  EXPECT_EQ(frame_->Caption(), "Tarvix [0]");
  EXPECT_EQ(RFTPSComInterp::NrSessions, 0);
}

TEST_F(ManagerTest, PendingExitRefusesNewClientsAndTheLastEndCloses) {
  Start();
  RFTPSComInterp::ExitPending = 1;
  RawClient& client = Connect();
  EXPECT_EQ(client.ReadLine(), "421-Sorry, server is going down - please try again later...");
  EXPECT_TRUE(client.WaitClosed());
  const bool ended = WaitForSessions(0);
  RFTPSComInterp::ExitPending = 0;
  ASSERT_TRUE(ended);
  platform::DispatchPendingMessages();
  EXPECT_EQ(frame_->CloseRequests, 1);
}

TEST_F(ManagerTest, StartRaisesTheSoftDescriptorLimit) {
  unsigned long soft, hard;
  GetDescriptorLimits(soft, hard);
  if (hard < 200) GTEST_SKIP() << "hard descriptor limit too low to lower the soft one";
  SetSoftDescriptorLimit(hard / 2);
  Start();
  GetDescriptorLimits(soft, hard);
  EXPECT_EQ(soft, hard);
}

// At the descriptor limit an accept fails; the connection must be taken off the queue (and
// closed), or the listener reports it again at once and the loop spins.
TEST_F(ManagerTest, AtTheDescriptorLimitTheListenerDropsAndDoesNotSpin) {
  Start();
  unsigned long soft, hard;
  GetDescriptorLimits(soft, hard);
  RawClient client("127.0.0.1", frame_->Port());
  ASSERT_TRUE(client.Connected());
  int spinning = 0;
  {
    // A low limit keeps the filling quick where the hard limit is huge.
    SetSoftDescriptorLimit(std::min<unsigned long>(soft, 1024));
    DescriptorFiller filler;
    ASSERT_GT(filler.Count(), 0u);
    EXPECT_TRUE(client.WaitClosed(3000));
    EXPECT_EQ(client.Pending(), "");
    for (int pass = 0; pass < 50; ++pass) spinning += platform::DispatchPendingMessages();
  }
  SetSoftDescriptorLimit(soft);
  EXPECT_LT(spinning, 20);
  EXPECT_EQ(frame_->Manager()->GetSessionCount(), 0);
  // With descriptors free again the server serves.
  ConnectGreeted();
}

}  // namespace
}  // namespace managertest
