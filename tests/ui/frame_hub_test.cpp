// The frame's routing of the parts' messages, with what each target did afterwards.
#include <cstring>

#include "ui/frame_fixture.h"
#include "ui/log_mask.h"
#include <QDialog>
#include <QTimer>

#include "platform/owl/application.h"
#include "ui/bitmap.h"
#include "ui/log_frame.h"
#include "ui/menu_ids.h"
#include <regex>

namespace {

using FrameHub = FrameFixture;

// The message is sent, not posted, so the frame has handled it by the time this returns. That is
// why callers can pass the address of a local in lParam and read the answer on the next line.
// Effects of a posted message need RunUntil or Settle first.
LRESULT Send(RFTPSWindow* frame, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessage(frame->GetHandle(), message, wParam, lParam);
}

// Puts one security question to the frame and hands back the record as the frame left it. Result
// starts at 7, a value that no case expects, so a question nobody answered cannot pass for a yes
// (1) or a no (0). Text longer than Data is cut by snprintf.
RSecurityQueryStr Ask(RFTPSWindow* frame, uint32_t type, const char* data) {
  RSecurityQueryStr query{};
  query.Type = type;
  query.Result = 7;
  std::snprintf(query.Data, sizeof query.Data, "%s", data);
  Send(frame, WM_SecurityQuery, 0, reinterpret_cast<LPARAM>(&query));
  return query;
}

TEST_F(FrameHub, AccessQuestionsBySecurityState) {
  struct Case {
    const char* Name;
    const char* Global;
    bool IniError;  // a WM_IniFileError first
    int IPAccess, Password, Code17;
  } cases[] = {
      {"database answers", "", false, 1, 0, 0},
      {"security off says yes to all", "Security=NO\r\n", false, 1, 1, 1},
      {"no database says no to all", "", true, 0, 0, 0},
  };
  // Each case starts a frame of its own and tears it down at the end of the round. The framework
  // calls TearDown once more after the last case and then finds clients, app and drive already
  // empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Start(Ini(c.Global));
    if (c.IniError) {
      // Posted twice on purpose: the second notice arrives when the first has already taken the
      // database away, and must be logged like the first without doing harm. Waiting for two lines
      // proves that both were handled.
      PostMessage(frame->GetHandle(), WM_IniFileError, 0, 0);
      PostMessage(frame->GetHandle(), WM_IniFileError, 0, 0);
      ASSERT_TRUE(RunUntil([&] { return CountLines("CANNOT ACCESS/CREATE TARVIX.INI FILE!") == 2; }));
      EXPECT_EQ(frame->GetSecurity(), nullptr);
      // [^\r]* cannot run past a line end, so the [5] prefix and the text have to stand on the
      // same line.
      EXPECT_TRUE(std::regex_search(ScreenText(), std::regex(R"(\[5\] [^\r]* - CANNOT ACCESS)")));
    }
    EXPECT_EQ(Ask(frame, SQ_IP_ACCESS, "127.0.0.1").Result, c.IPAccess);
    RSecurityQueryStr password = Ask(frame, SQ_PASSWORD, "wrong");
    EXPECT_EQ(password.Result, c.Password);
    // 17 stands for a type the frame does not know. The answer then follows the security state
    // alone, 1 with security off and 0 otherwise, and Data has to come back untouched.
    RSecurityQueryStr unknown = Ask(frame, 17, "kept");
    EXPECT_EQ(unknown.Result, c.Code17);
    EXPECT_STREQ(unknown.Data, "kept");
    TearDown();
  }
}

TEST_F(FrameHub, ServerOfflineDropsTheServersMessages) {
  Start();
  ASSERT_NE(frame->GetManager(), nullptr);
  // -5 can never be a session count. Reading 0 afterwards shows that the manager filled the record
  // in; further down the same -5 shows that nobody did.
  NativeInt count = -5;
  Send(frame, WM_SessionInfo, 0, reinterpret_cast<LPARAM>(&count));  // SIQ_COUNT
  EXPECT_EQ(count, 0);
  // Only a notice that names this manager deletes it.
  RFTPSManager* manager = frame->GetManager();
  // An lParam of 0 names no manager. The pause gives the posted notice time to be dispatched,
  // otherwise the comparison below would pass without testing anything.
  PostMessage(frame->GetHandle(), WM_ServerOffline, 0, 0);
  Settle(50);
  EXPECT_EQ(frame->GetManager(), manager);
  // Taken while the manager still exists, because the pointer must not be used once the first of
  // the two notices has been handled.
  const auto named = reinterpret_cast<LPARAM>(manager->GetWindow());
  PostMessage(frame->GetHandle(), WM_ServerOffline, 0, named);
  // The repeated notice finds no manager left and has to be ignored. The Settle after the wait
  // lets it through in case it is still queued.
  PostMessage(frame->GetHandle(), WM_ServerOffline, 0, named);
  ASSERT_TRUE(RunUntil([&] { return frame->GetManager() == nullptr; }));
  Settle(50);
  count = -5;
  Send(frame, WM_SessionInfo, 0, reinterpret_cast<LPARAM>(&count));
  EXPECT_EQ(count, -5);  // the record comes back as it was sent
  // Messages for a server that is gone: the frame must drop them and keep its caption at no
  // sessions.
  Send(frame, WM_SocketNotify, 0x0100, 1);
  PostMessage(frame->GetHandle(), WM_RemoveSession, 1, 12345);
  Settle(50);
  EXPECT_EQ(frame->GetCaption(), "Tarvix [0]");
}

// The cases share one frame and depend on their order. The mask set by "trace with its bit" stays
// in force for the later ones, and the "4 xfers" written by "status" is what "unknown status code"
// expects to find unchanged.
TEST_F(FrameHub, LogStatusTraceAndTrackingReachTheirTargets) {
  Start();
  struct Case {
    const char* Name;
    std::function<void()> Send;
    std::function<void()> Check;
  } cases[] = {
      {"log line", [&] { Send(frame, WM_LogMessage, LK_SYSTEM, reinterpret_cast<LPARAM>("hello hub")); },
       [&] {
             // The first four characters are the prefix the logger puts before a system line. A
             // screen line, in the next case, gets none and is compared whole.
             EXPECT_EQ(ScreenLines().back().substr(0, 4), "[1] ");
             EXPECT_NE(ScreenLines().back().find(" - hello hub"), std::string::npos); }},
      {"screen line", [&] { Send(frame, WM_LogMessage, LK_SCREEN, reinterpret_cast<LPARAM>("as given")); },
       [&] { EXPECT_EQ(ScreenLines().back(), "as given"); }},
      {"trace dropped by the mask", [&] { Send(frame, WM_SocketTrace, 0, reinterpret_cast<LPARAM>("traced")); },
       [&] { EXPECT_EQ(CountLines("traced"), 0); }},
      {"trace with its bit", [&] {
         // The new mask travels in lParam. The trace sent next is the same one that was dropped in
         // the case before, so the mask alone makes the difference.
         Send(frame, WM_LogMessage, LK_SETMASK, 0xFF);
         Send(frame, WM_SocketTrace, 0, reinterpret_cast<LPARAM>("traced"));
       },
       [&] { EXPECT_EQ(ScreenLines().back().substr(0, 4), "[7] "); }},
      {"status", [&] {
         RStatusStr status{};
         status.Code = STB_XFERS;
         status.Value1 = 4;
         Send(frame, WM_StatusUpdate, 0, reinterpret_cast<LPARAM>(&status));
       },
       [&] { EXPECT_EQ(Gadget(STATUS_GADGET_XFERS), "4 xfers"); }},
      {"unknown status code", [&] {
         // A code without a gadget: if its 9 were shown anywhere near the transfers, the text
         // would no longer be "4 xfers".
         RStatusStr status{};
         status.Code = 6;
         status.Value1 = 9;
         Send(frame, WM_StatusUpdate, 0, reinterpret_cast<LPARAM>(&status));
       },
       [&] { EXPECT_EQ(Gadget(STATUS_GADGET_XFERS), "4 xfers"); }},
      {"tracking without a window", [&] {
         Send(frame, WM_TrackNotify, TRK_STATE, 1);
         PostMessage(frame->GetHandle(), WM_UserInfoClosed, 0, 0);
       },
       [&] { EXPECT_FALSE(frame->IsDestroyed()); }},
      {"full log loses its first half", [&] {
         // Imitates the notice an edit control sends its parent when it is full: the control id in
         // the low word, EN_MAXTEXT in the high word. The banner is the first line of the log, so
         // it goes with the first half.
         Send(frame, WM_COMMAND, MAKELONG(LOG_CONTROL_ID, EN_MAXTEXT), 0);
       },
       [&] { EXPECT_EQ(CountLines("Tarvix FTP-Server v2.1"), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Send();
    // Some cases post instead of send; their messages have to be dispatched before the check
    // looks.
    Settle(20);
    c.Check();
  }
}

TEST_F(FrameHub, FileLoggingToggleAndClear) {
  Start(Ini("Logfile=c:\\log.txt\r\n"));
  TMenu* menu = frame->GetMenu();
  EXPECT_EQ(menu->GetMenuState(CM_LOGGING), MF_CHECKED);
  Send(frame, WM_COMMAND, CM_LOGGING, 0);
  EXPECT_EQ(menu->GetMenuState(CM_LOGGING), 0);
  EXPECT_EQ(ScreenLines().back(), "Logging messages to screen only");
  Send(frame, WM_LogMessage, LK_SYSTEM, reinterpret_cast<LPARAM>("not in the file"));
  Send(frame, WM_COMMAND, CM_LOGGING, 0);
  EXPECT_EQ(menu->GetMenuState(CM_LOGGING), MF_CHECKED);
  EXPECT_EQ(ScreenLines().back(), "Logging messages to file c:\\log.txt");
  Send(frame, WM_LogMessage, LK_SYSTEM, reinterpret_cast<LPARAM>("in the file again"));
  // Read while the program is still running, so a line must have reached the disk by the time its
  // message returns, not just at shutdown.
  std::string file = drive->ReadFile("log.txt");
  EXPECT_EQ(file.find("not in the file"), std::string::npos);
  EXPECT_NE(file.find("in the file again"), std::string::npos);

  Send(frame, WM_COMMAND, CM_CLEAR, 0);
  EXPECT_EQ(ScreenText(), "");
  Send(frame, WM_LogMessage, LK_SCREEN, reinterpret_cast<LPARAM>("first again"));
  // Comparing the whole text shows that nothing from before the clearing comes back with the next
  // line.
  EXPECT_EQ(ScreenText(), "first again\r\n");
  // Every item has its dialog.
  for (UINT id : {CM_USERINFO, CM_SETUPSERVER, CM_SETUPIPACCESS, CM_SETUPUSERS, CM_SETUPGROUPS,
                  CM_SETUPSIGNONOFF, CM_SETUPLOGGING})
    EXPECT_EQ(menu->GetMenuState(id), 0u) << id;
}

TEST_F(FrameHub, LoggingToggleWithoutLogFileDoesNothing) {
  Start();
  TMenu* menu = frame->GetMenu();
  EXPECT_EQ(menu->GetMenuState(CM_LOGGING), MF_GRAYED);
  // Enabled by hand so that the grey state cannot be what stops the command: its handler has to
  // cope with the missing file name itself. The state of 0 at the end shows that it did not tick
  // the item either.
  menu->EnableMenuItem(CM_LOGGING, MF_ENABLED);
  std::string before = ScreenText();
  Send(frame, WM_COMMAND, CM_LOGGING, 0);
  EXPECT_EQ(ScreenText(), before);
  EXPECT_EQ(menu->GetMenuState(CM_LOGGING), 0);
}

TEST_F(FrameHub, AboutShowsTheVersion) {
  Start();
  std::string version;
  int pictures = 0;
  // The runner stands in for the dialog's modal loop and runs inside the Send below, so the locals
  // it captures are filled when Send returns. TearDown removes it again.
  SetModalRunner([&](TDialog& dialog) {
    version = dialog.ControlWithId(105)->GetText();
    // The cast gives null for a control of another class, so a count of 2 means that both ids are
    // transparent bitmaps.
    for (int id : {106, 108})
      if (auto* picture = dynamic_cast<RBitmap*>(dialog.ControlWithId(id)); picture && picture->IsTransparent())
        ++pictures;
    dialog.CmOk();
  });
  Send(frame, WM_COMMAND, CM_ABOUT, 0);
#ifdef TARVIX20
  EXPECT_EQ(version, "Version 2.1 (16-bit)");
#else
  EXPECT_EQ(version, "Version 2.1 (32-bit)");
#endif
  EXPECT_EQ(pictures, 2);
}

}  // namespace

namespace {

TEST_F(FrameHub, ModalDialogKeepsServingClients) {
  Start();
  TMessagePump pump;  // as the program hosts the message core in Qt's loops
  Connect();
  bool served = false;
  QTimer watch;
  auto started = std::chrono::steady_clock::now();
  QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
    // After ten seconds the dialog is closed even if no client was served. A failure then shows up
    // at the last check instead of hanging the run in the modal loop.
    bool late = std::chrono::steady_clock::now() - started > std::chrono::seconds(10);
    if (frame->GetCaption() == "Tarvix [1]") served = true;
    // A tick may come when no modal dialog is active; the cast then gives null and the next tick,
    // 10 ms later, tries again.
    if (served || late)
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->done(IDOK);
  });
  watch.start(10);
  // The About box runs Qt's own modal loop; the client is accepted inside it.
  SendMessage(frame->GetHandle(), WM_COMMAND, CM_ABOUT, 0);
  EXPECT_TRUE(served);
}

}  // namespace
