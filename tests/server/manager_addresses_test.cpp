// The accept path's IP check and the IP homes, end to end through the manager on loopback
// addresses: the client's address is chosen by binding it (127.0.0.5 and so on), the server's by
// the address connected to (127.0.0.2 is IP home 1).
#include "server/manager_fixture.h"

namespace managertest {
namespace {

// Drives a started manager over loopback with table rows that pair INI rules or credentials with
// the addresses at the two ends. The access tests vary the client's address and judge admission by
// the greeting, the session count, the caption and the log. The home tests vary the server address
// and judge which password is accepted and which directory PWD names. Start comes before each
// connection, since the rules and homes are in the INI it is given.
struct AccessCase {
  const char* name;
  std::string rules;  // IP-ACCESS lines
  const char* client;
  bool allowed;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AccessCase. Failure output then shows the row's name instead of the struct's bytes.
void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class AccessTest : public ManagerTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessTest, RefusedClientsGetNoReplyAndNoSession) {
  const AccessCase& c = GetParam();
  // The header is written even for an empty rules string, so that row runs with an IP-ACCESS
  // section that has no entries.
  Start(FixtureIni({.sections = "[IP-ACCESS]\r\n" + c.rules}));
  RawClient& client = Connect("127.0.0.1", c.client);
  if (c.allowed) {
    std::vector<std::string> greeting = client.ReadReply();
    // ReadReply gives an empty vector on a close or time-out, and back() on that would be
    // undefined, hence the fatal check.
    ASSERT_FALSE(greeting.empty());
    EXPECT_EQ(greeting.back().substr(0, 4), "220 ");
    EXPECT_EQ(frame_->Manager()->GetSessionCount(), 1);
    EXPECT_EQ(frame_->Caption(), "Tarvix [1]");
    return;
  }
  // Waiting for the close runs the message loop, so the manager has dealt with the connection
  // before the counts and the log are read.
  EXPECT_TRUE(client.WaitClosed());
  EXPECT_EQ(client.Pending(), "");
  EXPECT_EQ(frame_->Manager()->GetSessionCount(), 0);
  // The whole caption history is checked: a session that was counted briefly and then dropped
  // would leave "[1]" here although the final count is 0.
  for (const std::string& caption : frame_->Captions) EXPECT_EQ(caption, "Tarvix [0]");
  EXPECT_TRUE(frame_->HasLogLine(std::string("Connection denied to IP-number ") + c.client,
                                 LK_SECURITY))
      << frame_->LogText();
}

INSTANTIATE_TEST_SUITE_P(
    Rules, AccessTest,
    ::testing::Values(
        AccessCase{"NoRulesAllowsEveryone", "", "127.0.0.5", true},
        AccessCase{"BounceRefuses", "Bounce1=127.0.0.5\r\n", "127.0.0.5", false},
        AccessCase{"BounceOfAnotherAddress", "Bounce1=127.0.0.5\r\n", "127.0.0.6", true},
        AccessCase{"AllowListRefusesTheRest", "Allow1=127.0.0.1\r\n", "127.0.0.7", false},
        AccessCase{"AllowListAdmits", "Allow1=127.0.0.1\r\n", "127.0.0.1", true},
        AccessCase{"DenyFirst", "Allow1=127.0.0.*\r\nBounce1=127.0.0.5\r\n", "127.0.0.5", false},
        AccessCase{"AllowFirst", "DenyRulesFirst=No\r\nAllow1=127.0.0.*\r\nBounce1=127.0.0.5\r\n",
                   "127.0.0.5", true},
        AccessCase{"RangeAndPrefix", "Bounce1=127.0.0.3-9\r\nAllow1=127\r\n", "127.0.0.8", false},
        AccessCase{"StarRefusesAll", "Bounce1=*\r\n", "127.0.0.1", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerTest, AccessQuestionCarriesPeerAndLocalAddress) {
  Start();
  RawClient& client = Connect("127.0.0.2", "127.0.0.9");
  ASSERT_FALSE(client.ReadReply().empty());
  ASSERT_FALSE(frame_->Questions.empty());
  const RSecurityQueryStr& question = frame_->Questions.front();
  EXPECT_EQ(question.Type, SQ_IP_ACCESS);
  EXPECT_STREQ(question.Data, "127.0.0.9");
  EXPECT_STREQ(question.User, "");
  EXPECT_EQ(question.LocalIP, 0x7f000002u);
  EXPECT_EQ(question.Result, 1);
}

struct HomeCase {
  const char* name;
  const char* server;  // address connected to
  const char* user;
  const char* password;
  const char* reply;
  const char* home;  // expected in PWD's reply, or null
};

void PrintTo(const HomeCase& c, std::ostream* os) { *os << c.name; }

class IPHomeTest : public ManagerTest, public ::testing::WithParamInterface<HomeCase> {};

TEST_P(IPHomeTest, TheLocalAddressSelectsTheAccounts) {
  const HomeCase& c = GetParam();
  Start();
  RawClient& client = ConnectGreeted(c.server);
  EXPECT_EQ(Login(client, c.user, c.password), std::vector<std::string>{c.reply});
  // Rows with a refused login have a null home, as PWD would have no directory to report.
  if (c.home) {
    std::vector<std::string> pwd = client.Command("PWD");
    ASSERT_EQ(pwd.size(), 1u);
    EXPECT_NE(pwd[0].find(c.home), std::string::npos) << pwd[0];
  }
}

// The closing quote in the expected home matters: without it "home/bob" would also be found in
// "home/bob1", and the wrong account would pass.
INSTANTIATE_TEST_SUITE_P(
    Homes, IPHomeTest,
    ::testing::Values(
        HomeCase{"HomeSectionPassword", "127.0.0.2", "bob", "other", "230 User BOB logged in",
                 "home/bob1\""},
        HomeCase{"PlainPasswordNotOnTheHome", "127.0.0.2", "bob", "secret",
                 "530 Not logged in - password incorrect", nullptr},
        HomeCase{"PlainSectionElsewhere", "127.0.0.1", "bob", "secret", "230 User BOB logged in",
                 "home/bob\""},
        HomeCase{"HomePasswordNotElsewhere", "127.0.0.1", "bob", "other",
                 "530 Not logged in - password incorrect", nullptr},
        // A typed "@" must not reach a home's section from another address.
        HomeCase{"TypedSuffixRefused", "127.0.0.1", "bob@1", "other",
                 "530 Not logged in - password incorrect", nullptr},
        HomeCase{"TypedSuffixRefusedOnTheHomeToo", "127.0.0.2", "bob@1", "other",
                 "530 Not logged in - password incorrect", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerTest, FtplibLogsInOnTheIPHome) {
  Start();
  ProcessResult result = Ftplib(
      "print('LOGIN ' + ftp.login('bob', 'other'))\n"
      "print('PWD ' + ftp.pwd())\n"
      "ftp.quit()",
      "127.0.0.2");
  // The script catches its exceptions and still exits with 0, so the checks rest on the time-out
  // flag and the printed text, not on the exit code.
  ASSERT_FALSE(result.TimedOut) << result.Output;
  EXPECT_NE(result.Output.find("LOGIN 230 User BOB logged in"), std::string::npos)
      << result.Output;
  EXPECT_NE(result.Output.find("home/bob1"), std::string::npos) << result.Output;
}

}  // namespace
}  // namespace managertest
