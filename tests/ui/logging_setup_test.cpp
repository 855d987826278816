// Setup > Logging... on the real frame: what the dialog shows from the file and the frame, the
// names it refuses, and what OK applies at once: the log file and its switch, the File menu's
// Logging item, the filter mask and the socket call trace.
#include <string>
#include <vector>

#include "platform/owl/menu.h"
#include "server/manager_clients.h"
#include "ui/logging_dialog.h"
#include "ui/menu_ids.h"
#include "ui/setup_dialog_fixture.h"

namespace {

using managertest::RawClient;

const int kLoggingBox = 101;
const int kLogfileEdit = 102;
// The option boxes 103..110 in the record's order.
const char* const kOptionKeys[] = {"LogGETs",        "LogPUTs",        "LogSystemMes",
                                   "LogSecurityMes", "LogFTPCommands", "LogFTPReplies",
                                   "LogIPNames",     "LogDirtyDetails"};

class LoggingSetup : public SetupDialogFixture {
 public:
  // Every switch in one of the spellings the server reads.
  static std::string LoggingIni(const std::string& logfile = "c:\\logs\\tarvix.log") {
    return Ini("Logging=YES\r\nLogfile=" + logfile +
               "\r\nLogGETs=TRUE\r\nLogPUTs=no\r\nLogSystemMes=1\r\nLogSecurityMes=On\r\n"
               "LogFTPCommands=FALSE\r\nLogFTPReplies=yes\r\nLogIPNames=0\r\n"
               "LogDirtyDetails=OFF\r\n");
  }
  void StartLogging(const std::string& ini = LoggingIni()) {
    StartSetup(ini);
    drive->MakeDir("logs");
  }
  // Runs the setup: the operator sets the name (null: untouched) and clicks the boxes, then OK.
  void Setup(const char* name, std::vector<int> clicks = {}) {
    RunSetup<RFTPSetupLoggingDialog>(CM_SETUPLOGGING, [&](RFTPSetupLoggingDialog& d) {
      if (name) d.GetLogfileEdit()->SetText(name);
      for (int id : clicks) {
        TControl* box = d.ControlWithId(id);
        box->SetCheck(box->GetCheck() == BF_CHECKED ? BF_UNCHECKED : BF_CHECKED);
      }
      d.CmOk();
      EXPECT_FALSE(d.IsRunning());
    });
  }
  UINT MenuState() { return frame->GetMenu()->GetMenuState(CM_LOGGING); }
  void LogSystem(const char* text) {
    SendMessage(frame->GetHandle(), WM_LogMessage, LK_SYSTEM, reinterpret_cast<LPARAM>(text));
  }
};

TEST_F(LoggingSetup, ShowsTheFileAndTheFrameAndIsPhotographed) {
  StartLogging();
  RunSetup<RFTPSetupLoggingDialog>(CM_SETUPLOGGING, [&](RFTPSetupLoggingDialog& d) {
    EXPECT_EQ(d.GetCaption(), "Setup Logging");
    EXPECT_EQ(d.ControlWithId(kLoggingBox)->GetCheck(), BF_CHECKED);
    EXPECT_EQ(d.GetLogfileEdit()->GetText(), "c:\\logs\\tarvix.log");
    const int expected[] = {1, 0, 1, 1, 0, 1, 0, 0};
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(d.ControlWithId(103 + i)->GetCheck(), expected[i]) << kOptionKeys[i];
    Photograph(d, "logging-setup");
    d.CmCancel();
  });
  EXPECT_EQ(Value("GLOBAL", "LogPUTs"), "no") << "Cancel writes nothing";
}

TEST_F(LoggingSetup, RefusedAndAcceptedNames) {
  struct Case {
    const char* Typed;
    bool Accepted;
    const char* Stored;
  } cases[] = {
      {"c:\\", false, ""},
      {"c:\\ ", false, ""},  // trimmed first: no more than the drive's root
      {"log.txt", false, ""},
      {"\\logs\\a.log", false, ""},
      {"c:log.txt", false, ""},
      {"  \tc:\\logs\\a.log \t", true, "c:\\logs\\a.log"},
      {"x:\\y", true, "x:\\y"},  // the drive letter itself is not examined
      {"", true, ""},
  };
  StartLogging();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    beeps = 0;
    boxes.clear();
    RunSetup<RFTPSetupLoggingDialog>(CM_SETUPLOGGING, [&](RFTPSetupLoggingDialog& d) {
      d.GetLogfileEdit()->SetText(c.Typed);
      d.CmOk();
      EXPECT_EQ(d.IsRunning(), !c.Accepted);
      if (d.IsRunning()) d.CmCancel();
    });
    EXPECT_EQ(beeps, c.Accepted ? 0 : 1);
    if (c.Accepted) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(Value("GLOBAL", "Logfile"), c.Stored);
      EXPECT_STREQ(frame->GetLogFile(), c.Stored);
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].Caption, "Invalid Filename");
      EXPECT_EQ(boxes[0].Text,
                "The file name must be\nabsolute, i.e. containing a\ndrive letter and full path\nname");
    }
  }
}

TEST_F(LoggingSetup, TheFileAndItsSwitchTakeTheNextLine) {
  StartLogging();
  LogSystem("first line");
  EXPECT_NE(drive->ReadFile("logs/tarvix.log").find("first line"), std::string::npos);
  const std::string before = drive->ReadIni();

  // A new name: the next line goes there, the old file gets no more.
  Setup("c:\\logs\\new.log");
  EXPECT_EQ(ScreenLines().back(), "Logging messages to file c:\\logs\\new.log");
  EXPECT_EQ(MenuState(), MF_CHECKED);
  LogSystem("second line");
  EXPECT_NE(drive->ReadFile("logs/new.log").find("second line"), std::string::npos);
  EXPECT_EQ(drive->ReadFile("logs/tarvix.log").find("second line"), std::string::npos);
  EXPECT_EQ(Value("GLOBAL", "Logfile"), "c:\\logs\\new.log");
  EXPECT_EQ(Value("GLOBAL", "Logging"), "ON");
  // A changed OK writes all eight switches as ON or OFF.
  const char* written[] = {"ON", "OFF", "ON", "ON", "OFF", "ON", "OFF", "OFF"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Value("GLOBAL", kOptionKeys[i]), written[i]);

  // Off: nothing more reaches the file.
  Setup(nullptr, {kLoggingBox});
  EXPECT_EQ(ScreenLines().back(), "Logging messages to screen only");
  EXPECT_EQ(MenuState(), 0u);
  EXPECT_EQ(Value("GLOBAL", "Logging"), "OFF");
  LogSystem("third line");
  EXPECT_EQ(drive->ReadFile("logs/new.log").find("third line"), std::string::npos);

  // On again with the name emptied: screen only, the item grayed, Logging stays ON.
  Setup("", {kLoggingBox});
  EXPECT_EQ(ScreenLines().back(), "No logfile specified, logging messages to screen only");
  EXPECT_EQ(MenuState(), MF_GRAYED);
  EXPECT_EQ(Value("GLOBAL", "Logfile"), "");
  EXPECT_EQ(Value("GLOBAL", "Logging"), "ON");
  EXPECT_NE(drive->ReadIni(), before);
}

TEST_F(LoggingSetup, AnUntouchedOkKeepsALongNameAndTheToggledState) {
  const std::string longName = "c:\\logs\\" + std::string(503, 'n');  // 511 characters
  StartLogging(LoggingIni(longName));
  EXPECT_STREQ(frame->GetLogFile(), longName.c_str());
  // File > Logging switched the file off for this run.
  SendMessage(frame->GetHandle(), WM_COMMAND, CM_LOGGING, 0);
  EXPECT_EQ(MenuState(), 0u);
  RunSetup<RFTPSetupLoggingDialog>(CM_SETUPLOGGING, [&](RFTPSetupLoggingDialog& d) {
    EXPECT_EQ(d.GetLogfileEdit()->GetText(), longName);
    EXPECT_EQ(d.ControlWithId(kLoggingBox)->GetCheck(), BF_CHECKED);
    d.CmOk();
  });
  EXPECT_EQ(Value("GLOBAL", "Logfile"), longName);
  EXPECT_EQ(Value("GLOBAL", "Logging"), "YES") << "no Logging key written";
  EXPECT_STREQ(frame->GetLogFile(), longName.c_str());
  EXPECT_EQ(MenuState(), 0u);
  EXPECT_STREQ(frame->GetLogger()->GetLogFile(), "");
}

TEST_F(LoggingSetup, TheMaskAndTheTraceApplyAtOnce) {
  StartLogging();
  RawClient client("127.0.0.1", Port());
  ASSERT_EQ(client.ReadReply().size(), 1u);
  auto lines = [&](const char* level, const char* part) {
    int count = 0;
    for (const std::string& line : ScreenLines())
      count += line.rfind(level, 0) == 0 && line.find(part) != std::string::npos;
    return count;
  };
  client.Command("NOOP");
  EXPECT_EQ(lines("[2]", "NOOP"), 0);
  Setup(nullptr, {107});  // "Log FTP commands"
  client.Command("NOOP");
  EXPECT_EQ(lines("[2]", "NOOP"), 1);
  EXPECT_EQ(Value("GLOBAL", "LogFTPCommands"), "ON");

  const int tracesBefore = lines("[7]", "");
  Setup(nullptr, {110});  // "Log WinSock activity"
  client.Command("NOOP");
  EXPECT_GT(lines("[7]", ""), tracesBefore);
  Setup(nullptr, {110});
  const int tracesOff = lines("[7]", "");
  client.Command("NOOP");
  EXPECT_EQ(lines("[7]", ""), tracesOff);
}

TEST_F(LoggingSetup, AWriteThatFailsIsTold) {
  StartLogging();
  chmod(drive->IniPath().c_str(), 0444);
  const std::string before = drive->ReadIni();
  Setup("c:\\logs\\other.log");
  chmod(drive->IniPath().c_str(), 0600);
  EXPECT_EQ(drive->ReadIni(), before);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Caption, "Setup Logging");
  EXPECT_EQ(boxes[0].Text, "Cannot write the log settings to " + drive->IniPath() +
                               "\nThey count only until Tarvix stops!");
}

}  // namespace
