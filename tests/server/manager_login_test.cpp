// Logins through the manager with python3's ftplib and raw connections: anonymous with an e-mail
// password, a named user with a crypt(3) password, wrong passwords, and what the log keeps of
// the passwords.
#include "server/manager_fixture.h"

namespace managertest {
namespace {

// Logs users in through a running manager and checks the replies, whether the connection stays
// open, and what the log holds of the password. Python's ftplib stands for a real client and its
// printed output is searched for the replies, while raw connections send the commands one at a
// time where spelling or the number of tries counts. The ftplib tests that read the log first wait
// until no session is left.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ftplib logs in and quits at once, printing both replies (the quit's lines joined by '|').
class FtplibLogin : public ManagerTest {
 protected:
  // Both arguments are pasted between single quotes into the Python text, so they must hold no
  // quote or backslash. The doubled backslash reaches Python as a newline escape, which turns the
  // two-line goodbye into one line, as in 221-Bye BOB|221 You stored 0 files.
  ProcessResult LoginAndQuit(const std::string& user, const std::string& password) {
    Start();
    return Ftplib("print('LOGIN ' + ftp.login('" + user + "', '" + password + "'))\n"
                  "print('QUIT ' + ftp.quit().replace('\\n', '|'))");
  }
};

TEST_F(FtplibLogin, AnonymousWithEmailPassword) {
  ProcessResult result = LoginAndQuit("anonymous", "joe@example.com");
  ASSERT_FALSE(result.TimedOut) << result.Output;
  EXPECT_TRUE(Contains(result.Output, "WELCOME 220-" + std::string(kBanner))) << result.Output;
  EXPECT_TRUE(Contains(result.Output, "LOGIN 230 User ANONYMOUS logged in")) << result.Output;
  EXPECT_TRUE(Contains(result.Output, "QUIT 221-Bye ANONYMOUS|221 You stored 0 files"))
      << result.Output;
  // ftplib may be done before the server has finished the session, so the log is read only after
  // the count is down to 0.
  ASSERT_TRUE(WaitForSessions(0));

  // The anonymous password is no secret: logged whole, and upper-cased in the login line.
  EXPECT_TRUE(HasSessionLine(*frame_, "PASS", LK_COMMAND, "PASS joe@example\\.com"))
      << frame_->LogText();
  EXPECT_TRUE(HasSessionLine(*frame_, "logged in", LK_SECURITY,
                             "ANONYMOUS logged in, password: JOE@EXAMPLE\\.COM"))
      << frame_->LogText();
}

TEST_F(FtplibLogin, NamedWithCryptPasswordNeverLogsThePassword) {
  ProcessResult result = LoginAndQuit("bob", "secret");
  ASSERT_FALSE(result.TimedOut) << result.Output;
  EXPECT_TRUE(Contains(result.Output, "LOGIN 230 User BOB logged in")) << result.Output;
  EXPECT_TRUE(Contains(result.Output, "QUIT 221-Bye BOB|221 You stored 0 files"))
      << result.Output;
  ASSERT_TRUE(WaitForSessions(0));

  EXPECT_TRUE(HasSessionLine(*frame_, "PASS", LK_COMMAND, "PASS xxxxx")) << frame_->LogText();
  // The whole log is searched, whatever the kind of line, so a password leaking outside the PASS
  // line fails here too.
  EXPECT_FALSE(Contains(frame_->LogText(), "secret")) << frame_->LogText();
  EXPECT_TRUE(HasSessionLine(*frame_, "User BOB logged in", LK_SECURITY, "User BOB logged in"))
      << frame_->LogText();
}

TEST_F(ManagerTest, NamedPasswordMaskedWhateverTheSpelling) {
  Start();
  // PASSsecret has no blank after the verb, so masking must not depend on one. The mask is five
  // letters for a password of six and so does not give its length away.
  for (const char* line : {"PASS secret", "pass secret", "Pass   secret  ", "PASSsecret"}) {
    RawClient& client = ConnectGreeted();
    client.Command("USER bob");
    client.Command(line);
    client.Command("QUIT");
    EXPECT_TRUE(client.WaitClosed());
    // The log keeps the verb as typed: Pass with three blanks after it becomes Pass xxxxx, with a
    // single one.
    std::string spelling = std::string(line).substr(0, 4);
    EXPECT_TRUE(HasSessionLine(*frame_, spelling + " xxxxx", LK_COMMAND, spelling + " xxxxx"))
        << line << "\n" << frame_->LogText();
  }
  EXPECT_FALSE(Contains(frame_->LogText(), "secret")) << frame_->LogText();
}

TEST_F(ManagerTest, LoginRepliesByAccountAndPassword) {
  Start(FixtureIni({.global = "",
                    .sections = "[USER=CAROL]\r\nPassword=\r\nHomeDir=c:\\pub\r\n"
                                "[USER=DAVE]\r\nHomeDir=c:\\pub\r\n"
                                "[USER=EVE]\r\nPassword=" +
                                std::string(CryptPassword("secret", "ef")) +
                                "\r\nHomeDir=c:\\pub\r\nEnable=NO\r\n"}));
  // An unknown name gets the same 331 as a known one, and a wrong password, a missing Password
  // line, a disabled account and an unknown user share one 530, so the replies do not tell these
  // cases apart.
  const struct {
    const char* user;
    const char* password;
    const char* userReply;
    const char* passReply;
  } cases[] = {
      {"bob", "secret", "331 User name OK, send password", "230 User BOB logged in"},
      {"BOB", "Secret", "331 User name OK, send password",
       "530 Not logged in - password incorrect"},
      {"ftp", "joe@example.com",
       "331 User name OK, please send complete E-mail address as password",
       "230 User ANONYMOUS logged in"},
      {"carol", "anything", "331 User name OK, send password", "230 User CAROL logged in"},
      {"dave", "anything", "331 User name OK, send password",
       "530 Not logged in - password incorrect"},
      {"eve", "secret", "331 User name OK, send password",
       "530 Not logged in - password incorrect"},
      {"nobody", "secret", "331 User name OK, send password",
       "530 Not logged in - password incorrect"},
  };
  for (const auto& c : cases) {
    // The last three rows all fail, which would end a shared connection at the third wrong
    // password; hence one connection per row.
    RawClient& client = ConnectGreeted();
    EXPECT_EQ(client.Command(std::string("USER ") + c.user),
              std::vector<std::string>{c.userReply})
        << c.user;
    EXPECT_EQ(client.Command(std::string("PASS ") + c.password),
              std::vector<std::string>{c.passReply})
        << c.user << " / " << c.password;
    client.Command("QUIT");
    EXPECT_TRUE(client.WaitClosed());
  }
}

TEST_F(ManagerTest, ThirdWrongPasswordEndsTheConnection) {
  Start();
  RawClient& client = ConnectGreeted();
  for (int attempt = 1; attempt <= 2; ++attempt) {
    EXPECT_EQ(Login(client, "bob", "wrong" + std::to_string(attempt)),
              std::vector<std::string>{"530 Not logged in - password incorrect"});
    EXPECT_FALSE(client.Closed());
  }
  EXPECT_EQ(Login(client, "bob", "wrong3"),
            std::vector<std::string>{"530 Not logged in - password incorrect"});
  // The third try first gets its usual 530; the reason for the end follows as a reply of its own,
  // which must be read separately.
  EXPECT_EQ(client.ReadLine(), "530 Too many tries with incorrect password - disconnecting");
  EXPECT_TRUE(client.WaitClosed());
  ASSERT_TRUE(WaitForSessions(0));
  EXPECT_TRUE(HasSessionLine(*frame_, "Too many times", LK_SECURITY,
                             "Too many times wrong password for user \"BOB\" - disconnecting"))
      << frame_->LogText();
  EXPECT_FALSE(Contains(frame_->LogText(), "wrong1")) << frame_->LogText();
}

TEST_F(ManagerTest, SuccessfulLoginResetsTheWrongPasswordCount) {
  Start();
  RawClient& client = ConnectGreeted();
  Login(client, "bob", "wrong1");
  Login(client, "bob", "wrong2");
  EXPECT_EQ(Login(client, "bob", "secret"), std::vector<std::string>{"230 User BOB logged in"});
  // REIN takes the session back to before the login. Without the reset at the login, wrong3 would
  // be the third failure and close the connection.
  EXPECT_EQ(client.Command("REIN"), std::vector<std::string>{"220 Ready for new user"});
  Login(client, "bob", "wrong3");
  Login(client, "bob", "wrong4");
  EXPECT_FALSE(client.Closed());
  EXPECT_EQ(client.Command("NOOP"), std::vector<std::string>{"200 Command OK"});
}

TEST_F(ManagerTest, FtplibReportsAWrongPasswordAsPermanentError) {
  Start();
  ProcessResult result = Ftplib("ftp.login('bob', 'nope')");
  ASSERT_FALSE(result.TimedOut) << result.Output;
  EXPECT_TRUE(Contains(result.Output, "ERROR error_perm 530 Not logged in - password incorrect"))
      << result.Output;
}

TEST_F(ManagerTest, SecurityOffStartsEverySessionLoggedIn) {
  Start(FixtureIni(), /*security=*/false);
  RawClient& client = ConnectGreeted();
  EXPECT_EQ(client.Command("TYPE I"), std::vector<std::string>{"200 TYPE set to IMAGE (binary)"});
  EXPECT_EQ(client.Command("USER whoever"),
            std::vector<std::string>{"230 User logged in - proceed"});
  // Questions that reached the frame must have been answered yes; a run without questions passes
  // as well.
  for (const RSecurityQueryStr& question : frame_->Questions) EXPECT_EQ(question.Result, 1);
}

}  // namespace
}  // namespace managertest
