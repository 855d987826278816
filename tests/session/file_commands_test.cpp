// CWD, CDUP, PWD, MKD, RMD, DELE, RNFR, RNTO, SIZE, MDTM, ALLO and SITE EXEC against a
// temporary drive, for named, anonymous and confined users.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "session/links.h"
#include "session/session_fixture.h"
#include "support/local_time.h"

namespace {

// lstat does not follow links, so a symbolic link counts as existing by itself, whatever its
// target.
bool Exists(const std::string& hostPath) {
  struct stat st;
  return lstat(hostPath.c_str(), &st) == 0;
}

// Follows links. A missing file gives 0, which also looks like a file without write permission, so
// the tests check the file's presence as well.
mode_t Mode(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Makes a directory refuse every change to its entries while it lives, for root too (the
// immutable flag), or for others by its mode. False where neither can be had.
class LockedDirectory {
 public:
  explicit LockedDirectory(const std::string& hostPath) : path_(hostPath) {
    int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
      int flags = 0;
      if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        // The flags are read first and written back with one bit added, so the directory's other
        // flags survive.
        flags |= FS_IMMUTABLE_FL;
        immutable_ = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
      }
      close(fd);
    }
    // The mode is the second choice and is skipped for root, whom permission bits do not hold
    // back.
    if (!immutable_ && geteuid() != 0) modeLocked_ = chmod(path_.c_str(), 0555) == 0;
  }
  // Undoes the lock that was set, since the temporary directory could not be cleared while it
  // holds. The object must therefore end before the fixture's TearDown, as a local variable of the
  // test body does.
  ~LockedDirectory() {
    if (immutable_) {
      int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY);
      int flags = 0;
      if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) close(fd);
    }
    if (modeLocked_) chmod(path_.c_str(), 0755);
  }
  bool Locked() const { return immutable_ || modeLocked_; }

 private:
  std::string path_;
  // At most one of the two is set, because the mode is tried after the flag has failed.
  bool immutable_ = false;
  bool modeLocked_ = false;
};

// Gives each test a home directory c:\ftp with known contents and one client. The tests adjust
// account, drive or settings first, then log in and compare complete replies.
class FileCommandsTest : public sessiontest::SessionTest {
 protected:
  // The base class goes first, then the files are added. readme.txt has 123 bytes, the figure the
  // SIZE test expects, and relative names in the replies resolve below /c:/ftp.
  void SetUp() override {
    SessionTest::SetUp();
    drive.MakeDir("ftp/pub");
    drive.MakeDir("ftp/empty");
    drive.WriteFile("ftp/readme.txt", std::string(123, 'r'));
    drive.WriteFile("ftp/zero.txt", "");
    account.Home = "c:\\ftp";
  }
  // Link files and message files are static settings, so they are cleared here even for tests that
  // never set them.
  void TearDown() override {
    RLinks::SetLinkFiles(nullptr, nullptr);
    RFTPSComInterp::SetDirChangeMesFiles(nullptr, nullptr);
    SessionTest::TearDown();
  }

  // The ASSERT leaves just this helper when it fails; the calling test goes on.
  void LogIn(const std::string& user = "BOB", const std::string& password = "secret") {
    ConnectAndLogin(client, user, password);
    ASSERT_NE(Session(), nullptr);
  }
  std::string Command(const std::string& line) { return client.Command(line); }
  std::string Host(const std::string& relative) { return drive.HostPath(relative); }

  struct Exchange {
    const char* command;
    const char* reply;
  };
  // The commands run in order on one connection, so each starts from the directory and state the
  // one before it left. A wrong reply is reported with its command and the rest still run.
  void Expect(std::initializer_list<Exchange> exchanges) {
    for (const Exchange& e : exchanges) EXPECT_EQ(Command(e.command), e.reply) << e.command;
  }

  sessiontest::FtpClient client;
};

TEST_F(FileCommandsTest, ChangingDirectories) {
  LogIn();
  // Names match in any case and the reply shows the spelling on disk. CWD without a name and CWD ~
  // both lead home, and from /c:/ftp two steps up end at the drive's root.
  Expect({
      {"PWD", "257 \"/c:/ftp\" is working directory"},
      {"CWD pub", "250 Directory changed to /c:/ftp/pub"},
      {"XPWD", "257 \"/c:/ftp/pub\" is working directory"},
      {"CDUP", "250 Directory changed to /c:/ftp"},
      {"CWD PUB", "250 Directory changed to /c:/ftp/pub"},
      {"XCUP", "250 Directory changed to /c:/ftp"},
      {"XCWD /c:/ftp/empty", "250 Directory changed to /c:/ftp/empty"},
      {"CWD", "250 Directory changed to /c:/ftp"},
      {"CWD readme.txt", "550 Directory /c:/ftp/readme.txt not found"},
      {"CWD nowhere", "550 Directory /c:/ftp/nowhere not found"},
      {"CWD ../..", "250 Directory changed to /c:/"},
      {"CWD ~", "250 Directory changed to /c:/ftp"},
  });
  // Rights are asked with the full local path in backslash form, so the refusal has to be written
  // that way too.
  account.RefusedPaths.insert({SQ_CHANGE_DIR, "c:\\ftp\\pub"});
  EXPECT_EQ(Command("CWD pub"), "550 Access denied to directory /c:/ftp/pub");
  // A refused change leaves the current directory as it was.
  EXPECT_EQ(Command("PWD"), "257 \"/c:/ftp\" is working directory");
}

// The first name is looked up in the directory entered, the second is one fixed file. pub has its
// own .message, so that alone is shown; empty has none, so the second file takes its place. %dir
// is already the new directory.
TEST_F(FileCommandsTest, DirectoryChangeMessages) {
  drive.WriteFile("ftp/pub/.message", "Welcome to %dir\r\nsecond line\r\n");
  drive.WriteFile("msg/second.txt", "from the second file\n");
  RFTPSComInterp::SetDirChangeMesFiles(".message", "c:\\msg\\second.txt");
  LogIn();
  EXPECT_EQ(client.CommandLines("CWD pub"),
            (std::vector<std::string>{"250-Welcome to /c:/ftp/pub", "250-second line",
                                      "250 Directory changed to /c:/ftp/pub"}));
  EXPECT_EQ(client.CommandLines("CWD /c:/ftp/empty"),
            (std::vector<std::string>{"250-from the second file",
                                      "250 Directory changed to /c:/ftp/empty"}));
  // Turns the messages off for this session; the files are still there, but the reply is down to
  // its last line.
  Session()->ShowMessages = 0;
  EXPECT_EQ(client.CommandLines("CWD /c:/ftp/pub"),
            std::vector<std::string>{"250 Directory changed to /c:/ftp/pub"});
}

TEST_F(FileCommandsTest, ConfinedUserStaysAtHome) {
  std::string outside = drive.HostPath("secret");
  drive.WriteFile("secret/s.txt", "secret");
  // Both drives exist, so "not found" in the replies below comes from the confinement and not from
  // a missing drive.
  drive.AddDrive('d');
  drive.AddDrive('e');
  ASSERT_EQ(symlink(outside.c_str(), Host("ftp/out").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/s.txt").c_str(), Host("ftp/s.lnk").c_str()), 0);
  // Each line holds a name and its target, separated by a bar. Both targets lie outside the home.
  drive.WriteFile("etc/links.txt", "cdrom|e:\\\r\nsecret|c:\\secret\r\n");
  RLinks::SetLinkFiles("c:\\etc\\links.txt", nullptr);
  // Set before the login. From then on the home is shown as "/", and steps above it end there
  // without an error.
  account.RelPaths = true;
  LogIn();
  Expect({
      {"PWD", "257 \"/\" is working directory"},
      {"CDUP", "250 Directory changed to /"},
      {"CWD ../..", "250 Directory changed to /"},
      {"CWD pub", "250 Directory changed to /pub"},
      {"CWD ../../..", "250 Directory changed to /"},
      // Drive letters are names below the current directory.
      {"CWD c:/", "550 Directory /c: not found"},
      {"CWD /c:/secret", "550 Directory /c:/secret not found"},
      {"CWD d:", "550 Directory /d: not found"},
      // Link targets outside the home are confined as well.
      {"CWD cdrom", "550 Directory /e: not found"},
      {"CWD secret", "550 Directory /c:/secret not found"},
      // So are the host's own symbolic links.
      {"CWD out", "550 Directory /out not found"},
      {"SIZE out/s.txt", "550 /out/s.txt: no such file"},
      {"SIZE s.lnk", "550 /s.lnk: no such file"},
      {"DELE s.lnk", "550 File /s.lnk not found"},
      {"RNFR s.lnk", "550 File /s.lnk not found"},
      {"PWD", "257 \"/\" is working directory"},
  });
  // DELE through the link must have removed neither the target's contents nor the link itself.
  EXPECT_EQ(drive.ReadFile("secret/s.txt"), "secret");
  EXPECT_TRUE(Exists(Host("ftp/s.lnk")));
}

TEST_F(FileCommandsTest, UnconfinedUserFollowsLinksInsideTheDrive) {
  drive.MakeDir("secret");
  // The same kind of link that is hidden from the confined user. Without RelPaths it is followed,
  // and the reply shows the link's name and not its target.
  ASSERT_EQ(symlink(drive.HostPath("secret").c_str(), Host("ftp/out").c_str()), 0);
  LogIn();
  EXPECT_EQ(Command("CWD out"), "250 Directory changed to /c:/ftp/out");
}

TEST_F(FileCommandsTest, MakeAndRemoveDirectories) {
  LogIn();
  // A new name is stored in lower case, as NEW2 shows. RMD reports a plain file as a directory
  // that is not found.
  Expect({
      {"MKD", "501 Syntax error - no directory specified"},
      {"MKD new", "257 \"/c:/ftp/new\" directory created"},
      {"MKD new", "550 Cannot create directory /c:/ftp/new"},
      {"XMKD NEW2", "257 \"/c:/ftp/new2\" directory created"},
      {"RMD", "501 Syntax error - no directory specified"},
      {"RMD pub2", "550 Directory /c:/ftp/pub2 not found"},
      {"RMD readme.txt", "550 Directory /c:/ftp/readme.txt not found"},
      {"RMD new", "250 Directory /c:/ftp/new removed"},
      {"XRMD new2", "250 Directory /c:/ftp/new2 removed"},
  });
  EXPECT_FALSE(Exists(Host("ftp/new")));
  // With a file inside, the directory stays, and the error differs from the one for a missing
  // directory.
  drive.WriteFile("ftp/pub/keep.txt", "k");
  EXPECT_EQ(Command("RMD pub"), "550 Cannot remove directory /c:/ftp/pub");
  // Rights are asked for each command, so refusals added during the session take effect at once.
  account.Refused.insert(SQ_MAKE_DIR);
  account.Refused.insert(SQ_REMOVE_DIR);
  EXPECT_EQ(Command("MKD other"), "550 Access denied");
  EXPECT_EQ(Command("RMD empty"), "550 Access denied to directory /c:/ftp/empty");
  EXPECT_TRUE(Exists(Host("ftp/empty")));
}

TEST_F(FileCommandsTest, Deleting) {
  drive.WriteFile("ftp/a.txt", "a");
  drive.WriteFile("ftp/ro.txt", "read-only");
  chmod(Host("ftp/ro.txt").c_str(), 0444);
  // A FIFO is neither a regular file nor a directory. DELE treats it as not found and must leave
  // it in place.
  ASSERT_EQ(mkfifo(Host("ftp/fifo").c_str(), 0644), 0);
  LogIn();
  Expect({
      {"DELE", "501 Syntax error - no filename specified"},
      {"DELE x.txt", "550 File /c:/ftp/x.txt not found"},
      {"DELE pub", "550 File /c:/ftp/pub not found"},
      {"DELE fifo", "550 File /c:/ftp/fifo not found"},
      {"DELE A.TXT", "250 File /c:/ftp/a.txt deleted"},
      // Named users delete read-only files.
      {"DELE ro.txt", "250 File /c:/ftp/ro.txt deleted"},
  });
  EXPECT_FALSE(Exists(Host("ftp/a.txt")));
  EXPECT_FALSE(Exists(Host("ftp/ro.txt")));
  EXPECT_TRUE(Exists(Host("ftp/fifo")));
  account.Refused.insert(SQ_DELETE_FILE);
  EXPECT_EQ(Command("DELE readme.txt"), "550 Access denied");
  EXPECT_TRUE(Exists(Host("ftp/readme.txt")));
}

TEST_F(FileCommandsTest, DevicesAreNeverDeletedOrSized) {
  drive.WriteFile("printer.out", "queued");
  // The device has a real target here, so a delete or size that got through to it would find
  // something. The names are refused with and without the colon, in either case.
  drive.LinkDevice("lpt1", Host("printer.out"));
  LogIn();
  Expect({
      {"DELE lpt1:", "550 File /c:/ftp/lpt1: not found"},
      {"DELE LPT1", "550 File /c:/ftp/lpt1 not found"},
      {"SIZE lpt1:", "550 /c:/ftp/lpt1:: no such file"},
      {"RNFR lpt1:", "550 File /c:/ftp/lpt1: not found"},
  });
  EXPECT_EQ(drive.ReadFile("printer.out"), "queued");
}

TEST_F(FileCommandsTest, QuotaOfDeletedFiles) {
  drive.WriteFile("ftp/four.txt", std::string(400, '4'));
  account.QuotaOn = true;
  account.QuotaUsed = 1000;
  account.QuotaMax = 1000;
  LogIn();
  EXPECT_EQ(Command("DELE four.txt"), "250 File /c:/ftp/four.txt deleted");
  // Deleting gives the file's size back to the quota: 1000 - 400 = 600.
  EXPECT_EQ(account.QuotaUsed, 600);
}

// The counterpart to the named user, who may delete read-only files. The refusal must leave
// contents, mode and quota untouched.
TEST_F(FileCommandsTest, AnonymousUsersCannotDeleteReadOnlyFiles) {
  drive.WriteFile("ftp/ro.txt", std::string(400, 'o'));
  chmod(Host("ftp/ro.txt").c_str(), 0444);
  account.QuotaOn = true;
  account.QuotaUsed = 1000;
  LogIn("anonymous", "guest@example.com");
  EXPECT_EQ(Command("DELE ro.txt"), "550 Cannot delete file /c:/ftp/ro.txt");
  EXPECT_EQ(drive.ReadFile("ftp/ro.txt"), std::string(400, 'o'));
  EXPECT_EQ(Mode(Host("ftp/ro.txt")) & 0222, 0u);
  EXPECT_EQ(account.QuotaUsed, 1000);
}

// A named user's delete gets past the read-only attribute. When the delete itself then fails, the
// attribute must still be there and the quota must not be credited.
TEST_F(FileCommandsTest, FailedDeleteKeepsTheFileReadOnly) {
  drive.WriteFile("ftp/locked/ro.txt", std::string(400, 'o'));
  chmod(Host("ftp/locked/ro.txt").c_str(), 0444);
  account.QuotaOn = true;
  account.QuotaUsed = 1000;
  LogIn();
  // Locked after the file is in place and its mode set, as neither could be done afterwards. The
  // lock ends with the test body, before TearDown.
  LockedDirectory lock(Host("ftp/locked"));
  // Some file systems have no immutable flag, and root is not stopped by a mode, so there may be
  // no way to force the failure.
  if (!lock.Locked()) GTEST_SKIP() << "no way to make a delete fail here";
  EXPECT_EQ(Command("DELE locked/ro.txt"), "550 Cannot delete file /c:/ftp/locked/ro.txt");
  EXPECT_TRUE(Exists(Host("ftp/locked/ro.txt")));
  EXPECT_EQ(Mode(Host("ftp/locked/ro.txt")) & 0222, 0u) << "the read-only attribute is lost";
  EXPECT_EQ(account.QuotaUsed, 1000);
}

TEST_F(FileCommandsTest, Renaming) {
  drive.WriteFile("ftp/a.txt", "contents of a");
  LogIn();
  // RNFR accepts files but not directories, and RNTO may move the file into another directory.
  // Each RNTO uses up its RNFR.
  Expect({
      {"RNTO b.txt", "503 Bad sequence - need RNFR first"},
      {"RNFR", "501 Syntax error - no filename specified"},
      {"RNFR x.txt", "550 File /c:/ftp/x.txt not found"},
      {"RNFR pub", "550 File /c:/ftp/pub not found"},
      {"RNFR A.TXT", "350 Command OK - waiting for name"},
      {"RNTO b.txt", "250 File renamed to /c:/ftp/b.txt"},
      {"RNFR b.txt", "350 Command OK - waiting for name"},
      {"RNTO pub/c.txt", "250 File renamed to /c:/ftp/pub/c.txt"},
  });
  EXPECT_FALSE(Exists(Host("ftp/a.txt")));
  EXPECT_EQ(drive.ReadFile("ftp/pub/c.txt"), "contents of a");

  // An existing file is never replaced.
  Expect({
      {"RNFR pub/c.txt", "350 Command OK - waiting for name"},
      {"RNTO README.TXT", "553 Cannot rename to /c:/ftp/readme.txt"},
  });
  EXPECT_EQ(drive.ReadFile("ftp/readme.txt"), std::string(123, 'r'));
  EXPECT_EQ(drive.ReadFile("ftp/pub/c.txt"), "contents of a");

  // An empty name or a refusal ends the rename.
  Expect({
      {"RNFR pub/c.txt", "350 Command OK - waiting for name"},
      {"RNTO", "501 Syntax error - no filename specified"},
      {"RNTO d.txt", "503 Bad sequence - need RNFR first"},
  });
  // The new name needs the delete right too. Only d.txt is refused here, so RNFR still succeeds
  // and the refusal comes with RNTO.
  account.RefusedPaths.insert({SQ_DELETE_FILE, "c:\\ftp\\d.txt"});
  Expect({
      {"RNFR pub/c.txt", "350 Command OK - waiting for name"},
      {"RNTO d.txt", "550 Access denied"},
      {"RNTO d.txt", "503 Bad sequence - need RNFR first"},
  });
  // For the old name the same right is asked at RNFR, before any rename is pending.
  account.RefusedPaths.insert({SQ_DELETE_FILE, "c:\\ftp\\pub\\c.txt"});
  EXPECT_EQ(Command("RNFR pub/c.txt"), "550 Access denied");
  EXPECT_EQ(drive.ReadFile("ftp/pub/c.txt"), "contents of a");
}

TEST_F(FileCommandsTest, Sizes) {
  ASSERT_EQ(mkfifo(Host("ftp/fifo").c_str(), 0644), 0);
  int fd = open(Host("ftp/big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 3 * 2^30 = 3221225472 bytes, which is beyond a signed 32-bit number. The file is sparse and
  // takes hardly any disk space.
  ASSERT_EQ(ftruncate(fd, 3LL << 30), 0);
  close(fd);
  LogIn();
  Expect({
      {"SIZE", "501 Syntax error - no filename specified"},
      {"SIZE readme.txt", "213 123"},
      {"SIZE README.TXT", "213 123"},
      {"SIZE zero.txt", "213 0"},
      {"SIZE big.bin", "213 3221225472"},
      {"SIZE pub", "550 /c:/ftp/pub: no such file"},
      {"SIZE fifo", "550 /c:/ftp/fifo: no such file"},
      {"SIZE none", "550 /c:/ftp/none: no such file"},
  });
  // Sizes belong to the right to list, not to the right to read.
  account.Refused.insert(SQ_LIST);
  EXPECT_EQ(Command("SIZE readme.txt"), "550 Access denied");
}

TEST_F(FileCommandsTest, ModificationTimes) {
  // Built from local time, and MDTM answers in local time as well, so the expected digits do not
  // depend on the time zone of the host.
  time_t when = testsupport::LocalTime(2005, 3, 1, 10, 30, 5);
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Host("ftp/readme.txt").c_str(), times, 0), 0);
  LogIn();
  Expect({
      {"MDTM", "501 Syntax error - no filename specified"},
      {"MDTM readme.txt", "213 20050301103005"},
      {"MDTM none", "550 /c:/ftp/none: no such file"},
  });
  // The directory was made during this run, so its time is not known in advance; the form of 14
  // digits is checked instead.
  EXPECT_TRUE(std::regex_match(Command("MDTM pub"), std::regex("213 \\d{14}")));
  account.Refused.insert(SQ_LIST);
  EXPECT_EQ(Command("MDTM readme.txt"), "550 Access denied");
}

TEST_F(FileCommandsTest, Allocation) {
  LogIn();
  struct statvfs info;
  ASSERT_EQ(statvfs(drive.DriveRoot().c_str(), &info), 0);
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Other programs may
  // write between this call and the reply, so the comparison allows one percent and a million
  // bytes.
  double available = static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
  std::smatch match;
  std::string reply = Command("ALLO 1000");
  ASSERT_TRUE(std::regex_match(reply, match,
                               std::regex("200 Command OK - (\\d+) bytes available on drive C:")))
      << reply;
  // 64 bits: a disk with more than 2 GB free shows its whole free space.
  EXPECT_NEAR(std::stod(match[1]), available, available / 100 + 1e6);
  // match points into the old reply, so it must not be read any more once reply has a new value.
  reply = Command("ALLO 1000 R 512");
  EXPECT_EQ(reply.substr(0, 17), "200 Command OK - ") << reply;
  // Still fits a signed 64-bit number (about 9.22 * 10^18), so it is refused for lack of space and
  // not as a bad number.
  reply = Command("ALLO 9000000000000000000");
  EXPECT_TRUE(std::regex_match(
      reply, std::regex("501 Not enough space - only \\d+ bytes available on drive C:")))
      << reply;
  EXPECT_EQ(Command("ALLO"), "501 Syntax error - no size specified");
  EXPECT_EQ(Command("ALLO size"), "501 Syntax error - no size specified");
}

// Adds a small script to the home directory that records how it was started: one argument per
// line, then its working directory.
class SiteExecTest : public FileCommandsTest {
 protected:
  void SetUp() override {
    FileCommandsTest::SetUp();
    // args.txt is a relative name, so it appears in the directory the program was started in.
    drive.WriteFile("ftp/bin/show.sh",
                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\npwd >> args.txt\n");
    chmod(Host("ftp/bin/show.sh").c_str(), 0755);
  }

  // The lines the program wrote, once it has run.
  std::vector<std::string> ProgramOutput(const std::string& relativeFile) {
    std::string path = Host(relativeFile);
    // The program runs on its own after the reply, so its file is polled for up to ten seconds.
    // The path from pwd is written last and holds the first slash, which marks the output as
    // complete. Arguments passed by a test must therefore contain no slash.
    platform::RunMessageLoopUntil([&] {
      std::ifstream in(path.c_str());
      std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      return all.find('/') != std::string::npos;
    }, 10000);
    std::vector<std::string> lines;
    std::ifstream in(path.c_str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(SiteExecTest, OptionsAndRights) {
  LogIn();
  Expect({
      {"SITE", "501 SITE option not supported"},
      {"SITE HELP", "501 SITE option not supported"},
      // EXEC is a whole word.
      {"SITE EXECUTE bin/show.sh", "501 SITE option not supported"},
      {"SITE EXECbin/show.sh", "501 SITE option not supported"},
      {"SITE EXEC", "501 Syntax error - no executable specified"},
      {"site exec   ", "501 Syntax error - no executable specified"},
      {"SITE EXEC bin/missing", "501 Cannot EXEC command line (error=2)"},
  });
  // None of the lines above may have started the script, not even the ones that differ from a
  // valid command by a missing blank.
  EXPECT_FALSE(Exists(Host("ftp/args.txt")));
  account.Refused.insert(SQ_EXECUTE);
  EXPECT_EQ(Command("SITE EXEC bin/show.sh x"), "501 Access denied");
  ASSERT_FALSE(frame.QuestionsOf(SQ_EXECUTE).empty());
  // The right is asked for the program alone, as a full local path without the arguments.
  EXPECT_EQ(frame.QuestionsOf(SQ_EXECUTE).back().Data, "c:\\ftp\\bin\\show.sh");
  // A program started in spite of the refusal gets 200 milliseconds to leave its file before the
  // check.
  platform::RunMessageLoopFor(200);
  EXPECT_FALSE(Exists(Host("ftp/args.txt")));
}

TEST_F(SiteExecTest, ArgumentsPassLiterallyWithoutAShell) {
  LogIn();
  ASSERT_EQ(Command("CWD pub"), "250 Directory changed to /c:/ftp/pub");
  // The program is found relative to pub and in any case. Arguments are split at blanks unless
  // double quotes hold them together, so "$(touch pwned)" without quotes becomes two arguments.
  std::string reply = Command("SITE exec ../BIN/show.sh a;b $(touch pwned) \"two words\" |x `id`");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(reply, match, std::regex("200 EXEC successfull \\(TID=(\\d+)\\)")))
      << reply;
  EXPECT_GE(std::stoul(match[1]), 32u);
  // The temporary directory may be reached through symbolic links, so the path is resolved before
  // it is compared with what the script printed.
  char real[PATH_MAX];
  ASSERT_NE(realpath(Host("ftp/pub").c_str(), real), nullptr);
  // The program runs in the session's current directory.
  EXPECT_EQ(ProgramOutput("ftp/pub/args.txt"),
            (std::vector<std::string>{"a;b", "$(touch", "pwned)", "two words", "|x", "`id`",
                                      real}));
  // A shell would have run touch and left this file behind.
  EXPECT_FALSE(Exists(Host("ftp/pub/pwned")));
}

}  // namespace
