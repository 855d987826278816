// The command reader, the dispatcher and the reply path, through real loopback connections.
#include <algorithm>
#include <cctype>
#include <ctime>
#include <cstring>

#include "session/session_fixture.h"
#include "support/loopback.h"

namespace sessiontest {
namespace {

using Lines = std::vector<std::string>;

// Adds nothing to SessionTest, which supplies frame, drive, Connect, Session and the clock
// helpers. Several tests below change static settings of RFTPSComInterp and put them back
// themselves.
class Dispatch : public SessionTest {};

// The product line comes first and the sign-on lines follow. Each line but the last carries "220-"
// and the last one "220 ", so the product line changes its mark as soon as a sign-on line exists.
// %name expands to nothing before a login, while %% and the unknown %zzz go out as written.
TEST_F(Dispatch, GreetingCarriesTheSignOnLinesExpanded) {
  {
    // The inner scope ends this connection before the sign-on lines are added for the next one.
    FtpClient client;
    EXPECT_EQ(Connect(client), Lines{"220 Tarvix FTP-Server v2.1 for WinSock ready..."});
  }
  char first[] = "Welcome %name!";
  char second[] = "100%% sure, %zzz";
  frame.SignOn.Add(first);
  frame.SignOn.Add(second);
  FtpClient client;
  EXPECT_EQ(Connect(client), (Lines{"220-Tarvix FTP-Server v2.1 for WinSock ready...",
                                    "220-Welcome !", "220 100%% sure, %zzz"}));
}

TEST_F(Dispatch, LongSignOnLinesAreCutToTheirBuffer) {
  std::string text(300, 'x');
  // A writable copy with its own terminator, so that the 300 characters end where they should.
  std::vector<char> line(text.begin(), text.end());
  line.push_back('\0');
  frame.SignOn.Add(line.data());
  FtpClient client;
  Lines greeting = Connect(client);
  ASSERT_EQ(greeting.size(), 2u);
  // The reply code with its blank and 155 characters of text make 159 in all. The other 145
  // characters are dropped and do not continue on a further line, which is why the greeting still
  // has two lines.
  EXPECT_EQ(greeting[1], "220 " + std::string(155, 'x'));
}

TEST_F(Dispatch, SessionNumbersWrapAtTheirWidth) {
  // The largest value of the unsigned type. The session takes it as its number, and the increment
  // that follows wraps the counter to 0.
  RFTPSComInterp::NextSessionNo = static_cast<NativeUInt>(-1);
  FtpClient client;
  Connect(client);
  ASSERT_TRUE(Session());
  EXPECT_EQ(Session()->SessionNo, static_cast<NativeUInt>(-1));
  EXPECT_EQ(RFTPSComInterp::NextSessionNo, 0u);
#ifdef TARVIX20
  // In this build the number is 16 bits wide, so its largest value is 65535, padded to six digits
  // in the log.
  EXPECT_TRUE(frame.HasLog("(065535) Connected to", LK_SECURITY));
#endif
  // The counter is static and outlives the test, so it gets an ordinary value again.
  RFTPSComInterp::NextSessionNo = 1;
}

TEST_F(Dispatch, RenameStaysPendingAcrossCommandsAllowedInEveryState) {
  drive.WriteFile("a.txt", "a");
  FtpClient client;
  ConnectAndLogin(client);
  EXPECT_EQ(client.Command("RNFR a.txt"), "350 Command OK - waiting for name");
  // NOOP is accepted in every state and leaves the state alone, so the name given to RNFR is still
  // waiting afterwards.
  EXPECT_EQ(client.Command("NOOP"), "200 Command OK");
  EXPECT_EQ(client.Command("RNTO b.txt"), "250 File renamed to /c:/b.txt");
  EXPECT_EQ(drive.ReadFile("b.txt"), "a");
  EXPECT_EQ(client.Command("RNFR b.txt"), "350 Command OK - waiting for name");
  // TYPE is carried out as usual but ends the pending rename, so the RNTO after it has no source
  // name and b.txt stays where it is.
  EXPECT_EQ(client.Command("TYPE I").substr(0, 4), "200 ");
  EXPECT_EQ(client.Command("RNTO c.txt"), "503 Bad sequence - need RNFR first");
}

TEST_F(Dispatch, TrackingNoticesFollowTheSession) {
  RFTPSComInterp::SetTracking(1);
  FtpClient client;
  Connect(client);
  ASSERT_TRUE(Session());
  // Notices are recorded as pairs of code and session number. Counting by both keeps notices of
  // other sessions out of the result.
  LPARAM number = static_cast<LPARAM>(Session()->SessionNo);
  Settle();
  auto count = [&](WPARAM code) {
    return std::count(frame.TrackNotices.begin(), frame.TrackNotices.end(),
                      std::make_pair(code, number));
  };
  EXPECT_EQ(count(TRK_CONNECT), 1);
  client.Command("NOOP");
  EXPECT_EQ(count(TRK_STATE), 0) << "commands of every state leave no state notice";
  client.Login("BOB", "secret");
  client.Command("TYPE I");
  // USER, PASS and TYPE together leave a single state notice.
  EXPECT_EQ(count(TRK_STATE), 1);
  EXPECT_GT(count(TRK_BYTES), 0);
  // The disconnect notice is counted after the session has gone, so the test waits for the session
  // count to reach zero first.
  client.Command("QUIT");
  WaitSessions(0);
  Settle();
  EXPECT_EQ(count(TRK_DISCONNECT), 1);
  RFTPSComInterp::SetTracking(0);
}

TEST_F(Dispatch, ConnectionsAreCountedPerHourOfTheDay) {
  // The hour is taken from the platform clock, and both halves of the test build their expected
  // slots on it.
  time_t now = platform::ClockTime();
  struct tm local;
  localtime_r(&now, &local);
  int hour = local.tm_hour;
  // A connection in the same hour of a later day adds to that hour's old count.
  RFTPSComInterp::LastHour = static_cast<NativeInt>(hour);
  // With LastHour equal to the current hour nothing is cleared, so the new connection turns 5 into
  // 6.
  RFTPSComInterp::HourlyConnections[hour] = 5;
  {
    FtpClient client;
    Connect(client);
  }
  EXPECT_EQ(RFTPSComInterp::HourlyConnections[hour], 6);
  // The hours between the last counted one and this one are zeroed, the others are kept.
  int last = (hour + 20) % 24;
  // Filling every slot with 7 tells the three outcomes apart: kept (7), cleared (0), and cleared
  // then counted (1).
  for (NativeInt& slot : RFTPSComInterp::HourlyConnections) slot = 7;
  RFTPSComInterp::LastHour = static_cast<NativeInt>(last);
  {
    FtpClient client;
    Connect(client);
  }
  // The last counted hour lies four hours back, across midnight if need be. With hour 2, last is
  // 22: slots 23, 0 and 1 become 0, slot 2 is cleared and counted to 1, and slots 3 to 22 keep
  // their 7.
  for (int slot = 0; slot < 24; ++slot) {
    int sinceLast = (slot - last + 24) % 24;
    int expected = slot == hour ? 1 : (sinceLast >= 1 && sinceLast < 4 ? 0 : 7);
    EXPECT_EQ(RFTPSComInterp::HourlyConnections[slot], expected) << slot;
  }
  EXPECT_EQ(RFTPSComInterp::LastHour, hour);
}

// The name arrives some time after the greeting, so the message loop has to run until the session
// marks it as known, for ten seconds at most.
TEST_F(Dispatch, ReverseLookUpNamesTheClientOnce) {
  RFTPSComInterp::LookupIPNames = 1;
  FtpClient client;
  Connect(client);
  ASSERT_TRUE(Session());
  RFTPSComInterp* session = Session();
  EXPECT_TRUE(platform::RunMessageLoopUntil([&] { return session->IPNameKnown != 0; }, 10000));
  // Switched off before the next ASSERT, which would leave the test early and let the static
  // setting reach later tests.
  RFTPSComInterp::LookupIPNames = 0;
  char name[160];
  ASSERT_EQ(session->GetIPName(name, sizeof name), 1);
  std::string upper(name);
  // toupper is undefined for negative values, hence the detour through unsigned char. The log
  // shows the name in upper case, so the copy is raised before the comparison.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(frame.HasLog("IP-Name: " + upper, LK_IPNAME));
  EXPECT_EQ(frame.LogWith("IP-Name: ").size(), 1u);
}

TEST_F(Dispatch, ConnectedAndIdleTimesSplitIntoHoursMinutesSeconds) {
  RFTPSComInterp::SetTimeouts(-1, -1);  // no idle time-out after the login
  // The clock is switched before the connection is made, so the start of the session and the later
  // readings come from the same clock.
  platform::SetManualClock(true);
  FtpClient client;
  ConnectAndLogin(client);
  ASSERT_TRUE(Session());
  // 3725 seconds are 1 * 3600 + 2 * 60 + 5, which gives three different figures and shows up any
  // mix-up of their order.
  PassSeconds(3725);
  ASSERT_TRUE(Session());
  int hours, minutes, seconds;
  Session()->GetConnectedTime(hours, minutes, seconds);
  EXPECT_EQ(std::vector<int>({hours, minutes, seconds}), std::vector<int>({1, 2, 5}));
  // No command has come since the login, so the idle time equals the connected time.
  Session()->GetIdleTime(hours, minutes, seconds);
  EXPECT_EQ(std::vector<int>({hours, minutes, seconds}), std::vector<int>({1, 2, 5}));
}

TEST_F(Dispatch, DirectoryChangeMessageNamesAreCopiesOrNothing) {
  std::string name = "msg.txt";
  RFTPSComInterp::SetDirChangeMesFiles(name.c_str(), "");
  // Changing the caller's string after the call must not show in the setting, which proves that
  // the setting holds its own copy.
  name = "changed";
  EXPECT_STREQ(RFTPSComInterp::DirChangeMesFile, "msg.txt");
  EXPECT_EQ(RFTPSComInterp::DirChangeMesFile2, nullptr);
  // Each call replaces both names, so passing null here removes the first name set above.
  RFTPSComInterp::SetDirChangeMesFiles(nullptr, "\\all.msg");
  EXPECT_EQ(RFTPSComInterp::DirChangeMesFile, nullptr);
  EXPECT_STREQ(RFTPSComInterp::DirChangeMesFile2, "\\all.msg");
  RFTPSComInterp::FreeSettings();
  EXPECT_EQ(RFTPSComInterp::DirChangeMesFile2, nullptr);
}

TEST_F(Dispatch, LogLinesCarryTheSessionNumber) {
  FtpClient client;
  Connect(client);
  ASSERT_TRUE(Session());
  // Large enough for a ten-digit number: brackets, digits, blank and terminator take 14 bytes.
  // Session 12 gives "(000012) ".
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "(%06u) ", static_cast<unsigned>(Session()->SessionNo));
  EXPECT_TRUE(frame.HasLog(std::string(prefix) + "Connected to 127.0.0.1 (Local address 127.0.0.1)",
                           LK_SECURITY));
  EXPECT_TRUE(frame.HasLog(std::string(prefix) + "220 Tarvix", LK_REPLY));
  client.Command("NOOP");
  EXPECT_TRUE(frame.HasLog(std::string(prefix) + "NOOP", LK_COMMAND));
}

// A verb is recognized by its leading letters in either case, so NOOPX still runs NOOP. Before the
// login an unknown verb gets the same 530 as a known one that needs a login; after it, the reply
// names the verb.
TEST_F(Dispatch, VerbsMatchOnTheirLettersInAnyCase) {
  FtpClient client;
  Connect(client);
  struct Case {
    const char* line;
    const char* reply;
  };
  const Case beforeLogin[] = {
      {"noop", "200 Command OK"},
      {"NOOPX", "200 Command OK"},
      {"syst", "215 UNIX Type: L8"},
      {"LIST", "530 Not logged in"},
      {"XYZZY plugh", "530 Not logged in"},
      {"USER", "530 Not logged in - no user name"},
      {"USER    ", "530 Not logged in - no user name"},
  };
  for (const Case& c : beforeLogin) EXPECT_EQ(client.Command(c.line), c.reply) << c.line;

  client.Login("BOB", "secret");
  // The unknown verb is echoed in upper case and cut to 25 characters, so the 30 characters sent
  // come back as A to Y.
  const Case afterLogin[] = {
      {"foo bar", "500 Unrecognized command - FOO"},
      {"abcdefghijklmnopqrstuvwxyz0123 x", "500 Unrecognized command - ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"REST", "501 Syntax error - no offset specified"},
      {"TYPE", "504 Command not implemented for that parameter"},
      {"ACCT x", "202 Command not needed at this site"},
  };
  for (const Case& c : afterLogin) EXPECT_EQ(client.Command(c.line), c.reply) << c.line;
}

// The offset is the place where a verb's argument would begin, and it may lie behind the end of a
// short line. "CWD" has 3 characters, so offset 4 would skip its terminator; the result must then
// be the terminator itself. Blanks at the offset are kept, as " bob" shows.
TEST_F(Dispatch, ArgumentsNeverStartPastTheLinesEnd) {
  struct Case {
    const char* line;
    size_t offset;
    const char* argument;
  };
  const Case cases[] = {{"CWD", 4, ""}, {"USER", 4, ""}, {"", 4, ""}, {"USER bob", 4, " bob"},
                        {"CWD x", 4, "x"}};
  for (const Case& c : cases) {
    char line[16];
    std::snprintf(line, sizeof line, "%s", c.line);
    // A byte behind the terminator that a reader past the end would see.
    std::memset(line + std::strlen(line) + 1, 'Z', sizeof line - std::strlen(line) - 1);
    // Ends the filler inside the array, so even a pointer past the line's end reads as a bounded
    // string and fails the comparison cleanly.
    line[sizeof line - 1] = '\0';
    char* argument = RFTPSComInterp::Argument(line, c.offset);
    EXPECT_STREQ(argument, c.argument) << c.line;
    EXPECT_LE(argument, line + std::strlen(line));
  }
}

TEST_F(Dispatch, BlankLinesGetNoReply) {
  FtpClient client;
  Connect(client);
  client.Send("   \t ");
  // The two bytes above the ASCII range are skipped before the verb is matched, and the trailing
  // blank does no harm.
  client.Send("\xff\xf4NOOP ");
  // Replies come in the order of the commands, so getting this one first shows that the blank line
  // left none.
  EXPECT_EQ(client.Reply(), Lines{"200 Command OK"});
}

TEST_F(Dispatch, ALineBeyondTheLimitsIsRefusedWholeAndNothingOfItRuns) {
  FtpClient client;
  ConnectAndLogin(client);
  // "NOOP " takes 5 characters, so the whole line is exactly COMMAND_LINE_LIMIT long, the longest
  // that is carried out.
  const std::string fits = "NOOP " + std::string(COMMAND_LINE_LIMIT - 5, 'x');
  EXPECT_EQ(client.Command(fits), "200 Command OK");
  EXPECT_EQ(client.Command(fits + "x"), "501 Syntax error - argument too long");
  EXPECT_EQ(client.Command(fits + "   "), "200 Command OK") << "trailing blanks are no argument";
  // The line buffer holds 511 characters and the CR.
  client.Send("NOOP " + std::string(COMMAND_LINE_SIZE - 1 - 5, 'x'));
  // The line still fits the buffer, so it is read whole and refused by its length, not as an
  // overflow.
  EXPECT_EQ(client.Reply(), Lines{"501 Syntax error - argument too long"});
  // The first COMMAND_LINE_SIZE characters overfill the buffer and SYST lies behind them. Were the
  // rest taken as a new line, SYST would run and send a 215 reply.
  client.Send("NOOP " + std::string(COMMAND_LINE_SIZE - 5, 'x') + "SYST");
  EXPECT_EQ(client.Reply(), Lines{"500 Command line too long"});
  EXPECT_EQ(client.CommandLines("STAT x")[0], "211-Status for user BOB from 127.0.0.1:")
      << "the line after the overlong one is the next command";
}

TEST_F(Dispatch, AFloodOfCommandsWaitsInItsSocketWhileItsRepliesQueueUp) {
  FtpClient flood;
  ConnectAndLogin(flood);
  // Fetched before the second client connects, so the pointer stays with the flooding session.
  RFTPSComInterp* session = Session();
  const int commands = 2000;
  std::string lines;
  for (int i = 0; i < commands; ++i) lines += "HELP\r\n";
  flood.control.SendAll(lines);
  // CommandsHeld shows that the session has stopped taking commands because its replies pile up;
  // the client has read none of them yet.
  ASSERT_TRUE(platform::RunMessageLoopUntil([&] { return session->CommandsHeld != 0; }, 5000));
  // A HELP reply is 7 lines. If the last one starts with one line less than the limit queued, the
  // queue ends at the limit plus 6, just under this bound.
  const NativeUInt bound = REPLY_BACKLOG_LIMIT + 7;  // the last command's lines go in whole
  EXPECT_LT(session->Replies.GetCount(), bound);
  FtpClient other;
  ConnectAndLogin(other);
  EXPECT_EQ(other.Command("NOOP"), "200 Command OK") << "another session is served meanwhile";
  EXPECT_LT(session->Replies.GetCount(), bound);
  // Reading makes room in the queue, which lets the held commands go on. Each reply must arrive
  // whole and in order while the queue stays under the same bound.
  for (int i = 0; i < commands; ++i) {
    Lines help = flood.Reply();
    ASSERT_EQ(help.size(), 7u) << "reply " << i;
    ASSERT_EQ(help.front().substr(0, 4), "214-") << "reply " << i;
    ASSERT_EQ(help.back().substr(0, 4), "214 ") << "reply " << i;
    EXPECT_LT(session->Replies.GetCount(), bound);
  }
  EXPECT_EQ(flood.Command("NOOP"), "200 Command OK") << "nothing lost, nothing left over";
}

TEST_F(Dispatch, AFloodLivesWhileItsRepliesMoveAndTimesOutOnceTheyStop) {
  RFTPSComInterp::SetTimeouts(1, 1);  // a minute without activity after the login
  const int commands = 600;
  std::string lines;
  for (int i = 0; i < commands; ++i) lines += "HELP\r\n";
  // Two floods whose replies outgrow both hosts' small buffers: one is read slowly, the other
  // not at all. Both sessions hold their next commands and wait for the host.
  FtpClient slow, stalled;
  FtpClient* clients[] = {&slow, &stalled};
  RFTPSComInterp* sessions[2] = {};
  for (int i = 0; i < 2; ++i) {
    // Set before the connection is made. Together with the fixed send buffer on the server side it
    // keeps the host from swallowing all replies at once.
    clients[i]->control.SetReceiveBuffer(8192);
    ConnectAndLogin(*clients[i]);
    sessions[i] = Session();
    int sendBuffer = 65536;
    ASSERT_EQ(setsockopt(sessions[i]->CtrlSocket->Handle, SOL_SOCKET, SO_SNDBUF,
                         reinterpret_cast<const char*>(&sendBuffer), sizeof sendBuffer),
              0);
    ASSERT_TRUE(clients[i]->control.SendAll(lines));
    RWinSocket* control = sessions[i]->CtrlSocket;
    const int host = winsock::WinsockHostDescriptor(control->Handle);
    // All three must hold before the clock is taken over: commands held, a send waiting in the
    // session's socket, and the host itself stalled because the client's window is full.
    ASSERT_TRUE(platform::RunMessageLoopUntil(
        [&] {
          return sessions[i]->CommandsHeld && control->SendWaiting &&
                 loopback::SendStalledOnWindow(host);
        },
        10000));
  }
  // The session number tells this time-out from one of the slow client. The text is built now
  // because the session will be gone when it is needed.
  char stalledTimedOut[64];
  std::snprintf(stalledTimedOut, sizeof stalledTimedOut, "(%06u) Connection timed out",
                static_cast<unsigned>(sessions[1]->SessionNo));

  platform::SetManualClock(true);
  std::string got;
  int seconds = 0;
  // A reply opens with "214-" and closes with "214 ", so the blank makes each reply count once.
  // The whole text is searched again every time, as a marker may be split between two reads.
  auto complete = [&] {  // HELP replies read up to their last line
    size_t ends = 0;
    const std::string last = "\r\n214 ";
    for (size_t at = got.find(last); at != std::string::npos; at = got.find(last, at + 1)) ++ends;
    return ends;
  };
  // What its small buffer holds, every 20 seconds: its replies keep moving, slower than a
  // minute for what the host holds after the last command.
  while (complete() < static_cast<size_t>(commands) && seconds < 3600) {
    // Steps of 20 seconds stay well inside the minute allowed. The stalled client must still be
    // there at 40 seconds and be timed out by 80; the limit of 3600 ends the loop if the replies
    // stop coming.
    PassSeconds(20);
    seconds += 20;
    got += slow.control.ReceiveAtMost(65536);
    if (seconds == 40) {
      EXPECT_FALSE(frame.HasLog(stalledTimedOut)) << "before its minute";
    } else if (seconds == 80) {
      EXPECT_TRUE(frame.HasLog(stalledTimedOut)) << "a minute after it stopped";
    }
  }
  EXPECT_EQ(complete(), static_cast<size_t>(commands));
  EXPECT_GT(seconds, 5 * 60) << "reading took several idle times";
  // A 421 in the stream would mean that the slow session was timed out as well.
  EXPECT_EQ(got.find("421 "), std::string::npos);
  EXPECT_EQ(slow.Command("NOOP"), "200 Command OK");
  EXPECT_EQ(frame.Sessions.size(), 1u) << "the stalled session is gone";
}

TEST_F(Dispatch, HelpListsTheCommandsAndEndsWith214) {
  FtpClient client;
  Connect(client);
  Lines lines = client.CommandLines("HELP me");
  // One opening line, five rows of verbs without a reply code, and the closing line. The argument
  // "me" changes nothing.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "214- The following commands are recognized (* => unimplemented).");
  EXPECT_EQ(lines[1], "   USER    PORT    RETR    ALLO    DELE    SITE    XMKD    CDUP");
  EXPECT_EQ(lines[5], "   QUIT    MODE    SYST    ABOR    NLST    MKD     XPWD    MDTM");
  EXPECT_EQ(lines[6].substr(0, 4), "214 ");
}

TEST_F(Dispatch, ANamedUsersPasswordNeverReachesTheLog) {
  FtpClient named;
  Connect(named);
  named.Login("BOB", "secret");
  FtpClient anonymous;
  Connect(anonymous);
  anonymous.Login("anonymous", "me@example.org");
  EXPECT_TRUE(frame.HasLog("PASS xxxxx", LK_COMMAND));
  // An anonymous password is logged as typed, while that of a named user is replaced by a fixed
  // mask.
  EXPECT_TRUE(frame.HasLog("PASS me@example.org", LK_COMMAND));
  for (const auto& line : frame.Log) EXPECT_EQ(line.second.find("secret"), std::string::npos);
}

TEST_F(Dispatch, RestIsDroppedByAnyCommandButStoreAndRetrieve) {
  FtpClient client;
  ConnectAndLogin(client);
  EXPECT_EQ(client.Command("REST 100"),
            "350 Restarting at 100 - send STORE or RETRIEVE to initiate transfer");
  EXPECT_EQ(Session()->LoginState, SS_RESTARTING);
  // Unlike a pending rename, a restart offset does not outlast NOOP: state and offset are both
  // reset.
  EXPECT_EQ(client.Command("NOOP"), "200 Command OK");
  EXPECT_EQ(Session()->LoginState, SS_LOGGED_IN);
  EXPECT_EQ(Session()->RestOffset, 0);
  // A negative offset counts as 0.
  EXPECT_EQ(client.Command("REST -5"),
            "350 Restarting at 0 - send STORE or RETRIEVE to initiate transfer");
  // More than 32 bits can hold (4294967295), so the offset must be kept and printed in 64 bits.
  EXPECT_EQ(client.Command("REST 5000000000"),
            "350 Restarting at 5000000000 - send STORE or RETRIEVE to initiate transfer");
  EXPECT_EQ(Session()->RestOffset, 5000000000LL);
}

TEST_F(Dispatch, QuitAsksForRemovalOnceWithTheSessionNumber) {
  FtpClient client;
  Connect(client);
  ASSERT_TRUE(Session());
  // Noted while the session exists, since the removals are compared with it afterwards.
  NativeUInt number = Session()->SessionNo;
  // QUIT and the client's close arrive together: both the closing reply pump and the lost
  // connection want the session removed.
  client.control.SendAll("QUIT\r\n");
  client.control.Close();
  ASSERT_TRUE(WaitSessions(0));
  // Leaves time for a second removal request to turn up before they are counted.
  Settle(100);
  EXPECT_EQ(std::count(frame.RemovalNumbers.begin(), frame.RemovalNumbers.end(), number), 1);
  EXPECT_EQ(frame.RemovalNumbers.size(), 1u);
}

TEST_F(Dispatch, QuitSendsTheSignOffLinesAndCloses) {
  {
    FtpClient client;
    Connect(client);
    EXPECT_EQ(client.CommandLines("QUIT"), Lines{"221 Goodbye!"});
    EXPECT_TRUE(client.control.WaitClosed());
  }
  // After a login %name has a value, so the same placeholder that vanished from the greeting
  // becomes BOB here.
  char first[] = "Bye %name";
  char second[] = "See you";
  frame.SignOff.Add(first);
  frame.SignOff.Add(second);
  FtpClient client;
  ConnectAndLogin(client);
  EXPECT_EQ(client.CommandLines("QUIT"), (Lines{"221-Bye BOB", "221 See you"}));
  EXPECT_TRUE(client.control.WaitClosed());
  EXPECT_TRUE(WaitSessions(0));
  // The text stops before the seconds, which depend on how long the test takes.
  EXPECT_TRUE(frame.HasLog("Closing connection for user BOB (00:00:", LK_SECURITY));
}

TEST_F(Dispatch, IdleClientTimesOutAfter300SecondsBeforeLogin) {
  FtpClient client;
  Connect(client);
  platform::SetManualClock(true);
  // 298 seconds stay below the limit of 300, and 3 more make 301. The margins on both sides absorb
  // the little time spent before the clock was switched.
  PassSeconds(298);
  EXPECT_EQ(frame.Sessions.size(), 1u);
  PassSeconds(3);
  EXPECT_EQ(client.Reply(), Lines{"421 Connection timed out - closing"});
  EXPECT_TRUE(client.control.WaitClosed());
  EXPECT_TRUE(frame.HasLog("Connection timed out", LK_SECURITY));
  EXPECT_TRUE(WaitSessions(0));
}

TEST_F(Dispatch, PendingExitRefusesNewClientsAndTheLastEndClosesTheWindow) {
  RFTPSComInterp::ExitPending = 1;
  FtpClient client;
  EXPECT_EQ(Connect(client), Lines{"421-Sorry, server is going down - please try again later..."});
  EXPECT_TRUE(client.control.WaitClosed());
  EXPECT_TRUE(WaitSessions(0));
  Settle();
  // The end of the last session asks for the window to be closed, and does so once.
  EXPECT_EQ(frame.CloseRequests, 1);
  RFTPSComInterp::ExitPending = 0;
}

TEST_F(Dispatch, StatusBarFollowsSessionsAndAnonymousUsers) {
  FtpClient client;
  Connect(client);
  client.Login("ftp", "me@example.org");
  RStatusStr last{};
  // Later entries overwrite earlier ones, so the latest user status remains. Value1 is the number
  // of sessions and Value2 the number of anonymous users, among whom "ftp" counts.
  for (const RStatusStr& status : frame.Status)
    if (status.Code == STB_USERS) last = status;
  EXPECT_EQ(last.Value1, RFTPSComInterp::NrSessions);
  EXPECT_EQ(last.Value2, 1);
  // REIN ends the login but not the connection. If it sent no new status, the old value of 1 would
  // remain and fail the check.
  client.Command("REIN");
  for (const RStatusStr& status : frame.Status)
    if (status.Code == STB_USERS) last = status;
  EXPECT_EQ(last.Value2, 0);
}

}  // namespace
}  // namespace sessiontest
