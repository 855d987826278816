// Login and the session commands through real loopback connections.
#include "session/session_fixture.h"

namespace sessiontest {
namespace {

using Lines = std::vector<std::string>;

// Each test gets its settings from the fixture's account and judges a login from three sides: the
// reply the client reads, the questions and logs the frame recorded, and the fields of the
// server's own session object.
class Login : public SessionTest {};

TEST_F(Login, NamedUserAsksPasswordThenHomeAndLogsIn) {
  FtpClient client;
  Connect(client);
  EXPECT_EQ(client.Command("USER bob"), "331 User name OK, send password");
  EXPECT_EQ(client.Command("PASS secret"), "230 User BOB logged in");
  std::vector<Question> password = frame.QuestionsOf(SQ_PASSWORD);
  // An ASSERT, not an EXPECT: the lines below index element 0, which must not happen on an empty
  // vector.
  ASSERT_EQ(password.size(), 1u);
  EXPECT_EQ(password[0].User, "BOB");
  EXPECT_EQ(password[0].Data, "secret");
  EXPECT_EQ(password[0].Preset, 1);
  EXPECT_EQ(password[0].LocalIP, 0x7f000001u);
  std::vector<Question> home = frame.QuestionsOf(SQ_HOME_DIR);
  ASSERT_EQ(home.size(), 1u);
  EXPECT_EQ(home[0].Data, "C:\\");
  EXPECT_TRUE(frame.HasLog("User BOB logged in", LK_SECURITY));
  EXPECT_EQ(Session()->LoginState, SS_LOGGED_IN);
}

TEST_F(Login, FtpAndAnonymousAreTheAnonymousUser) {
  // Both spellings must end up as the same stored name, so replies and logs show ANONYMOUS
  // whatever the client typed.
  for (const char* name : {"ftp", "Anonymous"}) {
    FtpClient client;
    Connect(client);
    EXPECT_EQ(client.Command(std::string("USER ") + name),
              "331 User name OK, please send complete E-mail address as password");
    EXPECT_STREQ(Session()->UserName, "ANONYMOUS");
    EXPECT_EQ(client.Command("PASS me@x.org"), "230 User ANONYMOUS logged in");
    EXPECT_TRUE(frame.HasLog("ANONYMOUS logged in, password: ME@X.ORG", LK_SECURITY));
  }
  // Changed after the loop, because the logins above need anonymous access. The refusal then comes
  // on USER, before a password is asked for.
  account.AnonymousAllowed = false;
  FtpClient client;
  Connect(client);
  EXPECT_EQ(client.Command("USER ftp"), "530 Sorry, no ANONYMOUS access allowed");
  EXPECT_EQ(Session()->LoginState, SS_NEED_USER);
}

TEST_F(Login, ThirdWrongPasswordEndsTheSession) {
  FtpClient client;
  Connect(client);
  // USER is repeated for each try because a wrong password puts the session back to SS_NEED_USER;
  // a second PASS on its own would get the 503 reply.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    client.Command("USER bob");
    EXPECT_EQ(client.Command("PASS wrong"), "530 Not logged in - password incorrect");
    EXPECT_EQ(Session()->LoginState, SS_NEED_USER);
  }
  client.Command("USER bob");
  EXPECT_EQ(client.Command("PASS wrong"), "530 Not logged in - password incorrect");
  // The third failure sends two separate 530 replies. Command stops after the first, since it is
  // already a final line, so the second must be fetched here.
  EXPECT_EQ(client.Reply(),
            Lines{"530 Too many tries with incorrect password - disconnecting"});
  EXPECT_TRUE(client.control.WaitClosed());
  EXPECT_TRUE(frame.HasLog("Too many times wrong password for user \"BOB\" - disconnecting",
                           LK_SECURITY));
}

// PASS is accepted only straight after USER. A stray PASS in a logged-in session also costs the
// login, which the refused LIST at the end proves.
TEST_F(Login, PassOutOfSequenceLogsOut) {
  FtpClient client;
  Connect(client);
  EXPECT_EQ(client.Command("PASS secret"), "503 Bad sequence - need USER first");
  client.Login("BOB", "secret");
  EXPECT_EQ(client.Command("PASS secret"), "503 Bad sequence - need USER first");
  EXPECT_EQ(client.Command("LIST"), "530 Not logged in");
}

TEST_F(Login, HomeMustBeADrivePath) {
  struct Case {
    const char* home;
    const char* reply;
    // Null marks a home that must be refused; otherwise the lower-case backslash form that both
    // the current and the home directory must take.
    const char* curDir;
  };
  // A usable home has a drive letter and a root. "\ftp" has a root but no drive, "ftp\pub" has
  // neither, and forward slashes are fine: "c:/Ftp/Pub" becomes "c:\ftp\pub".
  const Case cases[] = {
      {"", "530 Not logged in - cannot find home directory", nullptr},
      {"ftp\\pub", "530 Not logged in - cannot find home directory", nullptr},
      {"\\ftp", "530 Not logged in - cannot find home directory", nullptr},
      {"C:\\FTP", "230 User BOB logged in", "c:\\ftp"},
      {"c:/Ftp/Pub", "230 User BOB logged in", "c:\\ftp\\pub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    // Set before the client logs in, because the home and the flags are asked for during PASS.
    account.Home = c.home;
    account.RelPaths = true;
    FtpClient client;
    Connect(client);
    client.Command("USER bob");
    EXPECT_EQ(client.Command("PASS secret"), c.reply);
    if (c.curDir) {
      EXPECT_STREQ(Session()->CurDir, c.curDir);
      EXPECT_STREQ(Session()->HomeDir, c.curDir);
      EXPECT_EQ(Session()->RelPaths, 1);
    } else {
      // The password was right, yet without a home nothing of the login may remain: neither the
      // state nor the user name.
      EXPECT_EQ(Session()->LoginState, SS_NEED_USER);
      EXPECT_STREQ(Session()->UserName, "");
    }
  }
}

TEST_F(Login, UserLimitsCloseWithTwo421Lines) {
  // The first argument limits users as a whole, the second anonymous ones. A limit of 0 refuses
  // the very first anonymous client, already on USER.
  RFTPSComInterp::SetMaxUsers(-1, 0);
  {
    FtpClient client;
    Connect(client);
    EXPECT_EQ(client.CommandLines("USER ftp"),
              (Lines{"421-Sorry, maximum number of anonymous users reached (0)",
                     "421 Please try again later..."}));
    EXPECT_TRUE(client.control.WaitClosed());
    EXPECT_TRUE(frame.HasLog("Too many anonymous users - disconnecting", LK_SYSTEM));
  }
  // The refused session must be gone before the next limit is tried, or it could still be counted
  // there.
  ASSERT_TRUE(WaitSessions(0));
  RFTPSComInterp::SetMaxUsers(1, -1);
  // The second connection never sends a command; it just stays open beside the first. This limit
  // strikes on PASS, not on USER as the anonymous one does.
  FtpClient first, second;
  Connect(first);
  Connect(second);
  first.Command("USER bob");
  EXPECT_EQ(first.CommandLines("PASS secret"),
            (Lines{"421-Sorry, maximum number of simultaneous users reached (1)",
                   "421 Please try again later..."}));
  EXPECT_TRUE(first.control.WaitClosed());
  // The two blanks belong to the expected text: the word "anonymous" stands between them in the
  // other log line.
  EXPECT_TRUE(frame.HasLog("Too many  users - disconnecting", LK_SYSTEM));
  // The limit of 1 is still set and the second client still connected, so this login passes
  // because of the account's flag.
  account.AlwaysAllowLogin = true;
  FtpClient third;
  Connect(third);
  EXPECT_EQ(third.Login("BOB", "secret"), "230 User BOB logged in");
}

TEST_F(Login, IdleTimeOutAfterLoginIsTheUsersInMinutes) {
  struct Case {
    int userMinutes;
    int32_t receiveTimeout;
  };
  // 600 minutes must not wrap in 16 bits to a negative value ("none").
  const Case cases[] = {{600, 36000}, {1, 60}, {-1, -1}, {0, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userMinutes);
    RFTPSComInterp::SetTimeouts(c.userMinutes, 15);
    FtpClient client;
    ConnectAndLogin(client);
    EXPECT_EQ(Session()->CtrlSocket->Timeout[ST_RECEIVE], c.receiveTimeout);
  }
  // The second argument is the anonymous limit: 2 * 60 = 120 seconds. The differing 600 shows that
  // the named users' limit was not taken.
  RFTPSComInterp::SetTimeouts(600, 2);
  FtpClient anonymous;
  Connect(anonymous);
  anonymous.Login("ftp", "x@y");
  EXPECT_EQ(Session()->CtrlSocket->Timeout[ST_RECEIVE], 120);
}

TEST_F(Login, LoggedInClientTimesOutAtItsOwnLimit) {
  RFTPSComInterp::SetTimeouts(1, 15);
  FtpClient client;
  ConnectAndLogin(client);
  // Switched on after the login, so that the steps below decide how much idle time the session
  // sees.
  platform::SetManualClock(true);
  PassSeconds(58);
  EXPECT_EQ(client.Command("NOOP"), "200 Command OK") << "a command restarts the count";
  // 116 seconds have now passed in total, well over the one-minute limit, but just 58 since NOOP.
  // Three more make 61 and end the session.
  PassSeconds(58);
  EXPECT_EQ(frame.Sessions.size(), 1u);
  PassSeconds(3);
  EXPECT_EQ(client.Reply(), Lines{"421 Connection timed out - closing"});
  EXPECT_TRUE(client.control.WaitClosed());
}

TEST_F(Login, LoginMessageFileComesBeforeTheFinalReplyUnlessThePasswordStartsWithADash) {
  // The blank line in the middle must survive as a bare "230-", and %name is replaced by the
  // user's name.
  drive.WriteFile("welcome.txt", "Hello %name\r\n\r\nlast line\r\n");
  account.LoginMesFile = "c:\\welcome.txt";
  FtpClient client;
  Connect(client);
  client.Command("USER bob");
  EXPECT_EQ(client.CommandLines("PASS secret"),
            (Lines{"230-Hello BOB", "230-", "230-last line", "230 User BOB logged in"}));
  FtpClient quiet;
  Connect(quiet);
  quiet.Command("USER ftp");
  // The message file is still set, so the leading dash alone is what silences it.
  EXPECT_EQ(quiet.CommandLines("PASS -me@x"), Lines{"230 User ANONYMOUS logged in"});
  EXPECT_EQ(Session()->ShowMessages, 0);
}

TEST_F(Login, LoginAsksTheFlagsAndLoadsTheAccountants) {
  account.HideHidden = true;
  account.QuotaOn = true;
  account.RatioKind = "FilesOverall";
  FtpClient client;
  ConnectAndLogin(client);
  EXPECT_EQ(Session()->HideHidden, 1);
  EXPECT_EQ(Session()->RelPaths, 0);
  EXPECT_TRUE(Session()->Quota->IsEnabled());
  EXPECT_TRUE(Session()->Ratios->IsEnabled());
  std::vector<int> types;
  for (const Question& q : frame.Questions) types.push_back(q.Type);
  // Whole vectors are compared, so a question that is missing, added, repeated or moved fails the
  // test. A new question asked at login has to be entered here at its place.
  std::vector<int> expected = {SQ_PASSWORD,   SQ_HOME_DIR,   SQ_HIDE_HIDDEN, SQ_REL_PATHS,
                               SQ_RATIOS,     SQ_RATIO_DOWN, SQ_RATIO_UP,    SQ_QUOTA_ENABLE,
                               SQ_LOGIN_MES_FILE};
  EXPECT_EQ(types, expected);
}

TEST_F(Login, ReinForgetsTheUserButKeepsTheConnection) {
  FtpClient client;
  ConnectAndLogin(client);
  // Leaves the ASCII default first; otherwise the check that REIN restores it would prove nothing.
  client.Command("TYPE I");
  EXPECT_EQ(client.Command("REIN"), "220 Ready for new user");
  EXPECT_EQ(Session()->LoginState, SS_NEED_USER);
  EXPECT_EQ(Session()->TypeAscii, 1);
  EXPECT_STREQ(Session()->CurDir, "C:\\");
  EXPECT_EQ(client.Command("LIST"), "530 Not logged in");
  EXPECT_EQ(client.Login("BOB", "secret"), "230 User BOB logged in");
}

TEST_F(Login, StatDescribesTheOwnSession) {
  FtpClient client;
  Connect(client);
  // Before login the user name is empty, hence the two blanks after "user". The quota and ratio
  // lines are absent.
  EXPECT_EQ(client.CommandLines("STAT"),
            (Lines{"211-Status for user  from 127.0.0.1:", "    Stored 0 files, 0 Kbytes",
                   "    Retrieved 0 files, 0 Kbytes", "211 End of status"}));
  // Filled in before the login, which loads quota and ratio. Kbytes are 1024 bytes, rounded down:
  // a credit of 5000 shows as 4, and 10240 - 2048 = 8192 bytes available show as 8.
  account.QuotaOn = true;
  account.QuotaUsed = 2048;
  account.QuotaMax = 10240;
  account.RatioKind = "BytesPerSession";
  account.RatioUp = 1;
  account.RatioDown = 2;
  account.StoredCredit = 5000;
  client.Login("BOB", "secret");
  EXPECT_EQ(client.CommandLines("STAT"),
            (Lines{"211-Status for user BOB from 127.0.0.1:", "    Stored 0 files, 0 Kbytes",
                   "    Retrieved 0 files, 0 Kbytes",
                   "    Using UL/DL ratio 1/2, counting bytes per session",
                   "    Current UL/DL ratio credit 4 Kbytes",
                   "    Maximum disk quota limited to 10 Kbytes",
                   "    Used disk quota 2 Kbytes, available 8 Kbytes", "211 End of status"}));
}

TEST_F(Login, TypeModeAndStruAcceptTheirParameters) {
  FtpClient client;
  ConnectAndLogin(client);
  struct Case {
    const char* line;
    const char* reply;
    int typeAscii;  // -1: not looked at
  };
  // The rows share one session, so their order counts: the refused TYPE lines expect 0 because
  // "TYPE L8" before them set binary, and a refusal must leave the type alone.
  const Case cases[] = {
      {"TYPE I", "200 TYPE set to IMAGE (binary)", 0},
      {"TYPE a", "200 TYPE set to ASCII", 1},
      {"TYPE L 8", "200 TYPE set to IMAGE (binary)", 0},
      {"TYPE A N", "200 TYPE set to ASCII", 1},
      {"TYPE L8", "200 TYPE set to IMAGE (binary)", 0},
      {"TYPE L 7", "504 Command not implemented for that parameter", 0},
      {"TYPE E", "504 Command not implemented for that parameter", 0},
      {"TYPE", "504 Command not implemented for that parameter", 0},
      {"MODE s", "200 MODE Command OK", -1},
      {"MODE B", "504 Command not implemented for that parameter", -1},
      {"MODE", "504 Command not implemented for that parameter", -1},
      {"STRU F", "200 STRU Command OK", -1},
      {"stru r", "200 STRU Command OK", -1},
      {"STRU P", "504 Command not implemented for that parameter", -1},
      {"SMNT x", "202 Command not needed at this site", -1},
      {"SYST", "215 UNIX Type: L8", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(client.Command(c.line), c.reply) << c.line;
    if (c.typeAscii >= 0) {
      EXPECT_EQ(Session()->TypeAscii, c.typeAscii) << c.line;
    }
  }
}

}  // namespace
}  // namespace sessiontest
