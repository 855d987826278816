// Setup > FTP-Server... on the real frame: the dialog and its IP homes and free-files editors
// answered by the modal runner, what OK writes to TARVIX.INI, and what loopback clients of the
// running server meet afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/message_loop.h"
#include "platform/owl/beep.h"
#include "platform/owl/button.h"
#include "platform/owl/edit.h"
#include "platform/owl/list_box.h"
#include "platform/owl/menu.h"
#include "platform/owl/message_box.h"
#include "server/manager_clients.h"
#include "ui/free_files_dialog.h"
#include "ui/ip_homes_dialog.h"
#include "ui/menu_ids.h"
#include "ui/picture.h"
#include "ui/server_setup_dialog.h"
#include "ui/setup_dialog_fixture.h"

namespace {

using Client = managertest::RawClient;
using Step = std::function<void(TDialog&)>;

// Every field of the dialog holds a value; MaxNrUsers has more digits than the template's field.
std::string SetupIni(const std::string& port, const std::string& global = "",
                     const std::string& more = "") {
  // The text in global lands at the end of [GLOBAL], so a key given there can repeat an earlier
  // one; more lands in the section of the anonymous user. IP2 and IP3 are left out on purpose, as
  // the gap shows which number a new address receives. There is no Security key, and the dialog
  // then shows security as switched on.
  return "[GLOBAL]\r\nVersion=2.1.0.3\r\nPortNr=" + port +
         "\r\nMaxNrUsers=1000\r\nMaxNrAnonymous=5\r\nTimeoutUser=120\r\nTimeoutAnonymous=15\r\n"
         "CheckAnonPass=NO\r\nDirChangeMesFile=.message\r\nDirChangeMesFile2=readme.now\r\n"
         "LinkFile=.links\r\nLinkFile2=links.txt\r\n" + global +
         "[IP-HOMES]\r\nIP1=192.168.0.2\r\nIP4=10.0.0.10\r\n"
         "[RATIOS]\r\nFree1=index.txt\r\nFree2=\\pub\\*.zip\r\n"
         "[USER=Anonymous]\r\nHomeDir=c:\\\r\n" + more;
}

// Drives the setup through the frame's menu command and checks it from outside: in TARVIX.INI, on
// the status bar and through real connections to the server. RunSetup takes one step per dialog,
// in the order in which the dialogs open. The static helpers either act on an open dialog or build
// such steps.
class ServerSetup : public SetupDialogFixture {
 public:
  // Runs Setup > FTP-Server...; each modal dialog it opens (the setup again after a beep, or an
  // editor opened from it) is answered by the next step.
  void RunSetup(std::vector<Step> steps) {
    std::deque<Step> pending(steps.begin(), steps.end());
    int ran = 0;
    SetModalRunner([&](TDialog& dialog) {
      ASSERT_FALSE(pending.empty()) << "an unexpected " << dialog.GetTemplateName();
      // The step is taken off the queue before it runs. A step that opens an editor enters this
      // lambda again from within, and the editor must then find its own step at the front.
      Step step = pending.front();
      pending.pop_front();
      ++ran;
      step(dialog);
    });
    // Returns only when the setup has closed for good, including any editor opened from it and any
    // second showing after a beep.
    frame->EvCommand(CM_SETUPSERVER, nullptr, 0);
    // The lambda refers to locals of this function and must not outlive them.
    SetModalRunner(nullptr);
    // A step left over means that an expected dialog never opened.
    EXPECT_EQ(ran, int(steps.size()));
  }

  // Null if the control is missing or is no edit. Callers use the result at once, so the id must
  // be that of an edit field.
  static TEdit* Field(TDialog& d, int id) { return dynamic_cast<TEdit*>(d.ControlWithId(id)); }
  static void Type(TDialog& d, int id, const std::string& text) {
    Field(d, id)->SetText(text.c_str());
  }
  static std::vector<std::string> Lines(TListBox* list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list->GetCount(); ++i) lines.push_back(list->GetString(i));
    return lines;
  }
  static Step Ok() { return [](TDialog& d) { d.CmOk(); }; }
  static Step Cancel() { return [](TDialog& d) { d.CmCancel(); }; }
  // The setup with its fields typed and OK pressed.
  static Step TypeAndOk(std::vector<std::pair<int, std::string>> typed) {
    // The list is captured by value because the step runs long after TypeAndOk has returned.
    return [typed](TDialog& d) {
      for (const auto& [id, text] : typed) Type(d, id, text);
      d.CmOk();
    };
  }

  // A client with the server's greeting read.
  std::unique_ptr<Client> Arrive(unsigned short port = 0) {
    // Port 0 stands for the port of the server now running. Reading the greeting here keeps it
    // from being taken for the reply to the first command.
    auto client = std::make_unique<Client>("127.0.0.1", port ? port : Port());
    EXPECT_TRUE(client->Connected());
    EXPECT_EQ(Last(client->ReadReply()).substr(0, 3), "220");
    return client;
  }
  // The last line of the reply to PASS after USER.
  static std::string Last(const std::vector<std::string>& reply) {
    // In a reply of several lines the last one carries the final code. With no reply at all the
    // result is empty, so a check of its first three characters fails instead of throwing.
    return reply.empty() ? "" : reply.back();
  }
  // Without security USER logs in; a refusal may come at USER.
  static std::string LoginReply(Client& client, const std::string& user, const std::string& pass) {
    const std::string reply = Last(client.Command("USER " + user));
    // Only 331 asks for a password. Any other answer to USER, such as 230 or 421, is already the
    // outcome of the login.
    if (reply.rfind("331", 0) != 0) return reply;
    return Last(client.Command("PASS " + pass));
  }
};

TEST_F(ServerSetup, ShowsEveryStoredValueAndIsPhotographed) {
  const unsigned short port = managertest::FreePort();
  StartSetup(SetupIni(std::to_string(port), "", ""));
  ASSERT_EQ(Port(), port);
  // Compared at the end with the file as it then is: opening and cancelling all three dialogs must
  // not change a byte.
  const std::string before = drive->ReadIni();
  RunSetup({
      [&](TDialog& d) {
        EXPECT_EQ(d.GetCaption(), "Setup FTP-Server");
        const std::vector<std::pair<int, std::string>> shown = {
            {100, std::to_string(port)}, {101, "1000"}, {102, "5"}, {108, "120"}, {109, "15"},
            {105, ".message"}, {106, "readme.now"}, {111, ".links"}, {112, "links.txt"}};
        for (const auto& [id, text] : shown) EXPECT_EQ(Field(d, id)->GetText(), text) << id;
        // Box 107 is the security switch, on because the key is absent; box 104 is the anonymous
        // password check, stored as NO.
        EXPECT_EQ(d.ControlWithId(107)->GetCheck(), BF_CHECKED);
        EXPECT_EQ(d.ControlWithId(104)->GetCheck(), BF_UNCHECKED);
        Photograph(d, "server-setup");
        // Each click returns only after its editor has been answered and closed, so the two steps
        // below run between these lines, in this order.
        Click(d, 113);
        Click(d, 114);
        d.CmCancel();
      },
      [&](TDialog& d) {
        auto& homes = dynamic_cast<RFTPSetupIPHomesDialog&>(d);
        EXPECT_EQ(d.GetCaption(), "Setup Multi-Homed IP");
        // Text order on screen.
        EXPECT_EQ(Lines(homes.GetHomesList()),
                  (std::vector<std::string>{"10.0.0.10", "192.168.0.2"}));
        Photograph(d, "ip-homes");
        d.CmCancel();
      },
      [&](TDialog& d) {
        auto& ratios = dynamic_cast<RFTPSetupServerRatios&>(d);
        EXPECT_EQ(d.GetCaption(), "Setup Upload/Download Ratios");
        // Sorted as text, where a backslash comes before "i"; the file has the two patterns the
        // other way round.
        EXPECT_EQ(Lines(ratios.GetFreeList()),
                  (std::vector<std::string>{"\\pub\\*.zip", "index.txt"}));
        Photograph(d, "free-files");
        d.CmCancel();
      },
  });
  EXPECT_EQ(drive->ReadIni(), before);
  EXPECT_EQ(beeps, 0);
}

TEST_F(ServerSetup, AnUntouchedOkKeepsTheFileAndTheServer) {
  // Values the dialog shows otherwise than stored: none of them is written back.
  StartSetup(SetupIni("0", "MaxNrAnonymous=abc\r\nTimeoutAnonymous=-7\r\nLinkFile=.LINKS\r\n"));
  // Kept to compare after OK: the same pointer means that the server was not restarted.
  RFTPSManager* manager = frame->GetManager();
  // This session stays logged in across the OK, and its NOOP afterwards shows that it was not cut
  // off.
  auto client = Arrive();
  ASSERT_EQ(LoginReply(*client, "anonymous", "me@example.com").substr(0, 3), "230");
  const std::string before = drive->ReadIni();
  RunSetup({[&](TDialog& d) {
    EXPECT_EQ(Field(d, 102)->GetText(), "5");  // the first MaxNrAnonymous wins
    d.CmOk();
  }});
  EXPECT_EQ(drive->ReadIni(), before);
  EXPECT_EQ(frame->GetManager(), manager);
  EXPECT_EQ(Last(client->Command("NOOP")).substr(0, 3), "200");
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(beeps, 0);
}

TEST_F(ServerSetup, NumberFieldsAreCheckedAndOnlyEditedOnesWritten) {
  // A number is read after leading blanks and up to the first character that is no digit: " 30"
  // gives 30 and "12abc" gives 12, while "x5" holds none and is refused. An emptied field is
  // stored as -1. With a negative limit the status bar leaves the number out: -3 for anonymous
  // users turns "of 1000 (5) users" into "of 1000 users".
  struct Case {
    const char* Name;
    int Id;
    const char* Typed;
    const char* Key;
    const char* Stored;  // null: refused with a beep, the dialog again with the typed text
    const char* Users;   // the status bar's users after OK
  } cases[] = {
      {"letters as the port", 100, "abc", "PortNr", nullptr, nullptr},
      {"a negative port", 100, "-1", "PortNr", nullptr, nullptr},
      {"a port beyond 65535", 100, "99999", "PortNr", nullptr, nullptr},
      {"letters as a limit", 101, "x5", "MaxNrUsers", nullptr, nullptr},
      {"an emptied limit", 101, "", "MaxNrUsers", "-1", "0 (0) of (5) users"},
      {"digits then letters", 101, "12abc", "MaxNrUsers", "12", "0 (0) of 12 (5) users"},
      {"a new time-out", 108, " 30", "TimeoutUser", "30", "0 (0) of 1000 (5) users"},
      {"an emptied time-out", 109, "", "TimeoutAnonymous", "-1", "0 (0) of 1000 (5) users"},
      {"a negative limit", 102, "-3", "MaxNrAnonymous", "-3", "0 (0) of 1000 users"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartSetup(SetupIni("0"));
    const std::string before = drive->ReadIni();
    RFTPSManager* manager = frame->GetManager();
    if (c.Stored) {
      // A single step is enough to prove acceptance, since a refusal would show the setup again
      // and find no step waiting.
      RunSetup({TypeAndOk({{c.Id, c.Typed}})});
      EXPECT_EQ(beeps, 0);
      EXPECT_EQ(Value("GLOBAL", c.Key), c.Stored);
      EXPECT_EQ(Gadget(STATUS_GADGET_USERS), c.Users);
    } else {
      // After the beep the setup opens anew and takes the second step. It must still hold the
      // refused text, and the other fields must have kept theirs.
      RunSetup({TypeAndOk({{c.Id, c.Typed}}), [&](TDialog& d) {
                  EXPECT_EQ(Field(d, c.Id)->GetText(), c.Typed);
                  EXPECT_EQ(Field(d, 105)->GetText(), ".message");
                  d.CmCancel();
                }});
      EXPECT_EQ(beeps, 1);
      EXPECT_EQ(drive->ReadIni(), before);
    }
    EXPECT_EQ(frame->GetManager(), manager);
    // Called by hand so that the next case starts its own server with fresh counters. The test
    // framework calls it once more after the last case, so it has to bear being run twice.
    TearDown();
  }
}

TEST_F(ServerSetup, ANewPortRestartsTheServer) {
  StartSetup(SetupIni("0"));
  const unsigned short oldPort = Port();
  auto client = Arrive();
  // Chosen before the setup opens, because the same number is typed there and then expected in the
  // file and from the server.
  const unsigned short newPort = managertest::FreePort();
  RunSetup({TypeAndOk({{100, std::to_string(newPort)}})});
  EXPECT_EQ(Value("GLOBAL", "PortNr"), std::to_string(newPort));
  // A restart logs everyone out, so the client that came in through the old port must see its
  // connection close.
  EXPECT_TRUE(client->WaitClosed());
  EXPECT_EQ(CountLines("Restarting FTP-server, logging out all current users"), 1);
  ASSERT_NE(frame->GetManager(), nullptr);
  EXPECT_EQ(Port(), newPort);
  // The old port must be given up as well, not just joined by the new one.
  EXPECT_LT(loopback::Connect(oldPort), 0);
  Arrive(newPort);
}

// While the setup is open the server gives up listening on a port taken by another program and
// posts that it went off line; OK with a new port restarts it before that notice is handled,
// and the notice, naming the manager that is gone, leaves the new one serving.
TEST_F(ServerSetup, AnOfflineNoticeOfTheReplacedServerLeavesTheNewOne) {
  managertest::PortBlocker blocker;
  ASSERT_NE(blocker.Port(), 0);
  struct ManualClock {
    // The constructor and destructor pair puts the real clock back even when an ASSERT leaves the
    // test early.
    ManualClock() { platform::SetManualClock(true); }
    ~ManualClock() { platform::SetManualClock(false); }
  } clock;
  StartSetup(SetupIni(std::to_string(blocker.Port())));
  ASSERT_NE(frame->GetManager(), nullptr);
  EXPECT_TRUE(frame->GetManager()->IsRetryingListen());
  // The window handle tells the first manager from its replacement further down.
  const HWND first = frame->GetManager()->GetWindow();
  const unsigned short newPort = managertest::FreePort();
  RunSetup({[&](TDialog& d) {
    // The dialog's loop serves the server meanwhile, until the notice is posted.
    for (int pass = 0; pass < 100000 && CountLines("SERVER IS NOT LISTENING") == 0; ++pass) {
      // Time moves only by these steps, so the retries run out without real waiting. The bound on
      // the passes ends the loop if the message never comes.
      platform::AdvanceClock(100);
      platform::DispatchPendingMessages();
    }
    ASSERT_EQ(CountLines("SERVER IS NOT LISTENING: Port number " +
                         std::to_string(blocker.Port()) + " is already in use!"),
              1);
    // The first manager must still be in place here. Had the notice been handled already, the
    // order that this test is about would not occur.
    ASSERT_TRUE(frame->GetManager() && frame->GetManager()->GetWindow() == first)
        << "the notice is still queued";
    Type(d, 100, std::to_string(newPort));
    d.CmOk();
  }});
  ASSERT_NE(frame->GetManager(), nullptr);
  EXPECT_NE(frame->GetManager()->GetWindow(), first);
  // Gives the queued notice its turn; only after that does it mean anything that the new manager
  // is still there.
  Settle(100);
  ASSERT_NE(frame->GetManager(), nullptr);
  EXPECT_EQ(Port(), newPort);
  EXPECT_EQ(CountLines("FTP Server going off-line..."), 1);  // the replaced one's
  auto client = Arrive(newPort);
  EXPECT_EQ(Last(client->Command("NOOP")), "200 Command OK");
}

TEST_F(ServerSetup, LimitsAndSwitchesCountForTheNextLogin) {
  StartSetup(SetupIni("0"));
  // With room for one anonymous user, the first client takes the place and the second is turned
  // away with 421.
  RunSetup({TypeAndOk({{102, "1"}})});
  auto first = Arrive();
  EXPECT_EQ(LoginReply(*first, "anonymous", "me@example.com").substr(0, 3), "230");
  auto second = Arrive();
  EXPECT_EQ(LoginReply(*second, "anonymous", "me@example.com"),
            "421 Please try again later...");

  // The anonymous password check refuses at once.
  RunSetup({[](TDialog& d) {
    d.ControlWithId(104)->SetCheck(BF_CHECKED);
    d.CmOk();
  }});
  EXPECT_EQ(Value("GLOBAL", "CheckAnonPass"), "YES");
  first.reset();
  // The limit is still 1, so the place has to be free again. Otherwise the next login would get
  // 421 for lack of room and not 530 for its password.
  ASSERT_TRUE(WaitForSessions(0));
  auto checked = Arrive();
  EXPECT_EQ(LoginReply(*checked, "anonymous", "x").substr(0, 3), "530");

  // Security off: anyone is in; on again: the account database answers.
  RunSetup({[](TDialog& d) {
    d.ControlWithId(107)->SetCheck(BF_UNCHECKED);
    d.CmOk();
  }});
  EXPECT_EQ(Value("GLOBAL", "Security"), "OFF");
  // With security off the frame holds no account database, which is why an unknown user gets in
  // below.
  EXPECT_EQ(frame->GetSecurity(), nullptr);
  EXPECT_EQ(CountLines("SECURITY SWITCHED OFF! - NO ACCESS RESTRICTIONS"), 1);
  checked.reset();
  ASSERT_TRUE(WaitForSessions(0));
  auto open = Arrive();
  EXPECT_EQ(LoginReply(*open, "nobody", "any").substr(0, 3), "230");
  open.reset();
  ASSERT_TRUE(WaitForSessions(0));
  RunSetup({[](TDialog& d) {
    d.ControlWithId(107)->SetCheck(BF_CHECKED);
    d.CmOk();
  }});
  EXPECT_EQ(Value("GLOBAL", "Security"), "ON");
  EXPECT_NE(frame->GetSecurity(), nullptr);
  auto closed = Arrive();
  // The same unknown name that was let in a moment ago is now refused, so the database is back in
  // use by the running server.
  EXPECT_EQ(LoginReply(*closed, "nobody", "any").substr(0, 3), "530");
}

TEST_F(ServerSetup, AFailedWriteIsToldAndAPortNotStoredKeepsTheServer) {
  struct Case {
    const char* Name;
    int Id;
    bool Port;
    const char* Told;
  } cases[] = {
      {"a new port", 100, true, "Cannot write the port number to "},
      {"a new limit", 101, false, "Cannot write all settings to "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartSetup(SetupIni("0"));
    const std::string before = drive->ReadIni();
    RFTPSManager* manager = frame->GetManager();
    const unsigned short port = Port();
    auto client = Arrive();
    // A read-only file makes the write fail while reading still works. This needs an ordinary
    // user, as root may write in spite of the mode.
    ASSERT_EQ(chmod(drive->IniPath().c_str(), 0444), 0);
    // A free port is only known at run time, so the table just marks the case that needs one; the
    // other case types 7.
    RunSetup({TypeAndOk({{c.Id, c.Port ? std::to_string(managertest::FreePort()) : "7"}})});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, "Setup FTP-Server");
    // Only the start is compared, because the path of the file follows it.
    EXPECT_EQ(boxes[0].Text.rfind(c.Told, 0), 0u) << boxes[0].Text;
    EXPECT_EQ(drive->ReadIni(), before);
    EXPECT_EQ(frame->GetManager(), manager);
    EXPECT_EQ(Port(), port);
    EXPECT_EQ(Last(client->Command("NOOP")).substr(0, 3), "200");
    EXPECT_EQ(CountLines("Restarting FTP-server"), 0);
    // Makes the file writable again before TearDown and before the next case sets up its own.
    chmod(drive->IniPath().c_str(), 0600);
    client.reset();
    TearDown();
  }
}

TEST_F(ServerSetup, WithoutAConfigurationFileTheSetupsAreGrayed) {
  TestQtApplication();
  drive = std::make_unique<testsupport::TempDrive>(Ini());
  // A folder in the file's place: it can neither be read nor made.
  ASSERT_EQ(unlink(drive->IniPath().c_str()), 0);
  // The folder has to be in place before the application starts, so this test builds drive and
  // application itself instead of calling StartSetup.
  ASSERT_EQ(mkdir(drive->IniPath().c_str(), 0700), 0);
  setenv("TARVIX", drive->Folder().c_str(), 1);
  app = std::make_unique<RTarvixApp>();
  ASSERT_TRUE(app->CreateMainWindow());
  frame = app->GetFrame();
  // An empty path is how the frame shows that it has no configuration file.
  ASSERT_EQ(frame->GetIniPath()[0], 0);
  for (UINT id : {CM_SETUPSERVER, CM_SETUPIPACCESS, CM_SETUPLOGGING, CM_SETUPSIGNONOFF,
                  CM_SETUPUSERS, CM_SETUPGROUPS})
    EXPECT_TRUE(frame->GetMenu()->GetMenuState(id) & MF_GRAYED) << id;
  SetModalRunner([](TDialog& d) { ADD_FAILURE() << d.GetTemplateName() << " opened"; });
  // Sent directly, past the grayed menu item: the command itself must open nothing either.
  frame->EvCommand(CM_SETUPSERVER, nullptr, 0);
  // rmdir removes only an empty folder, so success also shows that nothing was written into it.
  ASSERT_EQ(rmdir(drive->IniPath().c_str()), 0);
}

TEST_F(ServerSetup, ListEditsReachTheFileOnlyOnOkOfTheSetup) {
  StartSetup(SetupIni("0"));
  const std::string before = drive->ReadIni();
  // Opens the editors one after the other from the open setup, so the steps given to RunSetup must
  // name the homes before the ratios.
  auto editBoth = [&](TDialog& setup) {
    Click(setup, 113);
    Click(setup, 114);
  };
  Step homes = [](TDialog& d) {
    auto& h = dynamic_cast<RFTPSetupIPHomesDialog&>(d);
    // The stored numbers are 1 and 4, so the added address receives 2, the lowest one free.
    h.GetAddressEdit()->SetText("10.0.0.2");
    h.CmAdd();
    h.CmOk();
  };
  Step ratios = [](TDialog& d) {
    auto& r = dynamic_cast<RFTPSetupServerRatios&>(d);
    r.GetPatternEdit()->SetText("*.txt");
    r.CmAdd();
    r.CmOk();
  };
  // Both editors closed with OK, the setup with Cancel: both sections as they were.
  RunSetup({[&](TDialog& d) { editBoth(d); d.CmCancel(); }, homes, ratios});
  EXPECT_EQ(drive->ReadIni(), before);
  // Editors closed with Cancel, the setup with OK: the lists as they were.
  RunSetup({[&](TDialog& d) { editBoth(d); d.CmOk(); },
            [](TDialog& d) {
              auto& h = dynamic_cast<RFTPSetupIPHomesDialog&>(d);
              h.GetAddressEdit()->SetText("10.0.0.3");
              // Added to the editor's list and then cancelled: the addition must be gone even
              // though the setup itself is closed with OK.
              h.CmAdd();
              d.CmCancel();
            },
            Cancel()});
  EXPECT_EQ(drive->ReadIni(), before);
  // Both OK: the sections in the order of adding.
  RunSetup({[&](TDialog& d) { editBoth(d); d.CmOk(); }, homes, ratios});
  EXPECT_EQ(Value("IP-HOMES", "IP2"), "10.0.0.2");
  EXPECT_EQ(Value("IP-HOMES", "IP4"), "10.0.0.10");
  EXPECT_EQ(Value("RATIOS", "Free3"), "*.txt");
  const std::string after = drive->ReadIni();
  // A new entry goes to the end of its section whatever its number is, so IP2 stands after IP4.
  EXPECT_NE(after.find("[IP-HOMES]\r\nIP1=192.168.0.2\r\nIP4=10.0.0.10\r\nIP2=10.0.0.2\r\n"),
            std::string::npos) << after;
  EXPECT_NE(after.find("[RATIOS]\r\nFree1=index.txt\r\nFree2=\\pub\\*.zip\r\nFree3=*.txt\r\n"),
            std::string::npos) << after;
}

// One operator action in a list editor: Add with the text typed (null: the edit as it stands),
// or Remove of the line (null: none selected); and whether it beeps.
struct ListAction {
  bool Add;
  const char* Text;
  bool Beeps;
};

template <typename Editor>
void Perform(Editor& editor, TEdit* edit, TListBox* list, const std::vector<ListAction>& actions,
             int& beeps) {
  // Works for either editor, as it needs no more than CmAdd and CmRemove. The counter comes by
  // reference because the beeps raised during a call are counted in the fixture.
  for (const ListAction& action : actions) {
    SCOPED_TRACE(std::string(action.Add ? "add " : "remove ") + (action.Text ? action.Text : "-"));
    const int before = beeps;
    if (action.Add) {
      if (action.Text) edit->SetText(action.Text);
      editor.CmAdd();
    } else {
      // Index -1 clears the selection, so Remove has nothing to work on and must beep.
      list->SetSelIndex(action.Text ? list->FindExactString(action.Text, -1) : -1);
      editor.CmRemove();
      if (!action.Beeps) {
        // Remove puts the removed line into the edit. An Add without text right after it therefore
        // brings the same entry back.
        EXPECT_EQ(edit->GetText(), action.Text);
      }
    }
    EXPECT_EQ(beeps - before, action.Beeps ? 1 : 0);
  }
}

TEST_F(ServerSetup, TheListEditorsAddAndRemove) {
  StartSetup("[GLOBAL]\r\nVersion=2.1.0.3\r\nPortNr=0\r\n"
             "[IP-HOMES]\r\nIP1=10.0.0.1\r\nIP2=10.0.0.2\r\nIP4=10.0.0.4\r\n"
             "[RATIOS]\r\nFree1=index.txt\r\n");
  const std::vector<ListAction> homeActions = {
      {true, "1.2.3.256", true},        {true, "1.2.3", true},
      {true, "a1.2.3.4", true},         {true, "10.0.0.1", true},
      {false, nullptr, true},           {true, "010.0.0.3xyz", false},  // the free 3
      {true, " 192.168.0.2", false},    {true, "192.168.0.10", false},
      {false, "10.0.0.2", false},       {true, "10.0.0.22", false},     // the freed 2
      {false, "10.0.0.22", false},      {true, nullptr, false},         // back as it was
  };
  // Patterns that differ only in case count as two, an exact repeat is refused, and an empty
  // pattern is accepted.
  const std::vector<ListAction> freeActions = {
      {true, "*.txt", false}, {true, "*.TXT", false}, {true, "*.txt", true},
      {true, "", false},      {false, nullptr, true}, {false, "index.txt", false},
  };
  RunSetup({[](TDialog& d) {
              Click(d, 113);
              Click(d, 114);
              d.CmOk();
            },
            [&](TDialog& d) {
              auto& h = dynamic_cast<RFTPSetupIPHomesDialog&>(d);
              Perform(h, h.GetAddressEdit(), h.GetHomesList(), homeActions, beeps);
              EXPECT_EQ(Lines(h.GetHomesList()),
                        (std::vector<std::string>{"10.0.0.1", "10.0.0.22", "10.0.0.3", "10.0.0.4",
                                                  "192.168.0.10", "192.168.0.2"}));
              h.CmOk();
            },
            [&](TDialog& d) {
              auto& r = dynamic_cast<RFTPSetupServerRatios&>(d);
              Perform(r, r.GetPatternEdit(), r.GetFreeList(), freeActions, beeps);
              r.CmOk();
            }});
  const std::string ini = drive->ReadIni();
  // The homes keep their own numbers and stand in the order of adding, with IP2 last because it
  // was added again at the end.
  EXPECT_NE(ini.find("[IP-HOMES]\r\nIP1=10.0.0.1\r\nIP4=10.0.0.4\r\nIP3=10.0.0.3\r\n"
                     "IP5=192.168.0.2\r\nIP6=192.168.0.10\r\nIP2=10.0.0.22\r\n"),
            std::string::npos) << ini;
  // Unlike the homes, the patterns are numbered afresh: once index.txt is gone, the remaining
  // three become Free1 to Free3.
  EXPECT_NE(ini.find("[RATIOS]\r\nFree1=*.txt\r\nFree2=*.TXT\r\nFree3=\r\n"),
            std::string::npos) << ini;
}

TEST_F(ServerSetup, AFreeFileAddedIsNotCharged) {
  StartSetup(SetupIni("0", "",
                      "Access1=c:\\,RLP\r\nRatiosEnable=YES\r\nRatios=FilesPerSession\r\n"
                      "RatioUp=1\r\nRatioDown=1\r\n"));
  drive->WriteFile("notes.txt", "free to read");
  auto client = Arrive();
  // This one session lasts through the whole test, so the new pattern has to reach a user who is
  // already logged in.
  ASSERT_EQ(LoginReply(*client, "anonymous", "me@example.com").substr(0, 3), "230");
  EXPECT_EQ(Last(client->Command("RETR notes.txt")),
            "550 Sorry, insufficient credit for download - upload first");
  RunSetup({[](TDialog& d) { Click(d, 114); d.CmOk(); },
            [](TDialog& d) {
              auto& r = dynamic_cast<RFTPSetupServerRatios&>(d);
              // Written in capitals while the file is notes.txt, so the match must ignore case.
              r.GetPatternEdit()->SetText("*.TXT");
              r.CmAdd();
              r.CmOk();
            }});
  const std::vector<std::string> pasv = client->Command("PASV");
  unsigned a, b, c, e, high, low;
  ASSERT_EQ(std::sscanf(Last(pasv).c_str(), "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u)", &a,
                        &b, &c, &e, &high, &low), 6);
  // Sent without waiting for a reply, since the data connection still has to be opened before the
  // transfer can run.
  client->Send("RETR notes.txt");
  // The passive reply gives the port as two bytes: 4 and 1, for example, mean 4 * 256 + 1 = 1025.
  Client data("127.0.0.1", static_cast<unsigned short>(high * 256 + low));
  ASSERT_TRUE(data.Connected());
  EXPECT_EQ(Last(client->ReadReply()).substr(0, 3), "150");
  // The server marks the end of the file by closing the data connection, so the content is
  // complete only after this.
  EXPECT_TRUE(data.WaitClosed());
  EXPECT_EQ(data.Pending(), "free to read");
  EXPECT_EQ(Last(client->ReadReply()).substr(0, 3), "226");
  // No credit entry may have been stored for the user, as a free file leaves the account
  // untouched.
  EXPECT_EQ(Value("USER=Anonymous", "RatiosCredit"), "<missing>");
}

TEST_F(ServerSetup, ManyIPHomesAreReadAndWrittenAll) {
  // Key names of more than 1000 bytes.
  std::string section = "[GLOBAL]\r\nVersion=2.1.0.3\r\nPortNr=0\r\n[IP-HOMES]\r\n";
  for (int n = 1; n <= 250; ++n)
    section += "IP" + std::to_string(n) + "=10.0." + std::to_string(n / 200) + "." +
               std::to_string(n % 200) + "\r\n";
  StartSetup(section);
  RIPHomeList homes;
  frame->ReadIPHomes(homes);
  EXPECT_EQ(homes.GetCount(), 250u);
  RunSetup({Ok()});
  // Read into the list that already holds 250 entries. The count must stay 250, so reading
  // replaces the old content instead of adding to it.
  frame->ReadIPHomes(homes);
  EXPECT_EQ(homes.GetCount(), 250u);
  EXPECT_EQ(Value("IP-HOMES", "IP250"), "10.0.1.50");
  // The server's account database sees every one of them too.
  ASSERT_NE(frame->GetSecurity(), nullptr);
  EXPECT_EQ(frame->GetSecurity()->GetIPHomes().GetCount(), 250u);
}

}  // namespace
