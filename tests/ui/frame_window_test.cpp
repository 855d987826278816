// The main window after start-up: photographed offscreen, and what its widgets show.
#include <sys/stat.h>

#include <QPixmap>
#include <regex>

#include "ui/frame_fixture.h"

namespace {

using FrameWindow = FrameFixture;

// What the file's GLOBAL section holds for `key` now ("" when nothing).
std::string StoredGlobal(const testsupport::TempDrive& drive, const char* key) {
  // Reads the file anew on each call, so it sees what the frame wrote on closing. A value longer
  // than 63 characters would be cut.
  char value[64];
  GetPrivateProfileString("GLOBAL", key, "", value, sizeof value, drive.IniPath().c_str());
  return value;
}

// Falls back to the current folder when the variable is not set. The result of mkdir is not looked
// at, since the folder is usually there from an earlier run; if it could not be made, saving the
// picture fails and the test reports that.
std::string ArtifactPath() {
  const char* build = getenv("TARVIX_BUILD_DIR");
  std::string folder = std::string(build ? build : ".") + "/test-artifacts";
  mkdir(folder.c_str(), 0755);
#ifdef TARVIX20
  return folder + "/main-window-TARVIX20.png";
#else
  return folder + "/main-window.png";
#endif
}

TEST_F(FrameWindow, ShowsCaptionLogAndFiguresAfterStartUp) {
  Start();
  ASSERT_NE(frame->GetManager(), nullptr);
  EXPECT_EQ(frame->GetCaption(), "Tarvix [0]");
  EXPECT_TRUE(frame->IsWindowVisible());
  std::vector<std::string> lines = ScreenLines();
  ASSERT_FALSE(lines.empty());
  // PortNr=0 leaves the port to the system: the line tells the one it gave, and a client
  // reaches the server there.
  std::smatch online;
  ASSERT_TRUE(std::regex_match(lines.back(), online,
                               std::regex(R"(FTP Server on-line: IP-number \S+, port number (\d+))")))
      << lines.back();
  // The match asserted above guarantees digits here, so stoul has something to convert.
  const unsigned long reported = std::stoul(online[1]);
  EXPECT_NE(reported, 0u);
  EXPECT_EQ(reported, Port());
  EXPECT_EQ(Gadget(STATUS_GADGET_KBPS), "0.0 KBps");
  // The figure is 1 before a client has connected and 2 with one connected, as checked further
  // down.
  EXPECT_TRUE(std::regex_match(Gadget(STATUS_GADGET_SOCKETS), std::regex(R"(1 of \d+ sockets)")))
      << Gadget(STATUS_GADGET_SOCKETS);
  // The limits 10 and 5 are MaxNrUsers and MaxNrAnonymous of the fixture's Ini(). Later the client
  // that has merely connected raises the first figure to 1 but not the anonymous one in brackets.
  EXPECT_EQ(Gadget(STATUS_GADGET_USERS), "0 (0) of 10 (5) users");
  EXPECT_EQ(Gadget(STATUS_GADGET_XFERS), "0 xfers");

  Connect(static_cast<unsigned short>(reported));
  ASSERT_TRUE(RunUntil([&] { return frame->GetCaption() == "Tarvix [1]"; }));
  // The caption can change before the log line and the gadgets do, so they get a moment to catch
  // up.
  Settle(200);
  EXPECT_TRUE(std::regex_search(ScreenLines().back(), std::regex(R"(\(\d{6}\) )"))) << ScreenText();
  EXPECT_TRUE(std::regex_match(Gadget(STATUS_GADGET_SOCKETS), std::regex(R"(2 of \d+ sockets)")));
  EXPECT_EQ(Gadget(STATUS_GADGET_USERS), "1 (0) of 10 (5) users");

  // Flushing the log and letting Qt work off its events come before the grab, so that the picture
  // shows the latest state.
  frame->GetLogger()->GetHandle()->FlushToScreen();
  QCoreApplication::processEvents();
  QPixmap picture = frame->GetWidget()->grab();
  EXPECT_FALSE(picture.isNull());
  EXPECT_TRUE(picture.save(QString::fromStdString(ArtifactPath()), "PNG"));
}

TEST_F(FrameWindow, StartUpLinesInOrderAndOnlyOneInTheFile) {
  Start(Ini("Logfile=c:\\log.txt\r\n"));
  std::vector<std::string> lines = ScreenLines();
  ASSERT_GE(lines.size(), 5u);
  // rfind with position 0 can match at the start alone, which makes this a "starts with" test; the
  // rest of the line is left open.
  EXPECT_EQ(lines[0].rfind("Tarvix FTP-Server v2.1", 0), 0u);
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Using .* - max\. \d+ sockets)"))) << lines[1];
  EXPECT_EQ(lines[2], "Logging messages to file c:\\log.txt");
  // The pattern is put together from three pieces because the version text differs between the two
  // builds. The bracket opened at the end of the first piece is closed by the last.
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(
      R"(\[1\] \w{3} \d\d\w{3}\d\d \d\d:\d\d:\d\d - Starting FTP Server\.\.\.  \()" +
      std::string(
#ifdef TARVIX20
          "Version 2\\.1 \\(16-bit\\)"
#else
          "Version 2\\.1 \\(32-bit\\)"
#endif
          ) + R"(\))"))) << lines[3];
  std::string file = drive->ReadFile("log.txt");
  // Equality, not a search: the banner, the socket line, the logging line and the on-line line
  // appear on screen but must not be in the file.
  EXPECT_EQ(file, lines[3] + "\r\n");
}

// A null LoggingLine and a MenuState of -2 mean that the case leaves that point unchecked.
struct StartCase {
  const char* Name;
  const char* Global;  // added to [GLOBAL]
  int Hidden, Iconic;  // switches
  int ShowState;
  const char* LoggingLine;
  int MenuState;  // of File > Logging
};

TEST_F(FrameWindow, SettingsOfTheWindowAndTheLog) {
  StartCase cases[] = {
      {"defaults", "", 0, 0, SW_SHOWNORMAL, "No logfile specified, logging messages to screen only",
       MF_GRAYED},
      {"iconic", "StartIconic=TRUE\r\n", 0, 0, SW_SHOWMINIMIZED, nullptr, -2},
      {"ON is not accepted for StartIconic", "StartIconic=ON\r\n", 0, 0, SW_SHOWNORMAL, nullptr, -2},
      {"hidden wins", "StartIconic=yes\r\n", 1, 0, SW_HIDE, nullptr, -2},
      {"invisible key", "Invisible=1\r\n", 0, 1, SW_HIDE, nullptr, -2},
      {"log file, logging off", "Logfile=c:\\log.txt\r\nLogging=NO\r\n", 0, 0, SW_SHOWNORMAL,
       "Logging messages to screen only", 0},
      {"logging ON", "Logfile=c:\\log.txt\r\nLogging=ON\r\n", 0, 0, SW_SHOWNORMAL,
       "Logging messages to file c:\\log.txt", MF_CHECKED},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The switches must be set before Start, which is when they are read. TearDown puts them back
    // to 0, so one case does not leak into the next. "hidden wins" and "invisible key" each ask
    // for both states and expect SW_HIDE.
    StartHiddenSwitch = c.Hidden;
    StartIconicSwitch = c.Iconic;
    Start(Ini(c.Global));
    EXPECT_EQ(app->nCmdShow, c.ShowState);
    if (c.LoggingLine) {
      EXPECT_EQ(CountLines(c.LoggingLine), 1);
    }
    if (c.MenuState != -2) {
      EXPECT_EQ(frame->GetMenu()->GetMenuState(100), c.MenuState);
    }
    TearDown();
  }
}

// The key holds left, top, width and height, while TRect holds edges: 10,20,400,250 becomes right
// 410 and bottom 270. A value with a number missing or with letters is dropped as a whole for the
// default 50,50,550,350.
TEST_F(FrameWindow, PlacementIsReadAndWrittenBack) {
  struct Case {
    const char* Window;
    TRect Expected;
  } cases[] = {
      {"Window=10,20,400,250\r\n", {10, 20, 410, 270}},
      {"Window=10,20,400\r\n", {50, 50, 550, 350}},
      {"Window=a,b,c,d\r\n", {50, 50, 550, 350}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Window);
    Start(Ini(c.Window));
    TRect placement = frame->GetNormalPlacement();
    EXPECT_EQ(placement.left, c.Expected.left);
    EXPECT_EQ(placement.top, c.Expected.top);
    EXPECT_EQ(placement.Width(), c.Expected.Width());
    EXPECT_EQ(placement.Height(), c.Expected.Height());
    // Closing is what writes the file, and TearDown deletes the temporary drive, so the stored
    // value has to be read between the two.
    ASSERT_TRUE(frame->CloseWindow());
    char expected[64];
    // Back from edges to sizes: the default rectangle is stored as 50,50,500,300.
    std::snprintf(expected, sizeof expected, "%d,%d,%d,%d", c.Expected.left, c.Expected.top,
                  c.Expected.Width(), c.Expected.Height());
    EXPECT_EQ(StoredGlobal(*drive, "Window"), expected);
    TearDown();
  }
}

TEST_F(FrameWindow, ClosingMinimisedWritesOnlyStartIconic) {
  Start(Ini("Window=1,2,300,200\r\n"));
  frame->Show(SW_SHOWMINIMIZED);
  ASSERT_TRUE(frame->IsIconic());
  ASSERT_TRUE(frame->CloseWindow());
  // The place and size of a minimised window are of no use at the next start, so the old four
  // numbers have to stay.
  EXPECT_EQ(StoredGlobal(*drive, "Window"), "1,2,300,200");
  EXPECT_EQ(StoredGlobal(*drive, "StartIconic"), "Yes");
  EXPECT_TRUE(frame->IsDestroyed());
}

TEST_F(FrameWindow, ClosingMaximisedStoresTheLastNormalPlacement) {
  Start(Ini("Window=10,20,400,250\r\n"));
  frame->Show(SW_SHOWMAXIMIZED);
  // Lets the resize events arrive before closing; the maximised size they bring must not replace
  // the normal placement.
  Settle(50);
  ASSERT_TRUE(frame->IsZoomed());
  ASSERT_TRUE(frame->CloseWindow());
  EXPECT_EQ(StoredGlobal(*drive, "Window"), "10,20,400,250");
  EXPECT_EQ(StoredGlobal(*drive, "StartIconic"), "No");
}

TEST_F(FrameWindow, SecurityOffAndCheckAnonPass) {
  Start(Ini("Security=off\r\nCheckAnonPass=yes\r\n"));
  EXPECT_EQ(frame->IsSecurityOff(), 1);
  EXPECT_EQ(frame->GetSecurity(), nullptr);
  EXPECT_EQ(CountLines("SECURITY SWITCHED OFF! - NO ACCESS RESTRICTIONS"), 1);
  EXPECT_EQ(RFTPSSecurity::GetCheckAnonPass(), 1);
  // The setting is static and outlives the frame, and TearDown does not touch it. Without this
  // line later tests in the same process would start with the check switched on.
  RFTPSSecurity::SetCheckAnonPass(0);
}

}  // namespace
