// The control conversation through the manager with real clients: greeting and sign-on lines,
// HELP, unknown commands, the refusals before login, the session commands and QUIT.
#include <regex>

#include "server/manager_fixture.h"

namespace managertest {
namespace {

// Talks to a started manager one command at a time and compares whole replies, as exact text or
// line by line against regular expressions. Sign-on and sign-off rows share a fixture that puts
// their lines into the INI before Start. Apart from the greeting test, which reads the greeting
// itself, the tests begin with ConnectGreeted, so that the next reply read belongs to their first
// command. A reply left unread would shift all later comparisons on that connection.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Each line against a regular expression of its own.
void ExpectLines(const std::vector<std::string>& lines, const std::vector<std::string>& patterns) {
  // The sizes must agree before the loop, which indexes both vectors with one counter. A fatal
  // failure returns from this helper only; the calling test goes on.
  ASSERT_EQ(lines.size(), patterns.size()) << Joined(lines);
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
        << "line " << i << ": " << lines[i] << "\nexpected: " << patterns[i];
}

// The reply is the full text without CR LF, as ReadReply delivers it.
struct CommandReply {
  const char* command;
  const char* reply;
};

// Each command in turn, answered by the one reply line given.
template <size_t N>
void ExpectOneLineReplies(RawClient& client, const CommandReply (&cases)[N]) {
  // The rows share one connection, so their order counts: session state set by one command is
  // still there for the next.
  for (const CommandReply& c : cases) {
    std::vector<std::string> reply = client.Command(c.command);
    ASSERT_EQ(reply.size(), 1u) << c.command << "\n" << Joined(reply);
    EXPECT_EQ(reply[0], c.reply) << c.command;
  }
}

// Puts a backslash before each regex metacharacter so that the text matches literally: "a.b (c)"
// becomes "a\.b \(c\)". In the replacement, $& stands for the matched character.
std::string Quoted(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// A case's server runs with the case's sign-on and sign-off lines.
template <typename Case>
class SignLinesTest : public ManagerTest, public ::testing::WithParamInterface<Case> {
 protected:
  void StartWithSignLines() {
    IniOptions options;
    // GetParam comes from a base that depends on Case, so the compiler looks it up only through
    // this->. The other options keep their defaults.
    options.signOnOff = this->GetParam().signOnOff;
    Start(FixtureIni(options));
  }
};

// There is one pattern per expected line, and each must match its line in full, including the code
// and the dash or blank after it.
struct GreetingCase {
  const char* name;
  std::string signOnOff;
  std::vector<std::string> patterns;
};

void PrintTo(const GreetingCase& c, std::ostream* os) { *os << c.name; }

class GreetingTest : public SignLinesTest<GreetingCase> {};

TEST_P(GreetingTest, BannerAndSignOnLinesInOrder) {
  StartWithSignLines();
  // Plain Connect leaves the greeting unread, as it is the reply under test.
  RawClient& client = Connect();
  ExpectLines(client.ReadReply(), GetParam().patterns);
}

// Escaped once here; the rows put "220-" before it when sign-on lines follow and "220 " when the
// banner is the only line.
const std::string kBannerLine = Quoted(kBanner);

// In EmptyLineAndGap, SignOn2 is empty and yields "220 " with nothing after it; SignOn3 is
// missing, so SignOn4 is never sent. In the last row %zzz stays as typed, %UALL turns into digits
// although an x follows directly, and the final percent sign is kept.
INSTANTIATE_TEST_SUITE_P(
    SignOn, GreetingTest,
    ::testing::Values(
        // %name is empty before login; %unow counts this session; %MaxUsers is -1 unlimited.
        GreetingCase{"TwoLinesWithVariables",
                     "SignOn1=Welcome %name at %time\r\nSignOn2=You are user %unow of %MaxUsers\r\n",
                     {"220-" + kBannerLine, R"(220-Welcome  at \d\d:\d\d:\d\d)",
                      "220 You are user 1 of -1"}},
        GreetingCase{"NoLines", "", {"220 " + kBannerLine}},
        // An empty value is a line; the numbering stops at the first missing key.
        GreetingCase{"EmptyLineAndGap", "SignOn1=Hello\r\nSignOn2=\r\nSignOn4=Never\r\n",
                     {"220-" + kBannerLine, "220-Hello", "220 "}},
        GreetingCase{"SentinelValueEndsTheList", "SignOn1=Hello\r\nSignOn2=$DEFTEXT$\r\n",
                     {"220-" + kBannerLine, "220 Hello"}},
        GreetingCase{"UnknownVariableAndPercentAtEnd", "SignOn1=%zzz and %UALLx 100%\r\n",
                     {"220-" + kBannerLine, R"(220 %zzz and \d+x 100%)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerTest, HelpListsTheCommandsAndEndsWith214) {
  Start();
  RawClient& client = ConnectGreeted();
  std::vector<std::string> help = client.Command("HELP");
  // The count relies on the reply's form: "214-" and the rows that begin with blanks don't end
  // ReadReply, so all 7 lines arrive in one vector.
  ASSERT_EQ(help.size(), 7u) << Joined(help);
  EXPECT_EQ(help[0], "214- The following commands are recognized (* => unimplemented).");
  EXPECT_EQ(help[1], "   USER    PORT    RETR    ALLO    DELE    SITE    XMKD    CDUP");
  EXPECT_EQ(help[5], "   QUIT    MODE    SYST    ABOR    NLST    MKD     XPWD    MDTM");
  EXPECT_EQ(help[6].substr(0, 4), "214 ");
}

TEST_F(ManagerTest, BeforeLoginOnlyTheAlwaysAllowedCommandsRun) {
  Start();
  RawClient& client = ConnectGreeted();
  // The first ten rows share one refusal, and the unknown FOO is among them, so before login an
  // unknown command gets the same answer as a known one. NOOP works in lower case, and NOOPX is
  // answered like NOOP. PASS without USER is an error of sequence, while USER with only blanks has
  // its own 530 text.
  const CommandReply cases[] = {
      {"LIST", "530 Not logged in"},
      {"PWD", "530 Not logged in"},
      {"CWD pub", "530 Not logged in"},
      {"RETR x", "530 Not logged in"},
      {"TYPE I", "530 Not logged in"},
      {"MODE S", "530 Not logged in"},
      {"STRU F", "530 Not logged in"},
      {"ACCT x", "530 Not logged in"},
      {"SMNT x", "530 Not logged in"},
      {"FOO bar", "530 Not logged in"},
      {"noop", "200 Command OK"},
      {"NOOPX", "200 Command OK"},
      {"SYST", "215 UNIX Type: L8"},
      {"PASS secret", "503 Bad sequence - need USER first"},
      {"USER    ", "530 Not logged in - no user name"},
  };
  // A fatal failure inside the helper ends only the helper. This wrapper ends the test too, before
  // later checks read replies that are out of step.
  ASSERT_NO_FATAL_FAILURE(ExpectOneLineReplies(client, cases));
  // A line of blanks gets no reply at all: the next reply is NOOP's.
  client.Send("   ");
  EXPECT_EQ(client.Command("NOOP"), std::vector<std::string>{"200 Command OK"});
}

TEST_F(ManagerTest, SessionCommandsAfterLogin) {
  Start();
  RawClient& client = ConnectGreeted();
  ASSERT_EQ(Login(client, "bob", "secret"), std::vector<std::string>{"230 User BOB logged in"});
  // FOO, refused with 530 before login, now gets 500; the reply repeats the command in upper case
  // and without its argument. TYPE accepts L 8 with or without the blank but not L 7, and a
  // missing parameter is answered like an unsupported one.
  const CommandReply cases[] = {
      {"ACCT anything", "202 Command not needed at this site"},
      {"SMNT /mnt", "202 Command not needed at this site"},
      {"NOOP", "200 Command OK"},
      {"SYST", "215 UNIX Type: L8"},
      {"TYPE I", "200 TYPE set to IMAGE (binary)"},
      {"TYPE a", "200 TYPE set to ASCII"},
      {"TYPE A N", "200 TYPE set to ASCII"},
      {"TYPE L 8", "200 TYPE set to IMAGE (binary)"},
      {"TYPE L8", "200 TYPE set to IMAGE (binary)"},
      {"TYPE L 7", "504 Command not implemented for that parameter"},
      {"TYPE", "504 Command not implemented for that parameter"},
      {"MODE s", "200 MODE Command OK"},
      {"MODE B", "504 Command not implemented for that parameter"},
      {"MODE", "504 Command not implemented for that parameter"},
      {"STRU F", "200 STRU Command OK"},
      {"STRU r", "200 STRU Command OK"},
      {"STRU P", "504 Command not implemented for that parameter"},
      {"FOO bar", "500 Unrecognized command - FOO"},
      {"xyzzy", "500 Unrecognized command - XYZZY"},
  };
  ASSERT_NO_FATAL_FAILURE(ExpectOneLineReplies(client, cases));
}

TEST_F(ManagerTest, StatDescribesTheOwnSessionBeforeAndAfterLogin) {
  Start();
  RawClient& client = ConnectGreeted();
  // The two blanks after "user" surround an empty name, since nobody is logged in yet. The same
  // query after login has BOB in that place.
  ExpectLines(client.Command("STAT"),
              {"211-Status for user  from 127\\.0\\.0\\.1:", "    Stored 0 files, 0 Kbytes",
               "    Retrieved 0 files, 0 Kbytes", "211 End of status"});
  Login(client, "bob", "secret");
  ExpectLines(client.Command("STAT"),
              {"211-Status for user BOB from 127\\.0\\.0\\.1:", "    Stored 0 files, 0 Kbytes",
               "    Retrieved 0 files, 0 Kbytes", "211 End of status"});
}

TEST_F(ManagerTest, ReinLogsOutAndAllowsANewLogin) {
  Start();
  RawClient& client = ConnectGreeted();
  Login(client, "bob", "secret");
  EXPECT_EQ(client.Command("REIN"), std::vector<std::string>{"220 Ready for new user"});
  // REIN ends the login but not the connection: PWD is refused on the same socket, and the login
  // after it needs no new greeting.
  EXPECT_EQ(client.Command("PWD"), std::vector<std::string>{"530 Not logged in"});
  EXPECT_EQ(Login(client, "anonymous", "joe@example.com"),
            std::vector<std::string>{"230 User ANONYMOUS logged in"});
  // Two logins took place on this connection, yet both figures must be 1.
  EXPECT_EQ(frame_->LastUsers(), std::make_pair(1, 1));
}

// With login false the row quits as an unnamed session, so %name is empty and the closing log line
// carries neither user nor duration.
struct QuitCase {
  const char* name;
  std::string signOnOff;
  bool login;
  std::vector<std::string> patterns;
  std::string closingLine;  // regular expression after "(nnnnnn) "
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class QuitTest : public SignLinesTest<QuitCase> {};

TEST_P(QuitTest, SignOffLinesThenTheConnectionCloses) {
  StartWithSignLines();
  RawClient& client = ConnectGreeted();
  if (GetParam().login) Login(client, "bob", "secret");
  ExpectLines(client.Command("QUIT"), GetParam().patterns);
  EXPECT_TRUE(client.WaitClosed());
  // The client can see the close before the manager has dropped the session, so the caption and
  // the log are read only once the count has reached 0.
  ASSERT_TRUE(WaitForSessions(0));
  EXPECT_EQ(frame_->Caption(), "Tarvix [0]");
  EXPECT_TRUE(HasSessionLine(*frame_, "Closing connection", LK_SECURITY, GetParam().closingLine))
      << frame_->LogText();
}

// As in the greeting, only the last line has a blank after the code: two SignOff lines give "221-"
// and then "221 ". With none configured, a single Goodbye line is sent. The duration pattern
// 00:00:0\d leaves room for a slow run of up to 9 seconds.
INSTANTIATE_TEST_SUITE_P(
    SignOff, QuitTest,
    ::testing::Values(
        QuitCase{"LinesWithVariables", "SignOff1=Bye %name\r\nSignOff2=You stored %fup files\r\n",
                 true, {"221-Bye BOB", "221 You stored 0 files"},
                 R"(Closing connection for user BOB \(00:00:0\d connected\))"},
        QuitCase{"NoLinesGoodbye", "", true, {"221 Goodbye!"},
                 R"(Closing connection for user BOB \(00:00:0\d connected\))"},
        QuitCase{"BeforeLoginNoUserInTheLog", "SignOff1=Bye %name.\r\n", false, {"221 Bye ."},
                 "Closing connection"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerTest, CommandsAfterQuitAreRefusedUntilTheClose) {
  Start();
  RawClient& client = ConnectGreeted();
  client.Send("QUIT");
  // Sent without reading QUIT's reply first, so that NOOP can reach the server while the
  // connection is closing.
  client.Send("NOOP");
  std::vector<std::string> lines;
  // An empty line ends the loop on a close as well as on a time-out; the Closed() check at the end
  // tells them apart.
  for (std::string line; !(line = client.ReadLine()).empty();) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().substr(0, 3), "221");
  // Two endings are accepted, because it depends on timing whether NOOP is still read before the
  // close: then the 421 line comes last, otherwise a 221 line does.
  EXPECT_TRUE(lines.back() == "421 Connection closing - QUIT received" ||
              lines.back().substr(0, 3) == "221")
      << Joined(lines);
  EXPECT_TRUE(client.Closed());
}

}  // namespace
}  // namespace managertest
