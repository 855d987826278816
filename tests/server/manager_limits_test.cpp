// The user limits and the idle time-outs, end to end through the manager. Time-outs run on the
// manual clock, stepped a second at a time.
#include "server/manager_fixture.h"

namespace managertest {
namespace {

// Turns users away at the session limits and lets silent connections run out, each time against a
// running manager. A table row holds the INI text for the global settings together with the
// outcome it must lead to, and the parameterised fixtures hand one row to a test. The tests start
// the server, connect raw clients and then follow the outcome from the reply on the wire to the
// closed connection, the session count and the frame's log. Idle tests switch to the manual clock
// before the server starts, so that waiting costs no real time.
struct LimitCase {
  const char* name;
  std::string global;
  int otherClients;  // connected (not logged in) before the refused one
  const char* user;
  const char* password;  // null: the refusal comes at USER
  std::vector<std::string> refusal;
  const char* logLine;  // after "(nnnnnn) "
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class LimitTest : public ManagerTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LimitTest, RefusedWithTwo421LinesAndClosed) {
  const LimitCase& c = GetParam();
  Start(FixtureIni({.global = c.global}));
  for (int i = 0; i < c.otherClients; ++i) ConnectGreeted();
  RawClient& client = ConnectGreeted();
  std::vector<std::string> reply = client.Command(std::string("USER ") + c.user);
  // Where there is a password, its reply replaces the one to USER, so the refusal is expected at
  // the last command sent.
  if (c.password) reply = client.Command(std::string("PASS ") + c.password);
  EXPECT_EQ(reply, c.refusal);
  EXPECT_TRUE(client.WaitClosed());
  // The refused session must be gone while the waiting ones stay: with one other client the count
  // settles at 1.
  ASSERT_TRUE(WaitForSessions(c.otherClients));
  EXPECT_TRUE(HasSessionLine(*frame_, "Too many", LK_SYSTEM, c.logLine)) << frame_->LogText();
}

INSTANTIATE_TEST_SUITE_P(
    Limits, LimitTest,
    ::testing::Values(
        // Every open session counts at PASS, logged in or not.
        LimitCase{"MaxNrUsersCountsWaitingSessions", "MaxNrUsers=1\r\n", 1, "bob", "secret",
                  {"421-Sorry, maximum number of simultaneous users reached (1)",
                   "421 Please try again later..."},
                  "Too many  users - disconnecting"},
        LimitCase{"MaxNrAnonymousZero", "MaxNrAnonymous=0\r\n", 0, "anonymous", nullptr,
                  {"421-Sorry, maximum number of anonymous users reached (0)",
                   "421 Please try again later..."},
                  "Too many anonymous users - disconnecting"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerTest, SessionLimitLeavesRoomOnceTheOtherSessionEnds) {
  Start(FixtureIni({.global = "MaxNrUsers=1\r\n"}));
  RawClient& first = ConnectGreeted();
  RawClient& second = ConnectGreeted();
  Login(second, "bob", "secret");
  EXPECT_TRUE(second.WaitClosed());
  // Without this wait the first client's PASS could still be counted against two sessions and be
  // refused.
  ASSERT_TRUE(WaitForSessions(1));
  EXPECT_EQ(Login(first, "bob", "secret"), std::vector<std::string>{"230 User BOB logged in"});
}

TEST_F(ManagerTest, AlwaysAllowLoginPassesTheSessionLimit) {
  // A limit of 0 would refuse any login, so only AlwaysAllowLogin can let this user in; the empty
  // password takes the typed x.
  Start(FixtureIni({.global = "MaxNrUsers=0\r\n",
                    .sections = "[USER=VIP]\r\nPassword=\r\nHomeDir=c:\\pub\r\n"
                                "AlwaysAllowLogin=Yes\r\n"}));
  RawClient& client = ConnectGreeted();
  EXPECT_EQ(Login(client, "vip", "x"), std::vector<std::string>{"230 User VIP logged in"});
}

struct TimeoutCase {
  const char* name;
  std::string global;
  const char* user;  // null: stays before login
  const char* password;
  int limitSeconds;  // -1: never times out
};

void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }

class IdleTimeoutTest : public ManagerTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(IdleTimeoutTest, ClosesAfterTheLimitOnly) {
  const TimeoutCase& c = GetParam();
  platform::SetManualClock(true);
  Start(FixtureIni({.global = c.global}));
  RawClient& client = ConnectGreeted();
  if (c.user) {
    std::vector<std::string> reply = Login(client, c.user, c.password);
    ASSERT_FALSE(reply.empty());
    // A failed login would leave the session on the 300 seconds that hold before login, and the
    // row would measure the wrong limit.
    ASSERT_EQ(reply.back().substr(0, 4), "230 ");
  }
  // The wait ends two seconds short of the limit, 118 for 120, and four more seconds then lead
  // across it to 122. Without a limit 700 seconds go by, well past the 300 set at the connection.
  const int quiet = c.limitSeconds < 0 ? 700 : c.limitSeconds - 2;
  AdvanceSeconds(quiet);
  EXPECT_EQ(client.Pending(), "");
  EXPECT_FALSE(client.Closed());
  if (c.limitSeconds < 0) {
    EXPECT_EQ(client.Command("NOOP"), std::vector<std::string>{"200 Command OK"});
    return;
  }
  AdvanceSeconds(4);
  EXPECT_EQ(client.ReadLine(), "421 Connection timed out - closing");
  EXPECT_TRUE(client.WaitClosed());
  ASSERT_TRUE(WaitForSessions(0));
  EXPECT_TRUE(HasSessionLine(*frame_, "timed out", LK_SECURITY, "Connection timed out"))
      << frame_->LogText();
}

// Where both keys are given, the one that must not apply is 9 minutes, so a mix-up would show as
// 540 seconds.
INSTANTIATE_TEST_SUITE_P(
    Timeouts, IdleTimeoutTest,
    ::testing::Values(
        TimeoutCase{"BeforeLogin300Seconds", "TimeoutUser=1\r\n", nullptr, nullptr, 300},
        TimeoutCase{"NamedUserMinutes", "TimeoutUser=2\r\nTimeoutAnonymous=9\r\n", "bob",
                    "secret", 120},
        TimeoutCase{"AnonymousMinutes", "TimeoutUser=9\r\nTimeoutAnonymous=1\r\n", "anonymous",
                    "joe@example.com", 60},
        // 0 keeps the 300 seconds set at the connection.
        TimeoutCase{"ZeroKeepsTheConnectionTimeout", "TimeoutUser=0\r\n", "bob", "secret", 300},
        TimeoutCase{"NegativeMeansNone", "TimeoutUser=-1\r\n", "bob", "secret", -1}),
    [](const auto& info) { return std::string(info.param.name); });

// 600 minutes are 36000 seconds, which the 16-bit build must not wrap into "none".
TEST_F(ManagerTest, DefaultNamedTimeoutIsTenHours) {
  platform::SetManualClock(true);
  Start();
  RawClient& client = ConnectGreeted();
  Login(client, "bob", "secret");
  // In signed 16 bits 36000 becomes -29536, and a negative time-out means none.
  AdvanceSeconds(36000 - 2);
  EXPECT_FALSE(client.Closed());
  AdvanceSeconds(4);
  EXPECT_EQ(client.ReadLine(), "421 Connection timed out - closing");
}

}  // namespace
}  // namespace managertest
