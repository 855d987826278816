// Data connections and transfers through real loopback connections: passive and active, both
// directions, restarts, appends, unique names, aborts, and the accounting of each.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <random>

#include "session/session_fixture.h"

namespace sessiontest {
namespace {

using Lines = std::vector<std::string>;

// Plays an FTP client against real sessions over loopback and compares replies, file contents, log
// lines, counters and the account's figures. The fixture logs in first. A typical test prepares
// the data connection with Passive or Port, sends the transfer command, reads the 150 reply, moves
// the bytes and reads the closing reply. Replies queue up on the control connection, so each has
// to be read before the next one can be checked. Changed ratio kinds or a quota switched on count
// only after Relogin. Random contents come from fixed seeds, so a run can be repeated.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// While it lives, every write of this process past `bytes` into a file fails (EFBIG) as on a
// full disk, as an administrator's `ulimit -f` would have it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Ignored before the limit is set: by default this signal ends the process, while an ignored
    // one lets the write fail with an error the session can handle.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    // Only the soft limit is lowered. With the hard limit kept, the destructor can raise the soft
    // one again without privileges.
    struct rlimit limit = {bytes, previous_.rlim_max};
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    // The limit is lifted before the signal handler comes back, so no write can meet the limit
    // with the default handler in place.
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Active() const { return active_; }

 private:
  struct rlimit previous_ {};
  void (*previousHandler_)(int) = SIG_DFL;
  bool active_ = false;
};

class Transfers : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ConnectAndLogin(client);
  }
  // PORT for a listener of the client.
  std::string Port(const ClientListener& listener) {
    // PORT carries the port as two bytes, high one first: 1025 is sent as 4,1.
    unsigned p = listener.Port();
    return client.Command("PORT 127,0,0,1," + std::to_string(p / 256) + "," +
                          std::to_string(p % 256));
  }
  // Waits until the session's transfer has ended and the data connection is gone.
  bool WaitIdle(int timeoutMs = 10000) {
    // With no session the condition stays false, so the wait runs to its timeout and fails instead
    // of following a null pointer.
    return platform::RunMessageLoopUntil(
        [&] { return Session() && Session()->XferState == TS_IDLE; }, timeoutMs);
  }

  // Logs in again, so the account's settings as the test has set them count.
  void Relogin() {
    client.Command("REIN");
    client.Login("BOB", "secret");
  }
  // A 16 MB download under way: the client has read its first 100000 bytes and stops reading.
  ClientSocket StartBigDownload(unsigned seed) {
    // Far more than the client takes, so the session is still sending when the client stops
    // reading and the test can step in mid-transfer.
    drive.WriteFile("big.bin", RandomBytes(16 << 20, seed));
    ClientSocket data = client.Passive();
    client.Send("RETR big.bin");
    client.Reply();
    data.ReceiveSome(100000);
    return data;
  }

  FtpClient client;
};

TEST_F(Transfers, PassiveAndActiveDownloadsAreByteIdentical) {
  std::string contents = RandomBytes(1000000, 1);
  drive.WriteFile("pub/data.bin", contents);
  client.Command("TYPE A");  // no conversion in any type
  {
    ClientSocket data = client.Passive();
    ASSERT_TRUE(data.IsOpen());
    client.Send("RETR /pub/data.bin");
    // No PORT has been sent yet, so the text shows the port of the client's control connection.
    // The active transfer below shows the listener's port.
    EXPECT_EQ(client.Reply(),
              Lines{"150 ASCII data connection for data.bin (127.0.0.1," +
                    std::to_string(client.control.LocalPort()) + ") (1000000 bytes)."});
    EXPECT_EQ(data.ReceiveAll() == contents, true);
    EXPECT_EQ(client.Reply(), Lines{"226 Transfer complete - file data.bin sent successfully"});
  }
  client.Command("TYPE I");
  ClientListener listener;
  EXPECT_EQ(Port(listener), "200 PORT Command OK");
  // A relative path in another case finds the same file, and the reply gives the name as it is on
  // disk.
  client.Send("RETR pub/DATA.BIN");
  EXPECT_EQ(client.Reply(), Lines{"150 Binary data connection for data.bin (127.0.0.1," +
                                  std::to_string(listener.Port()) + ") (1000000 bytes)."});
  ClientSocket data = listener.Accept();
  ASSERT_TRUE(data.IsOpen());
  EXPECT_TRUE(data.ReceiveAll() == contents);
  EXPECT_EQ(client.Reply(), Lines{"226 Transfer complete - file data.bin sent successfully"});
  EXPECT_TRUE(frame.HasLog("Sent file c:\\pub\\data.bin successfully (", LK_GET));
  EXPECT_TRUE(frame.HasLog(" - 1000000 bytes)", LK_GET));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Session()->FilesDown, 2u);
  // Both transfers count, 1000000 bytes each. NrDownloads is shared by all sessions and is back at
  // 0 once none is running.
  EXPECT_EQ(Session()->BytesDown, 2000000u);
  EXPECT_EQ(RFTPSComInterp::NrDownloads, 0);
}

TEST_F(Transfers, PassiveAndActiveUploadsAreByteIdentical) {
  std::string contents = RandomBytes(700000, 2);
  {
    ClientSocket data = client.Passive();
    client.Send("STOR up1.bin");
    EXPECT_EQ(client.Reply().at(0).rfind("150 ASCII data connection for up1.bin (127.0.0.1,", 0), 0u);
    ASSERT_TRUE(data.SendAll(contents));
    // Closing the data connection is what marks the end of the file; the final reply comes only
    // after it.
    data.Close();
    EXPECT_EQ(client.Reply(), Lines{"226 Transfer complete - file up1.bin received successfully"});
  }
  EXPECT_TRUE(drive.ReadFile("up1.bin") == contents);
  ClientListener listener;
  Port(listener);
  client.Send("STOR up2.bin");
  EXPECT_EQ(client.Reply().at(0).substr(0, 3), "150");
  ClientSocket data = listener.Accept();
  ASSERT_TRUE(data.SendAll(contents));
  data.Close();
  EXPECT_EQ(client.Reply(), Lines{"226 Transfer complete - file up2.bin received successfully"});
  EXPECT_TRUE(drive.ReadFile("up2.bin") == contents);
  EXPECT_TRUE(frame.HasLog("Received file c:\\up2.bin successfully (", LK_PUT));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Session()->FilesUp, 2u);
  EXPECT_EQ(Session()->BytesUp, 1400000u);
  EXPECT_EQ(RFTPSComInterp::NrUploads, 0);
}

TEST_F(Transfers, APassiveListenerServesOneTransferAndPortsAddressStays) {
  drive.WriteFile("e.txt", "");
  ClientListener listener;
  Port(listener);
  unsigned short first = client.Pasv();
  unsigned short second = client.Pasv();
  ASSERT_NE(second, 0);
  ClientSocket stale;
  EXPECT_FALSE(stale.Connect(first)) << "the second PASV replaced the first listener";
  {
    ClientSocket data;
    ASSERT_TRUE(data.Connect(second));
    client.Send("RETR e.txt");
    // Passive, but the text still shows the last PORT's address.
    EXPECT_EQ(client.Reply(), Lines{"150 ASCII data connection for e.txt (127.0.0.1," +
                                    std::to_string(listener.Port()) + ") (0 bytes)."});
    EXPECT_EQ(data.ReceiveAll(), "");
    EXPECT_EQ(client.Reply(), Lines{"226 Transfer complete - file e.txt sent successfully"});
    EXPECT_TRUE(frame.HasLog("Sent file c:\\e.txt successfully (0 bytes/sec - 0 bytes)", LK_GET));
  }
  ClientSocket again;
  EXPECT_FALSE(again.Connect(second)) << "the listener served its one transfer";
  ASSERT_TRUE(WaitIdle());
  // No passive listener is left, so the session falls back to the address of the PORT sent at the
  // start of the test.
  client.Send("RETR e.txt");
  client.Reply();
  ClientSocket data = listener.Accept();
  EXPECT_TRUE(data.IsOpen()) << "without a new PASV the next transfer connects actively";
  EXPECT_EQ(data.ReceiveAll(), "");
  EXPECT_EQ(client.Reply().at(0).substr(0, 4), "226 ");
}

TEST_F(Transfers, ActiveConnectionsComeFromTheControlPortMinusOne) {
  {
    // The host may have given that port to another connection (even the client's own control
    // connection); the server then takes any port, as the next test shows.
    ClientListener probe(static_cast<unsigned short>(port - 1));
    // The probe only finds out whether the port can be taken. It is closed at the end of this
    // block, so the server can use the port itself.
    if (!probe.Port()) GTEST_SKIP() << "port " << port - 1 << " is in use already";
  }
  drive.WriteFile("x.txt", "abc");
  ClientListener listener;
  Port(listener);
  client.Send("RETR x.txt");
  client.Reply();
  ClientSocket data = listener.Accept();
  EXPECT_EQ(data.ReceiveAll(), "abc");
  EXPECT_EQ(listener.LastPeer(), "127.0.0.1:" + std::to_string(port - 1));
  client.Reply();
}

TEST_F(Transfers, ActiveConnectionsUseAnyPortWhenTheControlPortMinusOneIsTaken) {
  // Unlike the probe in the test before, this listener holds the port until the test ends, which
  // forces the server to another one.
  ClientListener holder(static_cast<unsigned short>(port - 1));
  if (!holder.Port()) GTEST_SKIP() << "port " << port - 1 << " is in use already";
  drive.WriteFile("x.txt", "abc");
  ClientListener listener;
  Port(listener);
  client.Send("RETR x.txt");
  EXPECT_EQ(client.Reply().at(0).substr(0, 4), "150 ");
  ClientSocket data = listener.Accept();
  ASSERT_TRUE(data.IsOpen());
  EXPECT_EQ(data.ReceiveAll(), "abc");
  EXPECT_EQ(client.Reply(), Lines{"226 Transfer complete - file x.txt sent successfully"});
}

TEST_F(Transfers, PortAcceptsOnlyTheClientsOwnAddress) {
  // In order: another host's address, too few numbers, a number above 255, no parameter, letters,
  // and a negative number.
  const char* refused[] = {"PORT 10,0,0,1,4,1", "PORT 127,0,0,1,4", "PORT 127,0,0,1,256,1",
                           "PORT", "PORT a,b,c,d,e,f", "PORT 127,0,0,1,-1,1"};
  for (const char* line : refused)
    EXPECT_EQ(client.Command(line), "501 Syntax error in parameters") << line;
  EXPECT_STREQ(Session()->DataIP, "127.0.0.1");
  EXPECT_EQ(client.Command("PORT 127, 0, 0, 1, 4, 1"), "200 PORT Command OK");
  // The blanks after the commas are accepted, and 4 * 256 + 1 = 1025.
  EXPECT_EQ(Session()->DataPort, 1025);
}

TEST_F(Transfers, RestartedDownloadAndUploadUseTheOffset) {
  std::string contents = RandomBytes(50000, 3);
  drive.WriteFile("r.bin", contents);
  {
    ClientSocket data = client.Passive();
    // REST is sent after PASV, directly before the transfer command, because a command in between
    // can drop the offset, as NOOP does further down.
    client.Command("REST 30000");
    client.Send("RETR r.bin");
    client.Reply();
    EXPECT_TRUE(data.ReceiveAll() == contents.substr(30000));
    client.Reply();
  }
  {
    ClientSocket data = client.Passive();
    client.Command("REST 60000");
    client.Send("RETR r.bin");
    client.Reply();
    EXPECT_EQ(data.ReceiveAll(), "") << "beyond the end: nothing, and success";
    EXPECT_EQ(client.Reply(), Lines{"226 Transfer complete - file r.bin sent successfully"});
  }
  drive.WriteFile("u.bin", contents);
  {
    ClientSocket data = client.Passive();
    // The upload keeps the first 100 bytes, cuts away the other 49900 and writes from there, so
    // the file ends up 104 bytes long.
    client.Command("REST 100");
    client.Send("STOR u.bin");
    client.Reply();
    data.SendAll("tail");
    data.Close();
    EXPECT_EQ(client.Reply().at(0).substr(0, 3), "226");
    EXPECT_TRUE(drive.ReadFile("u.bin") == contents.substr(0, 100) + "tail");
  }
  {
    ClientSocket data = client.Passive();
    client.Command("REST 100");
    client.Command("NOOP");
    client.Send("STOR u.bin");
    client.Reply();
    data.SendAll("new");
    data.Close();
    client.Reply();
    EXPECT_EQ(drive.ReadFile("u.bin"), "new") << "NOOP dropped the offset";
  }
}

TEST_F(Transfers, RestartOffsetEndsWithTheTransferCommandThatFailed) {
  std::string contents = RandomBytes(5000, 4);
  drive.WriteFile("b.bin", contents);
  client.Command("REST 100");
  // The failed command uses up the offset although nothing was sent; otherwise the next, unrelated
  // download would silently lack its first 100 bytes.
  EXPECT_EQ(client.Command("RETR missing.bin"), "550 File /c:/missing.bin not found");
  ClientSocket data = client.Passive();
  client.Send("RETR b.bin");
  client.Reply();
  EXPECT_TRUE(data.ReceiveAll() == contents) << "the whole file, not from byte 100";
  client.Reply();
}

TEST_F(Transfers, AppendAddsToTheFileAndCreditsOnlyTheBytesSent) {
  drive.WriteFile("log.txt", std::string(1000, 'a'));
  account.RatioKind = "BytesOverall";
  Relogin();
  // Taken after the new login, so only the questions of the upload are looked at.
  size_t from = frame.Questions.size();
  ClientSocket data = client.Passive();
  client.Send("APPE log.txt");
  client.Reply();
  data.SendAll(std::string(100, 'b'));
  data.Close();
  EXPECT_EQ(client.Reply(), Lines{"226 Transfer complete - file log.txt received successfully"});
  EXPECT_EQ(drive.ReadFile("log.txt"), std::string(1000, 'a') + std::string(100, 'b'));
  std::vector<std::string> credits;
  for (size_t i = from; i < frame.Questions.size(); ++i)
    if (frame.Questions[i].Type == SQ_RATIOS_CREDIT) credits.push_back(frame.Questions[i].Data);
  // One credit for the 100 bytes that travelled, not for the 1100 the file now holds.
  EXPECT_EQ(credits, std::vector<std::string>{"100.000000"});
}

TEST_F(Transfers, UniqueNamesFollowTheEightDotThreeRule) {
  drive.WriteFile("report.tex", "x");
  drive.WriteFile("report1.tex", "x");
  struct Case {
    const char* line;
    const char* reply;
  };
  // The extension is cut to three letters, giving report.tex. That name and report1.tex exist, so
  // the number goes up to 2. Without a name the server counts up its own names, and the second
  // STOU must skip the file the first one made.
  const Case cases[] = {
      {"STOU report.text", "150 FILE: /c:/report2.tex"},
      {"STOU", "150 FILE: /c:/ftp00000"},
      {"STOU", "150 FILE: /c:/ftp00001"},
  };
  for (const Case& c : cases) {
    ClientListener listener;
    Port(listener);
    client.Send(c.line);
    EXPECT_EQ(client.Reply(), Lines{c.reply});
    ClientSocket data = listener.Accept();
    data.SendAll("u");
    data.Close();
    EXPECT_EQ(client.Reply().at(0).substr(0, 4), "226 ");
  }
  EXPECT_EQ(drive.ReadFile("report2.tex"), "u");
  EXPECT_EQ(drive.ReadFile("ftp00001"), "u");
}

TEST_F(Transfers, AbortDuringADownloadRepliesTwiceAndGivesTheChargeBack) {
  account.RatioKind = "FilesOverall";
  account.StoredCredit = 1;
  Relogin();
  ClientSocket data = StartBigDownload(5);
  Settle(100);
  // The one file of credit is taken when the download starts, not when it ends, so the abort has
  // something to return.
  EXPECT_EQ(account.StoredCredit, 0);
  // Two replies answer one ABOR: the first ends the transfer, the second answers the command
  // itself. Both must be read, or later checks would see the wrong reply.
  EXPECT_EQ(client.CommandLines("ABOR"),
            Lines{"426 Data connection closed - file transfer big.bin aborted"});
  EXPECT_EQ(client.Reply(), Lines{"226 Aborted OK"});
  EXPECT_TRUE(frame.HasLog("Error sending file c:\\big.bin, aborting (client aborted transfer)",
                           LK_GET));
  EXPECT_EQ(account.StoredCredit, 1);
  EXPECT_EQ(Session()->FilesDown, 0u);
  EXPECT_EQ(Session()->XferState, TS_IDLE);
}

TEST_F(Transfers, ADownloadThatNeverStartsGivesItsChargeBack) {
  drive.WriteFile("f.bin", "data");
  account.RatioKind = "FilesOverall";
  account.StoredCredit = 1;
  Relogin();
  client.Command("PASV");
  client.Send("RETR f.bin");  // the client never connects
  Settle();
  // The session waits for the data connection and has sent no 150 yet, but the charge is already
  // made. ABOR therefore brings a single reply here.
  EXPECT_EQ(Session()->XferState, TS_WAIT_RETR);
  EXPECT_EQ(account.StoredCredit, 0);
  EXPECT_EQ(client.Command("ABOR"), "226 Aborted OK");
  EXPECT_EQ(account.StoredCredit, 1);
  EXPECT_EQ(Session()->FilesDown, 0u);
  EXPECT_EQ(client.Command("RETR f.bin").substr(0, 4), "150 ") << "the credit serves again";
}

TEST_F(Transfers, RefusedForLackOfCreditLeavesTheCountAlone) {
  drive.WriteFile("f.bin", "data");
  account.RatioKind = "FilesPerSession";
  Relogin();
  EXPECT_EQ(client.Command("RETR f.bin"), "550 Sorry, insufficient credit for download - upload first");
  // The refusal comes before the download is counted, so there is no count to take back.
  EXPECT_EQ(Session()->FilesDown, 0u);
}

TEST_F(Transfers, ResetDuringAnUploadDeletesThePartialFile) {
  ClientSocket data = client.Passive();
  client.Send("STOR part.bin");
  client.Reply();
  data.SendAll(RandomBytes(40000, 6));
  Settle(100);
  // A reset, not a close: a close would mean the end of the file and a successful upload.
  data.Reset();
  EXPECT_EQ(client.Reply(), Lines{"426 Data connection closed - receive file part.bin aborted"});
  EXPECT_TRUE(frame.HasLog("Error receiving file c:\\part.bin, aborting (client closed data connection)",
                           LK_PUT));
  EXPECT_EQ(access(drive.HostPath("part.bin").c_str(), F_OK), -1);
  EXPECT_EQ(Session()->FilesUp, 0u);
}

TEST_F(Transfers, AFailedUploadBeforeItsFirstBytesLeavesTheOldFile) {
  std::string original = RandomBytes(30000, 7);
  struct Case {
    const char* name;
    const char* rest;      // a REST line first, or null
    size_t sendBefore;     // bytes the client sends before it fails
    bool connect;          // the client connects (else ABOR while waiting)
    std::string expected;  // the file afterwards
  };
  // The old file is touched only when the first bytes arrive, so three of the cases leave it
  // whole. In the last one it has already been cut to the restart offset: the failed upload's
  // bytes go, and the 5 bytes before the offset stay.
  const Case cases[] = {
      {"ABOR while waiting", nullptr, 0, false, original},
      {"reset before any byte", nullptr, 0, true, original},
      {"REST 5, reset before any byte", "REST 5", 0, true, original},
      {"REST 5, reset after a chunk", "REST 5", 20000, true, original.substr(0, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drive.WriteFile("keep.bin", original);
    ClientSocket data;
    if (c.connect) {
      data = client.Passive();
    } else {
      // PASV alone opens the listener without connecting to it, which leaves the upload waiting.
      client.Command("PASV");
    }
    if (c.rest) client.Command(c.rest);
    client.Send("STOR keep.bin");
    if (c.connect) {
      client.Reply();
      if (c.sendBefore) data.SendAll(RandomBytes(c.sendBefore, 8));
      // Gives the session time to take the bytes, since a reset can discard data that has not been
      // read yet.
      Settle(100);
      data.Reset();
      EXPECT_EQ(client.Reply().at(0).substr(0, 4), "426 ");
    } else {
      Settle();
      EXPECT_EQ(client.Command("ABOR"), "226 Aborted OK");
    }
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(drive.ReadFile("keep.bin") == c.expected);
  }
}

TEST_F(Transfers, QuotaIsChargedPerChunkAndGivenBackForReplacedAndFailedFiles) {
  account.QuotaOn = true;
  account.QuotaMax = 100000;
  Relogin();
  drive.WriteFile("q.bin", std::string(300, 'o'));
  // Set by hand, because WriteFile puts the file on the drive without passing through the quota.
  account.QuotaUsed = 300;
  {
    ClientSocket data = client.Passive();
    client.Send("STOR q.bin");
    client.Reply();
    data.SendAll(std::string(40000, 'n'));
    data.Close();
    client.Reply();
  }
  EXPECT_EQ(account.QuotaUsed, 40000) << "the replaced file's 300 bytes went back";
  {
    ClientSocket data = client.Passive();
    client.Command("REST 1000");
    client.Send("STOR q.bin");
    client.Reply();
    data.SendAll(std::string(500, 'r'));
    data.Close();
    client.Reply();
  }
  // The file of 40000 is cut to 1000 and 500 are added, so 1500 bytes stay charged.
  EXPECT_EQ(account.QuotaUsed, 1500) << "a restart keeps its first bytes charged";
  // Takes effect without a new login: the limit is checked by the account at each charge. With
  // 1500 used, 40000 more cannot fit into 20000.
  account.QuotaMax = 20000;
  {
    ClientSocket data = client.Passive();
    client.Send("STOR other.bin");
    client.Reply();
    data.SendAll(std::string(40000, 'x'));
    EXPECT_EQ(client.Reply(),
              Lines{"452 Sorry, insufficient disk quota - receive file other.bin aborted"});
  }
  EXPECT_TRUE(frame.HasLog("(insufficient disk quota)", LK_PUT));
  // The chunks accepted before the refusal were charged too and had to go back.
  EXPECT_EQ(account.QuotaUsed, 1500);
}

TEST_F(Transfers, APassiveConnectionFromAnotherHostIsShutOut) {
  drive.WriteFile("p.txt", "private");
  ASSERT_NE(client.Pasv(), 0);
  ClientSocket stranger;
  // The third argument gives the stranger a different loopback address to come from, so one
  // machine can play two hosts.
  ASSERT_TRUE(stranger.Connect(client.PassivePort(), "127.0.0.1", "127.0.0.2"));
  client.Send("RETR p.txt");
  EXPECT_TRUE(stranger.WaitClosed());
  EXPECT_EQ(stranger.ReceiveAll(), "");
  EXPECT_TRUE(frame.HasLog("Refused passive data connection from 127.0.0.2", LK_SECURITY));
  ClientSocket data;
  // Shutting the stranger out must not use up the listener: it still serves the right client, and
  // the 150 reply is read only now.
  ASSERT_TRUE(data.Connect(client.PassivePort()));
  EXPECT_EQ(client.Reply().at(0).substr(0, 4), "150 ");
  EXPECT_EQ(data.ReceiveAll(), "private");
  EXPECT_EQ(client.Reply(), Lines{"226 Transfer complete - file p.txt sent successfully"});
}

TEST_F(Transfers, QuitWaitsForTheRunningTransfer) {
  std::string contents = RandomBytes(8 << 20, 13);
  drive.WriteFile("q.bin", contents);
  ClientSocket data = client.Passive();
  client.Send("RETR q.bin");
  client.Reply();
  EXPECT_EQ(client.Command("QUIT"), "221 Goodbye!");
  // QUIT is answered at once, but the control connection stays open for the final reply of the
  // transfer. Until then further commands are turned away.
  EXPECT_EQ(client.Command("NOOP"), "421 Connection closing - QUIT received");
  EXPECT_TRUE(data.ReceiveAll() == contents);
  EXPECT_EQ(client.Reply(), Lines{"226 Transfer complete - file q.bin sent successfully"});
  EXPECT_TRUE(client.control.WaitClosed());
  EXPECT_TRUE(WaitSessions(0));
}

TEST_F(Transfers, BusySessionRefusesASecondTransfer) {
  drive.WriteFile("f.bin", "x");
  client.Command("PASV");
  client.Send("RETR f.bin");
  Settle();
  // The client never connects, so the first download is only waiting; that is enough to make the
  // session busy for both directions.
  EXPECT_EQ(client.Command("RETR f.bin"), "450 Try later - data connection in use");
  EXPECT_EQ(client.Command("STOR g.bin"), "450 Try later - data connection in use");
}

TEST_F(Transfers, SizesAndOffsetsBeyondFourGigabytes) {
  std::string host = drive.HostPath("sparse.bin");
  int fd = open(host.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  const off_t size = 5000000000LL;
  // Writing only the last 3 bytes makes a file of 5000000000 bytes whose unwritten part reads as
  // zeros and takes almost no disk space.
  ASSERT_EQ(pwrite(fd, "END", 3, size - 3), 3);
  close(fd);
  ClientSocket data = client.Passive();
  client.Command("REST 4999999990");
  client.Send("RETR sparse.bin");
  Lines opening = client.Reply();
  ASSERT_EQ(opening.size(), 1u);
  EXPECT_NE(opening[0].find("(5000000000 bytes)."), std::string::npos) << opening[0];
  std::string tail = data.ReceiveAll();
  // 10 bytes are left from offset 4999999990: seven zeros and the three written. An offset cut to
  // 32 bits would start elsewhere.
  EXPECT_EQ(tail, std::string(7, '\0') + "END");
  client.Reply();
}

// The refusal of a write can come after the session's last look at its upload: the bytes went
// to the file after their chunk had been taken, and the session ends before it hears of it. The
// operator still reads the disk-full reason, and the quota gets back what never reached the file.
TEST_F(Transfers, AnUploadsRefusalMetAsItsSessionEndsIsStillTold) {
  const std::string full(4096, 'o');
  struct Case {
    const char* name;
    std::function<void(RFTPSComInterp*)> end;
  } cases[] = {
      {"the session closes", [](RFTPSComInterp* session) { session->CloseSession(); }},
      {"the session is deleted", [this](RFTPSComInterp*) { frame.DeleteSessions(); }},
  };
  account.QuotaOn = true;
  account.QuotaMax = 100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round ends its session, so it needs a client of its own. That client connected last, so
    // Session() below is its session.
    FtpClient uploader;
    ConnectAndLogin(uploader);
    drive.WriteFile("full.bin", full);
    account.QuotaUsed = 4096;
    // The limit equals the size of the existing file, so the first appended byte is already
    // refused while the old contents stay readable.
    FileSizeLimit limit(full.size());
    ASSERT_TRUE(limit.Active());
    ClientSocket data = uploader.Passive();
    uploader.Send("APPE full.bin");
    uploader.Reply();
    data.SendAll(std::string(XFER_CHUNK_SIZE, 'n'));
    // Fetched before the end step, since in the second case the session no longer exists
    // afterwards.
    RFTPSComInterp* session = Session();
    // One whole chunk: the session takes it, and hears nothing more until the next.
    ASSERT_TRUE(platform::RunMessageLoopUntil(
        [&] { return session->XferBytes == XFER_CHUNK_SIZE; }, 5000));
    size_t logged = frame.Log.size();
    c.end(session);
    EXPECT_EQ(drive.ReadFile("full.bin"), full);
    EXPECT_EQ(account.QuotaUsed, 4096) << "the chunk never reached the file";
    std::vector<std::string> told;
    for (size_t i = logged; i < frame.Log.size(); ++i)
      if (frame.Log[i].first == LK_PUT && frame.Log[i].second.find("full.bin") != std::string::npos)
        told.push_back(frame.Log[i].second.substr(frame.Log[i].second.find(") ") + 2));
    // Exactly one line: the reason is told once, however the session ends. The text before the
    // first closing bracket is dropped, so only the message is compared.
    EXPECT_EQ(told, Lines{"Error receiving file c:\\full.bin, aborting (error writing to disk - "
                          "no space?)"});
  }
}

TEST_F(Transfers, ClosingTheSessionMidTransferStopsTheDataConnectionFirst) {
  ClientSocket data = StartBigDownload(10);
  Settle(100);
  ASSERT_TRUE(Session()->DataSocket);
  // Makes sure a send is really pending, or the check after the close would hold for no reason.
  ASSERT_TRUE(Session()->DataSocket->Sending);
  Session()->CloseSession();
  // The session object still exists after CloseSession, so its fields can be read; only the
  // transfer has been taken down.
  EXPECT_EQ(Session()->XferBuffer, nullptr);
  EXPECT_EQ(Session()->DataSocket->Sending, 0) << "no send may go on from the freed buffer";
  EXPECT_EQ(Session()->LoginState, SS_CLOSING);
  EXPECT_EQ(RFTPSComInterp::NrDownloads, 0);
  EXPECT_EQ(client.Command("NOOP"), "421 Connection closing - QUIT received");
}

TEST_F(Transfers, DeletingASessionDuringADownloadGivesTheChargeBack) {
  account.RatioKind = "FilesOverall";
  account.StoredCredit = 1;
  Relogin();
  ClientSocket data = StartBigDownload(11);
  EXPECT_EQ(account.StoredCredit, 0);
  EXPECT_EQ(RFTPSComInterp::NrDownloads, 1);
  // Deleted without a close or an abort first, so the destructor alone has to return the charge
  // and lower the shared count.
  frame.DeleteSessions();
  EXPECT_EQ(account.StoredCredit, 1);
  EXPECT_EQ(RFTPSComInterp::NrDownloads, 0);
}

TEST_F(Transfers, ADeviceIsNeverSizedCutOrDeleted) {
  std::string printer = drive.Folder() + "/printer.out";
  {
    FILE* file = std::fopen(printer.c_str(), "wb");
    std::fputs("queued", file);
    std::fclose(file);
  }
  drive.LinkDevice("lpt1", printer);
  {
    ClientSocket data = client.Passive();
    client.Send("RETR lpt1:");
    Lines opening = client.Reply();
    ASSERT_EQ(opening.size(), 1u);
    // The file behind the device holds 6 bytes, yet the size shown is 0: a device is not asked for
    // its size.
    EXPECT_NE(opening[0].find("(0 bytes)."), std::string::npos) << opening[0];
    data.ReceiveAll();
    client.Reply();
  }
  {
    ClientSocket data = client.Passive();
    client.Send("STOR LPT1:");
    EXPECT_EQ(client.Reply().at(0).substr(0, 4), "150 ");
    data.SendAll(RandomBytes(20000, 12));
    Settle(100);
    // For an ordinary file this reset would delete what was received. The device must still exist,
    // with its first 6 bytes in place.
    data.Reset();
    EXPECT_EQ(client.Reply().at(0).substr(0, 4), "426 ");
  }
  ASSERT_TRUE(WaitIdle());
  FILE* file = std::fopen(printer.c_str(), "rb");
  ASSERT_TRUE(file) << "the failed upload left the device alone";
  char head[7] = {};
  EXPECT_EQ(std::fread(head, 1, 6, file), 6u);
  std::fclose(file);
  EXPECT_STREQ(head, "queued");
}

TEST_F(Transfers, AFileChangedWhileItIsSentGivesFreshChunksOrFails) {
  // Each chunk is what a fresh read of the file gave when it was read: the bytes before some
  // chunk boundary are the old file's, those after it the changed file's.
  enum class Change { Append, Truncate, Replace, Delete };
  struct Case {
    const char* name;
    Change change;
  };
  const Case cases[] = {{"appended", Change::Append},
                        {"truncated", Change::Truncate},
                        {"replaced", Change::Replace},
                        {"deleted", Change::Delete}};
  const size_t size = 32 << 20;  // more than the host's socket buffers hold
  unsigned seed = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = RandomBytes(size, ++seed);
    drive.WriteFile("moving.bin", before);
    std::string host = drive.HostPath("moving.bin");
    ClientSocket data = client.Passive();
    client.Send("RETR moving.bin");
    ASSERT_EQ(client.Reply().at(0).substr(0, 4), "150 ");
    // The first part is read before the change, which leaves most of the file to be sent after it.
    std::string got = data.ReceiveSome(1 << 20);
    std::string after;
    switch (c.change) {
      case Change::Append: {
        std::string more = RandomBytes(100000, ++seed);
        FILE* file = std::fopen(host.c_str(), "ab");
        ASSERT_TRUE(file);
        std::fwrite(more.data(), 1, more.size(), file);
        std::fclose(file);
        after = before + more;
        break;
      }
      case Change::Truncate:
        after = before.substr(0, size / 2 + 100);
        // Half the size plus 100 bytes, so the new end does not fall on the halfway mark.
        ASSERT_EQ(truncate(host.c_str(), static_cast<off_t>(after.size())), 0);
        break;
      case Change::Replace:
        after = RandomBytes(size - 5000, ++seed);
        drive.WriteFile("moving.new", after);
        // The rename puts a different file under the same name. A session that kept reading the
        // one it opened first would go on sending the old bytes.
        ASSERT_EQ(std::rename(drive.HostPath("moving.new").c_str(), host.c_str()), 0);
        break;
      case Change::Delete:
        ASSERT_EQ(unlink(host.c_str()), 0);
        break;
    }
    got += data.ReceiveAll();
    std::string reply = client.Reply().at(0);
    // Counts the leading bytes that equal the old file, comparing no further than the shorter of
    // the two.
    size_t same = std::mismatch(got.begin(), got.begin() + std::min(got.size(), before.size()),
                                before.begin())
                      .first -
                  got.begin();
    // Rounded down to a chunk boundary, because a few bytes of the changed chunk may equal the old
    // ones by chance. From this boundary on, everything must come from the changed file.
    size_t boundary = same / XFER_CHUNK_SIZE * XFER_CHUNK_SIZE;
    if (c.change == Change::Delete) {
      EXPECT_EQ(reply.substr(0, 4), "426 ");
      EXPECT_EQ(same, got.size()) << "only the old file's bytes";
      // Chunks read before the deletion are still sent in full; the failure comes at the next
      // read.
      EXPECT_EQ(got.size() % XFER_CHUNK_SIZE, 0u) << "whole chunks";
      EXPECT_LT(got.size(), size);
    } else {
      EXPECT_EQ(reply, "226 Transfer complete - file moving.bin sent successfully");
      EXPECT_GT(boundary, 0u);
      EXPECT_EQ(got.size(), after.size());
      EXPECT_TRUE(got.compare(boundary, std::string::npos, after, boundary) == 0)
          << "from byte " << boundary << " on, the bytes are the changed file's";
    }
    ASSERT_TRUE(WaitIdle());
  }
}

TEST_F(Transfers, ADeviceStreamsWhatItGivesWhateverItsSize) {
  // A port's size says nothing: its chunks are read from it, until it has nothing more to give.
  std::string port = drive.Folder() + "/port";
  ASSERT_EQ(mkfifo(port.c_str(), 0600), 0);
  drive.LinkDevice("com2", port);
  // Opened for reading and writing, the pipe does not wait for another side. It also keeps a
  // writer in place, so the session must end when no bytes are waiting, not when the writer
  // leaves.
  int writer = open(port.c_str(), O_RDWR | O_NONBLOCK);  // keeps the port open for the server
  ASSERT_GE(writer, 0);
  const std::string sent = "bytes from the port";
  ASSERT_EQ(write(writer, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  ClientSocket data = client.Passive();
  client.Send("RETR com2:");
  EXPECT_NE(client.Reply().at(0).find("(0 bytes)."), std::string::npos);
  EXPECT_EQ(data.ReceiveAll(), sent);
  EXPECT_EQ(client.Reply().at(0), "226 Transfer complete - file COM2: sent successfully");
  close(writer);
}

TEST_F(Transfers, RateTextsUseOneToThreeDecimalsByTheirSize) {
  struct Case {
    uint64_t bytes;
    uint32_t milliseconds;
    const char* text;
  };
  // The expected rates equal bytes * 1000 / (milliseconds + 10), with 1000 bytes to the Kb. 5000
  // bytes in 1000 ms give 4950 a second, shown as 4.95, and 500 bytes in 0 ms give 50000 without a
  // division by zero. From 1000 up, three digits are shown.
  const Case cases[] = {
      {20000, 1000, " (19.8 Kb/sec - 20000 bytes)"},
      {500, 0, " (50.0 Kb/sec - 500 bytes)"},
      {200000, 1000, " (198 Kb/sec - 200000 bytes)"},
      {5000, 1000, " (4.95 Kb/sec - 5000 bytes)"},
      {500, 1000, " (495 bytes/sec - 500 bytes)"},
      {0, 0, " (0 bytes/sec - 0 bytes)"},
  };
  // With the clock standing still, no time passes between setting XferStart and working out the
  // rate.
  platform::SetManualClock(true);
  for (const Case& c : cases) {
    Session()->XferBytes = c.bytes;
    Session()->XferStart = GetTickCount() - c.milliseconds;
    char text[160];
    Session()->RateText(text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
  Session()->XferBytes = 0;
}

TEST_F(Transfers, DataEventsKeepTheControlConnectionAlive) {
  RFTPSComInterp::SetTimeouts(1, 1);
  Relogin();
  ClientSocket data = client.Passive();
  client.Send("STOR slow.bin");
  client.Reply();
  // Switched on only once the transfer is open, so the login and the connection run in real time.
  // TearDown switches it off again.
  platform::SetManualClock(true);
  // Two minutes of a slow upload: every data event resets the control connection's count.
  for (int second = 0; second < 120; ++second) {
    // Each second brings one event, so the idle count never gets far. Without the resets, the 120
    // seconds would outlast the short timeout set above.
    ASSERT_TRUE(data.SendAll(std::string(20000, 's')));
    PassSeconds(1);
  }
  EXPECT_EQ(frame.Sessions.size(), 1u);
  data.Close();
  EXPECT_EQ(client.Reply().at(0).substr(0, 4), "226 ");
  // All 2400000 bytes arrived, so the upload was neither cut off nor restarted on the way.
  EXPECT_EQ(drive.ReadFile("slow.bin").size(), 120u * 20000u);
}

}  // namespace
}  // namespace sessiontest
