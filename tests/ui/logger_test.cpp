// The server log: the filter by kind and mask, the line's level and time stamp, the log file,
// and the screen log's trimming with CR LF counted as two characters.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "messages/messages.h"
#include "owl/qt_test_app.h"
#include "support/host_file.h"
#include "support/temp_drive.h"
#include "ui/ftps_logger.h"
#include "ui/log_mask.h"

namespace {

using test_support::ReadHostFile;

struct LoggerFixture : ::testing::Test {
  void SetUp() override {
    TestQtApplication();
    parent.Create();
  }
  // Backs drive c:, so that the logger's c:\log.txt and HostPath("log.txt") are the same file.
  testsupport::TempDrive drive;
  TWindow parent;
};

// Each named kind is tried with its own mask bit alone, which shows it, and with the other seven
// bits set, which hides it. Kinds 0 and 9 appear at level 0 even under mask 0. Since only the low
// byte counts, 0x100 acts as 0 and hides a system line, while 0x101 acts as 1 and shows it.
TEST_F(LoggerFixture, KindAndMaskDecideWhatIsShownAndWritten) {
  struct Case {
    int Kind;
    int Mask;
    bool Shown;
    int Level;
  } cases[] = {
      {LK_SYSTEM, LM_SYSTEMMES, true, 1},       {LK_SYSTEM, 0xFE, false, 0},
      {LK_SECURITY, LM_SECURITYMES, true, 5},   {LK_SECURITY, 0xEF, false, 0},
      {LK_COMMAND, LM_FTPCOMMANDS, true, 2},    {LK_COMMAND, 0xFD, false, 0},
      {LK_REPLY, LM_FTPREPLIES, true, 6},       {LK_REPLY, 0xDF, false, 0},
      {LK_IPNAME, LM_IPNAMES, true, 5},         {LK_IPNAME, 0xBF, false, 0},
      {LK_PUT, LM_PUTS, true, 4},               {LK_PUT, 0xF7, false, 0},
      {LK_GET, LM_GETS, true, 3},               {LK_GET, 0xFB, false, 0},
      {LK_TRACE, LM_DIRTYDETAILS, true, 7},     {LK_TRACE, 0x7F, false, 0},
      {0, 0, true, 0},                          {9, 0, true, 0},
      {LK_SYSTEM, 0x100, false, 0},             {LK_SYSTEM, 0x101, true, 1},  // low byte only
  };
  const std::string line = (R"(\[(\d)\] (Mon|Tue|Wed|Thu|Fri|Sat|Sun) \d\d(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\d\d \d\d:\d\d:\d\d - the text)");
  for (const Case& c : cases) {
    std::string file = drive.HostPath("log.txt");
    std::remove(file.c_str());
    RFTPSLogger logger(&parent, 101, "c:\\log.txt", c.Mask);
    logger.Log(c.Kind, reinterpret_cast<LPARAM>("the text"));
    std::string screen = logger.GetHandle()->GetText();
    std::string written = ReadHostFile(file);
    SCOPED_TRACE("kind " + std::to_string(c.Kind) + " mask " + std::to_string(c.Mask));
    if (!c.Shown) {
      EXPECT_EQ(screen, "");
      EXPECT_EQ(written, "");
      continue;
    }
    std::smatch match;
    // regex_match must cover the whole text, so a second line or a missing CR LF fails. The first
    // group is the level digit, and ASSERT is needed because match is read next.
    ASSERT_TRUE(std::regex_match(screen, match, std::regex(line + "\r\n"))) << screen;
    EXPECT_EQ(std::stoi(match[1]), c.Level);
    EXPECT_EQ(written, screen);  // the file gets the same line with CR LF
  }
}

// LK_SCREEN text is shown without level or time stamp, although the mask is 0. LK_SETMASK and
// LK_SETFILE change the logger's settings instead of logging a line, and LK_SETMASK takes the mask
// itself as its parameter, not a pointer.
TEST_F(LoggerFixture, ControlKindsNeverReachTheFile) {
  RFTPSLogger logger(&parent, 101, "c:\\log.txt", 0);
  logger.Log(LK_SCREEN, reinterpret_cast<LPARAM>("plain screen text"));
  EXPECT_EQ(logger.GetHandle()->GetText(), "plain screen text\r\n");
  logger.Log(LK_SETMASK, LM_SYSTEMMES);
  EXPECT_EQ(logger.GetMask(), LM_SYSTEMMES);
  logger.Log(LK_SETFILE, reinterpret_cast<LPARAM>(""));
  logger.Log(LK_SYSTEM, reinterpret_cast<LPARAM>("screen only now"));
  // Still empty after two lines: the screen text bypassed the file, and the empty name had
  // switched the file off before the system line.
  EXPECT_EQ(ReadHostFile(drive.HostPath("log.txt")), "");
  logger.Log(LK_SETFILE, reinterpret_cast<LPARAM>("c:\\log.txt"));
  logger.Log(LK_SYSTEM, reinterpret_cast<LPARAM>("to the file"));
  EXPECT_NE(ReadHostFile(drive.HostPath("log.txt")).find("to the file\r\n"), std::string::npos);
}

TEST_F(LoggerFixture, UnwritableFileIsReportedAfterEveryLine) {
  // The directory is never made on the test drive, so each write fails. The report must follow
  // both lines, not just the first.
  RFTPSLogger logger(&parent, 101, "c:\\missing\\log.txt", 0xFF);
  logger.Log(LK_SYSTEM, reinterpret_cast<LPARAM>("first"));
  logger.Log(LK_SYSTEM, reinterpret_cast<LPARAM>("second"));
  std::string screen = logger.GetHandle()->GetText();
  std::regex expected(
      R"(\[1\] [^\r]* - first\r\nCANNOT WRITE TO LOGFILE c:\\missing\\log\.txt!\r\n\[1\] [^\r]* - second\r\nCANNOT WRITE TO LOGFILE c:\\missing\\log\.txt!\r\n)");
  EXPECT_TRUE(std::regex_match(screen, expected)) << screen;
}

// A control byte becomes \x and two lowercase hex digits, 0x7F included: a newline alone becomes
// \x0a and a carriage return alone \x0d. CR LF as a pair stays a line break, and a backslash
// already in the text is left as it is.
TEST_F(LoggerFixture, ControlBytesAreShownAndWrittenEscapedAndTheFileIsTheOperatorsAlone) {
  struct Case {
    const char* Text;
    const char* Shown;
  } cases[] = {
      {"(000001) USER \x1b]0;owned\x07\x1b[2J", "(000001) USER \\x1b]0;owned\\x07\\x1b[2J"},
      {"(000001) RETR a\nb\rc\x7f\x01", "(000001) RETR a\\x0ab\\x0dc\\x7f\\x01"},
      {"(000001) 421-first\r\n421 second", "(000001) 421-first\r\n421 second"},
      {"plain \\x1b text", "plain \\x1b text"},
  };
  std::string file = drive.HostPath("log.txt");
  std::remove(file.c_str());
  // With no bits masked, the 0600 checked at the end must come from the logger. The file was
  // removed first because an existing one would keep its old mode. The umask belongs to the whole
  // process, so it is put back below.
  mode_t old = umask(0);
  RFTPSLogger logger(&parent, 101, "c:\\log.txt", 0xFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Shown);
    logger.GetHandle()->SetText("");
    logger.Log(LK_COMMAND, reinterpret_cast<LPARAM>(c.Text));
    std::string screen = logger.GetHandle()->GetText();
    EXPECT_NE(screen.find(std::string(" - ") + c.Shown + "\r\n"), std::string::npos) << screen;
    logger.Log(LK_SCREEN, reinterpret_cast<LPARAM>(c.Text));
    EXPECT_NE(logger.GetHandle()->GetText().find(std::string(c.Shown) + "\r\n"),
              std::string::npos);
  }
  umask(old);
  std::string written = ReadHostFile(file);
  for (const Case& c : cases) EXPECT_NE(written.find(c.Shown), std::string::npos) << c.Shown;
  for (char byte : written) {
    // Where char is signed, a byte from 0x80 up would compare as negative and fail the test
    // against 0x20.
    unsigned char b = static_cast<unsigned char>(byte);
    EXPECT_TRUE((b >= 0x20 && b != 0x7F) || b == '\r' || b == '\n') << int(b);
  }
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "made under umask 0";
}

TEST(LogTimeStamp, IsInTheCLocale) {
  const char* previous = getenv("TZ");
  // Copied at once, since setenv may overwrite what getenv points to. Afterwards previous only
  // tells an unset TZ from a set one.
  std::string saved = previous ? previous : "";
  setenv("TZ", "UTC", 1);
  // Makes the time functions take up the new TZ, so the expected hour does not depend on the
  // host's zone.
  tzset();
  TestQtApplication();  // Qt sets the process locale from the environment
  char text[160];
  RFTPSLogger::FormatTime(1797679425, text, sizeof text);  // Saturday 19 December 2026 11:23:45
  if (previous) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  EXPECT_STREQ(text, "Sat 19Dec26 11:23:45");
}

struct TrimFixture : ::testing::Test {
  void SetUp() override {
    TestQtApplication();
    parent.Create();
  }
  void AddLines(RLogger& logger, int from, int to) {
    for (int i = from; i < to; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "line %02d", i);  // 7 characters, 9 with CR LF
      logger.AddLine(text);
    }
  }
  TWindow parent;
};

TEST_F(TrimFixture, TheTenOldestLinesGoAtOnceCountingCrLfAsTwo) {
  struct Case {
    int Capacity;
    int Lines;
    const char* Expected;  // the whole text afterwards
  } cases[] = {
      // 10 lines hold 90 characters; the 11th needs 17 more, which reaches 100.
      {100, 10, "line 00\r\nline 01\r\nline 02\r\nline 03\r\nline 04\r\nline 05\r\nline 06\r\n"
                "line 07\r\nline 08\r\nline 09\r\n"},
      {100, 11, "line 10\r\n"},
      {200, 22,
       "line 10\r\nline 11\r\nline 12\r\nline 13\r\nline 14\r\nline 15\r\nline 16\r\nline 17\r\n"
       "line 18\r\nline 19\r\nline 20\r\nline 21\r\n"},
  };
  for (const Case& c : cases) {
    RLogger logger(&parent, 102, c.Capacity);
    AddLines(logger, 0, c.Lines);
    EXPECT_EQ(logger.GetHandle()->GetText(), c.Expected) << c.Capacity << " " << c.Lines;
  }
}

TEST_F(TrimFixture, LineThatCannotFitIsDroppedAndHalfCanGo) {
  RLogger logger(&parent, 102, 100);
  logger.AddLine(std::string(90, 'x').c_str());  // 90 + 10 reaches the capacity
  EXPECT_EQ(logger.GetHandle()->GetText(), "");
  // 89 + 10 = 99 is just below the capacity; with CR LF the text then holds 91 characters.
  logger.AddLine(std::string(89, 'y').c_str());
  EXPECT_EQ(logger.GetHandle()->GetTextLen(), 91);

  RLogger other(&parent, 103, 1000);
  AddLines(other, 0, 4);
  other.DeleteFirstHalf();  // 5 lines counting the empty last one: the first 2 go
  EXPECT_EQ(other.GetHandle()->GetText(), "line 02\r\nline 03\r\n");
  other.Clear();
  EXPECT_EQ(other.GetHandle()->GetText(), "");
  other.AddLine("after clear");
  EXPECT_EQ(other.GetHandle()->GetLineIndex(0), 0);
  EXPECT_EQ(other.GetHandle()->GetText(), "after clear\r\n");
}

TEST_F(TrimFixture, FitWithoutForceSkipsTheSameSize) {
  RLogger logger(&parent, 102, 1000);
  parent.MoveWindow(0, 0, 300, 200);
  // Forced, because the last fitted size is kept for the class, not for one logger, and an earlier
  // one may have left the same size there.
  logger.Fit(true);
  int width, height;
  RLogger::LastFittedSize(width, height);
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 200);
  // A width that any new layout would replace, so it shows whether Fit did something. The forced
  // Fit gives 300 - 5 = 295.
  logger.GetHandle()->MoveWindow(0, 0, 10, 10);
  logger.Fit(false);  // same parent size: nothing is laid out
  EXPECT_EQ(logger.GetHandle()->GetWindowRect().Width(), 10);
  logger.Fit(true);
  EXPECT_EQ(logger.GetHandle()->GetWindowRect().Width(), 295);
}

}  // namespace

namespace {

// A frame that records the tracking notices the logger sends it.
struct SpyFrame : TWindow {
  // The text is copied while the message is handled, so the checks do not depend on how long the
  // sender's buffer lasts.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_TrackNotify)
      Notices.emplace_back(wParam, reinterpret_cast<const char*>(lParam));
    return TWindow::WindowProc(message, wParam, lParam);
  }
  std::vector<std::pair<WPARAM, std::string>> Notices;
};

TEST(LoggerTracking, CommandsAndRepliesReachTheFrameWhateverTheMask) {
  TestQtApplication();
  SpyFrame frame;
  // The logger's parent is this client window, yet the notices arrive one level up, at the frame.
  TWindow* client = new TWindow(&frame);
  frame.Create();
  RFTPSLogger logger(client, 101, nullptr, 0);
  logger.Log(LK_COMMAND, reinterpret_cast<LPARAM>("(000001) USER bob"));
  logger.Log(LK_REPLY, reinterpret_cast<LPARAM>("(000001) 331 Password required"));
  logger.Log(LK_SYSTEM, reinterpret_cast<LPARAM>("not a command"));
  EXPECT_EQ(logger.GetHandle()->GetText(), "");
  // The system line sends no notice. ASSERT ends the test on a wrong count, before Notices is
  // indexed.
  ASSERT_EQ(frame.Notices.size(), 2u);
  EXPECT_EQ(frame.Notices[0], std::make_pair(WPARAM(TRK_LOGLINE), std::string("(000001) USER bob")));
  EXPECT_EQ(frame.Notices[1].second, "(000001) 331 Password required");
}

}  // namespace
