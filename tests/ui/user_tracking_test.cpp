// File > User Info... on the real frame: the rows of the sessions with their activity, the
// tracked session's details, keys and clicks, the commands window, Kill User with its writes to
// TARVIX.INI, and no tracking traffic once the window has gone.
#include <sys/stat.h>

#include <QPixmap>
#include <cctype>
#include <cstdio>
#include <functional>
#include <regex>

#include <QAbstractButton>
#include <QAbstractScrollArea>

#include "net/ftp_socket.h"
#include "owl/operator_input.h"
#include "platform/owl/message_box.h"
#include "ui/background_process.h"
#include "ui/kill_user_dialog.h"
#include "ui/tracking_fixture.h"

namespace {

using UserTracking = TrackingFixture;

std::string ArtifactPath(const std::string& name) {
  const char* build = getenv("TARVIX_BUILD_DIR");
  std::string folder = std::string(build ? build : ".") + "/test-artifacts";
  mkdir(folder.c_str(), 0755);
#ifdef TARVIX20
  return folder + "/" + name + "-TARVIX20.png";
#else
  return folder + "/" + name + ".png";
#endif
}

void Photograph(QWidget* widget, const std::string& name) {
  ASSERT_NE(widget, nullptr);
  QCoreApplication::processEvents();
  QPixmap picture = widget->grab();
  EXPECT_FALSE(picture.isNull());
  EXPECT_TRUE(picture.save(QString::fromStdString(ArtifactPath(name)), "PNG"));
}

// The port of a "227 Entering Passive Mode (h,h,h,h,p,p)" reply, or 0.
unsigned short PassivePort(const std::vector<std::string>& reply) {
  int h1, h2, h3, h4, p1, p2;
  if (reply.empty() || std::sscanf(reply.back().c_str(), "227 %*[^(](%d,%d,%d,%d,%d,%d)", &h1,
                                   &h2, &h3, &h4, &p1, &p2) != 6)
    return 0;
  return static_cast<unsigned short>(p1 * 256 + p2);
}

TEST_F(UserTracking, OpeningShowsTheSessionsInConnectOrder) {
  struct Case {
    const char* Name;
    bool Clients;
  } cases[] = {{"no sessions", false}, {"three sessions", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartTracking();
    std::vector<std::unique_ptr<Client>> clients;
    if (c.Clients) {
      clients.push_back(Arrive());  // not logged in
      clients.push_back(LoggedIn("anonymous", "guest@example.com"));
      clients.push_back(LoggedIn("JOE", "secret"));
    }
    Open();
    EXPECT_EQ(RFTPSocket::Tracking, 1);
    EXPECT_EQ(info->GetCaption(), "User Info");
    if (!c.Clients) {
      Settle(300);
      EXPECT_TRUE(Rows().empty());
      EXPECT_EQ(info->GetTrackedId(), 0u);
      for (int id = RFTPUserInfo::IDC_IPNAME; id <= RFTPUserInfo::IDC_SPEED; ++id)
        EXPECT_EQ(Detail(id), "");
      EXPECT_FALSE(KillEnabled());
      TearDown();
      continue;
    }
    ASSERT_EQ(Rows().size(), 3u);
    const char* users[] = {"", "anonymous", "joe"};
    RSessionId previous = 0;
    for (size_t row = 0; row < 3; ++row) {
      std::vector<std::string> columns = Columns(Rows()[row]);
      ASSERT_EQ(columns.size(), 5u) << Rows()[row];
      EXPECT_EQ(columns[0], std::to_string(IdOfRow(row)));
      EXPECT_GT(IdOfRow(row), previous);
      previous = IdOfRow(row);
      EXPECT_TRUE(std::regex_match(columns[1], std::regex(R"(\d{1,2}:\d\d:\d\d)"))) << columns[1];
      EXPECT_EQ(columns[2], users[row]);
      EXPECT_EQ(columns[3], "127.0.0.1");
      EXPECT_EQ(columns[4], "None");
    }
    ASSERT_TRUE(RunUntil([&] { return info->GetTrackedId() == IdOfRow(0); }));
    EXPECT_EQ(info->GetSessionList()->Selected, 1);
    ASSERT_TRUE(RunUntil([&] { return !Detail(RFTPUserInfo::IDC_TIMEON).empty(); }));
    EXPECT_TRUE(std::regex_match(Detail(RFTPUserInfo::IDC_TIMEON), std::regex(R"(00:00:\d\d)")));
    EXPECT_TRUE(std::regex_match(Detail(RFTPUserInfo::IDC_IDLE), std::regex(R"(00:00:\d\d)")));
    EXPECT_EQ(Detail(RFTPUserInfo::IDC_UPLOAD), "0");
    EXPECT_EQ(Detail(RFTPUserInfo::IDC_DOWNLOAD), "0");
    EXPECT_TRUE(KillEnabled());
    clients.clear();
    TearDown();
  }
}

TEST_F(UserTracking, ArrivalsAndDeparturesMoveTheRowsAndTheTracking) {
  StartTracking();
  Open();
  // With nothing tracked, the first arrival is tracked.
  auto first = Arrive();
  ASSERT_TRUE(WaitForRows(1));
  ASSERT_TRUE(RunUntil([&] { return info->GetTrackedId() == IdOfRow(0); }));
  EXPECT_TRUE(KillEnabled());
  auto second = LoggedIn("JOE", "secret");
  auto third = Arrive();
  ASSERT_TRUE(WaitForRows(3));
  const RSessionId firstId = IdOfRow(0), secondId = IdOfRow(1);
  Settle(250);
  EXPECT_EQ(info->GetTrackedId(), firstId);

  struct Step {
    const char* Name;
    std::function<void()> Action;
    size_t Rows;
    std::function<RSessionId()> Tracked;
  } steps[] = {
      {"the tracked one leaves: the one taking its row is tracked", [&] { first.reset(); }, 2,
       [&] { return secondId; }},
      {"another one leaves: tracking stays", [&] { third.reset(); }, 1, [&] { return secondId; }},
      {"the last one leaves: nothing tracked", [&] { second.reset(); }, 0,
       [] { return RSessionId(0); }},
  };
  for (Step& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Action();
    ASSERT_TRUE(WaitForRows(step.Rows));
    ASSERT_TRUE(RunUntil([&] { return info->GetTrackedId() == step.Tracked(); }));
    if (step.Rows) {
      EXPECT_EQ(info->GetSessionList()->Selected, 1);
      EXPECT_TRUE(KillEnabled());
      ASSERT_TRUE(RunUntil([&] { return !Detail(RFTPUserInfo::IDC_TIMEON).empty(); }));
    } else {
      EXPECT_FALSE(KillEnabled());
      for (int id = RFTPUserInfo::IDC_IPNAME; id <= RFTPUserInfo::IDC_SPEED; ++id)
        EXPECT_EQ(Detail(id), "") << id;
    }
  }
}

TEST_F(UserTracking, RateLimitedTransfersShowTheirProgress) {
  struct Case {
    const char* Name;
    const char* Label;
    int Detail;
    bool Upload;
  } cases[] = {{"download", "Snd:", RFTPUserInfo::IDC_DOWNLOAD, false},
               {"upload", "Rcv:", RFTPUserInfo::IDC_UPLOAD, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartTracking();
    // Large enough that the loopback's socket buffers cannot swallow it at once.
    const std::string payload(32 << 20, 'x');
    drive->WriteFile("pub/big.bin", payload);
    const std::string local = drive->Folder() + "/upload.bin";
    {
      FILE* out = std::fopen(local.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      std::fwrite(payload.data(), 1, payload.size(), out);
      std::fclose(out);
    }
    Open();
    const std::string url = "ftp://JOE:secret@127.0.0.1:" + std::to_string(Port());
    std::vector<std::string> argv = {"curl", "-s", "--limit-rate", "1M"};
    if (c.Upload) argv.insert(argv.end(), {"-T", local, url + "/up.bin"});
    else argv.insert(argv.end(), {"-o", "/dev/null", url + "/big.bin"});
    BackgroundProcess curl(argv);
    ASSERT_TRUE(curl.Started());
    const std::regex running(std::string(c.Label) + R"( (\d+)\t(big|up)\.bin)");
    auto position = [&]() -> long {
      std::smatch match;
      for (const std::string& row : Rows()) {
        std::vector<std::string> columns = Columns(row);
        std::string activity = columns.size() > 5 ? columns[4] + "\t" + columns[5] : "";
        if (std::regex_match(activity, match, running)) return std::stol(match[1]);
      }
      return -1;
    };
    ASSERT_TRUE(RunUntil([&] { return position() > 0; }, 10000)) << (Rows().empty() ? "" : Rows()[0]);
    const long early = position();
    ASSERT_TRUE(RunUntil([&] { return position() > early; }, 10000));
    // The curl session arrived with nothing tracked, so it is the tracked one.
    ASSERT_TRUE(RunUntil([&] { return !Detail(c.Detail).empty() && Detail(c.Detail) != "0"; }));
    // The socket's rate is renewed once a second, but curl keeps to its rate in bursts: after
    // one it reads nothing for a second or more, longer when a loaded machine holds it back, and
    // while it reads nothing the server hands nothing on. The file lasts 32 s at that rate.
    EXPECT_TRUE(RunUntil([&] {
      const std::string speed = Detail(RFTPUserInfo::IDC_SPEED);
      return !speed.empty() && std::stol(speed) > 0;
    }, 15000));
    EXPECT_FALSE(curl.Finished());
    TearDown();
  }
}

TEST_F(UserTracking, ATransferWaitingForItsDataConnectionAndWhatItLeaves) {
  StartTracking();
  drive->WriteFile("pub/file.bin", std::string(100000, 'y'));
  auto joe = LoggedIn("JOE", "secret");
  Open();
  ASSERT_TRUE(WaitForRows(1));
  joe->Command("TYPE I");
  const unsigned short port = PassivePort(joe->Command("PASV"));
  ASSERT_NE(port, 0);
  joe->Send("RETR file.bin");
  ASSERT_TRUE(RunUntil([&] { return Columns(Rows()[0]).size() == 6 &&
                                    Columns(Rows()[0])[4] == "Snd. Connecting"; }));
  EXPECT_EQ(Columns(Rows()[0])[5], "file.bin");

  int data = loopback::Connect(port);
  ASSERT_GE(data, 0);
  size_t received = 0;
  ASSERT_TRUE(RunUntil([&] {
    std::string got = loopback::ReceiveNow(data);
    received += got.size();
    return received == 100000 && Columns(Rows()[0]).back() == "None";
  }, 10000));
  loopback::Close(data);
  EXPECT_EQ(joe->ReadReply().back().substr(0, 3), "150");
  EXPECT_EQ(joe->ReadReply().back().substr(0, 3), "226");
  ASSERT_TRUE(RunUntil([&] { return Detail(RFTPUserInfo::IDC_DOWNLOAD) == "100000"; }));
  EXPECT_EQ(Detail(RFTPUserInfo::IDC_UPLOAD), "0");
  EXPECT_EQ(Columns(Rows()[0]).size(), 5u);
}

TEST_F(UserTracking, KeysAndClicksMoveTheTracking) {
  StartTracking();
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 30; ++i) clients.push_back(Arrive());
  Open();
  ASSERT_EQ(Rows().size(), 30u);
  RListBox* list = info->GetSessionList();
  ASSERT_TRUE(RunUntil([&] { return info->GetTrackedId() == IdOfRow(0); }));
  EXPECT_TRUE(list->IsScrollBarShown());

  struct Step {
    const char* Name;
    std::function<void()> Action;
    size_t Row;
  } steps[] = {
      {"down", [&] { list->ProcessKey(VK_DOWN); }, 1},
      {"end scrolls", [&] { list->ProcessKey(VK_END); }, 29},
      {"home", [&] { list->ProcessKey(VK_HOME); }, 0},
      {"click on the third row", [&] { list->EvLButtonDown(5, 2 * list->GetLineHeight() + 2); }, 2},
      {"page down", [&] { list->ProcessKey(VK_NEXT); }, 0},
  };
  for (Step& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Action();
    size_t row = step.Row;
    if (std::string(step.Name) == "page down") row = size_t(list->Selected - 1);
    ASSERT_TRUE(RunUntil([&] { return info->GetTrackedId() == IdOfRow(row); }));
  }
  list->ProcessKey(VK_END);
  EXPECT_GT(list->GetScrollPos(), 0);
}

TEST_F(UserTracking, TheOperatorsKeysAndClicks) {
  StartTracking();
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(Arrive());
  Open();
  ASSERT_TRUE(RunUntil([&] { return info->GetTrackedId() == IdOfRow(0); }));
  auto* list = static_cast<QAbstractScrollArea*>(info->GetSessionList()->GetWidget());
  const int row = info->GetSessionList()->GetLineHeight();
  operator_input::Key(list, Qt::Key_Down);
  ASSERT_TRUE(RunUntil([&] { return info->GetTrackedId() == IdOfRow(1); }));
  operator_input::Click(list->viewport(), QPoint(20, 2 * row + row / 2));
  ASSERT_TRUE(RunUntil([&] { return info->GetTrackedId() == IdOfRow(2); }));
  operator_input::Mouse(list->viewport(), QEvent::MouseButtonDblClick, QPoint(20, row / 2));
  Settle(50);
  EXPECT_EQ(info->GetTrackedId(), IdOfRow(2));  // a double click only activates
  // The buttons' mnemonics.
  struct Mnemonic {
    int Id;
    QKeySequence Keys;
  } mnemonics[] = {{RFTPUserInfo::IDC_SHOWCOMMANDS, QKeySequence(Qt::ALT | Qt::Key_C)},
                   {RFTPUserInfo::IDC_KILLUSER, QKeySequence(Qt::ALT | Qt::Key_K)}};
  for (const Mnemonic& m : mnemonics) {
    auto* button = qobject_cast<QAbstractButton*>(info->ControlWithId(m.Id)->GetWidget());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->shortcut(), m.Keys);
  }

  struct Case {
    const char* Name;
    int Key;
    QWidget* Target;
  } cases[] = {{"Enter in the list presses OK", Qt::Key_Return, list},
               {"Escape closes", Qt::Key_Escape, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!info) Open();
    QWidget* target = c.Target ? c.Target : info->GetWidget();
    operator_input::Key(target, c.Key);
    ASSERT_TRUE(RunUntil([] { return RFTPUserInfo::GetInstance() == nullptr; }));
    info = nullptr;
  }
}

TEST_F(UserTracking, TheCommandsWindowShowsOnlyTheTrackedSession) {
  StartTracking();
  auto joe = LoggedIn("JOE", "secret");
  auto ann = LoggedIn("ANN", "other");
  Open();
  ASSERT_TRUE(RunUntil([&] { return info->GetTrackedId() == IdOfRow(0); }));
  info->CmShowCommands();
  RInfoWin* commands = info->GetCommandsWindow();
  ASSERT_NE(commands, nullptr);
  EXPECT_EQ(commands->GetCaption(), "FTP Commands/Replies");
  info->CmShowCommands();
  EXPECT_EQ(info->GetCommandsWindow(), commands);

  joe->Command("NOOP");
  ann->Command("SYST");
  joe->Command("PWD");
  ASSERT_TRUE(RunUntil([&] { return CommandsText().find("PWD") != std::string::npos; }));
  EXPECT_NE(CommandsText().find("NOOP\r\n"), std::string::npos);
  EXPECT_NE(CommandsText().find("200 "), std::string::npos);
  EXPECT_EQ(CommandsText().find("SYST"), std::string::npos);
  EXPECT_EQ(CommandsText().find("(0"), std::string::npos);  // no session numbers

  // Tracking ANN: the line that says so, then her lines.
  info->GetSessionList()->ProcessKey(VK_DOWN);
  ASSERT_TRUE(RunUntil([&] { return info->GetTrackedId() == IdOfRow(1); }));
  ann->Command("XPWD");
  joe->Command("STRU F");
  ASSERT_TRUE(RunUntil([&] { return CommandsText().find("XPWD") != std::string::npos; }));
  const std::string marker =
      "************* Now tracking user no. " + std::to_string(IdOfRow(1)) + " *************";
  EXPECT_LT(CommandsText().find(marker), CommandsText().find("XPWD"));
  EXPECT_EQ(CommandsText().find("SYST"), std::string::npos);
  EXPECT_EQ(CommandsText().find("STRU"), std::string::npos);
  commands->GetLog()->GetHandle()->FlushToScreen();
  Photograph(commands->GetWidget(), "commands-window");

  // Closed, it goes at once; the next one starts empty.
  commands->GetWidget()->close();
  EXPECT_EQ(info->GetCommandsWindow(), nullptr);
  Settle(50);
  info->CmShowCommands();
  ASSERT_NE(info->GetCommandsWindow(), nullptr);
  EXPECT_EQ(CommandsText(), "");
}

// What the kill-user dialog is answered with.
struct KillAnswer {
  bool RefuseIP, DisableAccount, Ok;
};

class KillUser : public TrackingFixture {
 protected:
  // Runs Kill User on the tracked session, answering the dialog so; returns the dialog's texts.
  std::vector<std::string> Kill(const KillAnswer& answer, const std::function<void()>& before = {}) {
    std::vector<std::string> shown;
    SetModalRunner([&](TDialog& dialog) {
      for (int id : {RKillUserDialog::IDC_QUESTION, RKillUserDialog::IDC_REFUSEIP,
                     RKillUserDialog::IDC_DISABLEACCOUNT})
        shown.push_back(dialog.ControlWithId(id)->GetText());
      Disabling = dialog.ControlWithId(RKillUserDialog::IDC_DISABLEACCOUNT)->IsWindowEnabled();
      if (Photo) Photograph(dialog.GetWidget(), "kill-user");
      dialog.ControlWithId(RKillUserDialog::IDC_REFUSEIP)->SetCheck(answer.RefuseIP);
      dialog.ControlWithId(RKillUserDialog::IDC_DISABLEACCOUNT)->SetCheck(answer.DisableAccount);
      if (before) before();
      if (answer.Ok) dialog.CmOk();
      else dialog.CmCancel();
    });
    info->CmKillUser();
    SetModalRunner(nullptr);
    return shown;
  }
  void TearDown() override {
    SetMessageBoxAnswerer(nullptr);
    TrackingFixture::TearDown();
  }
  bool Disabling = false;
  bool Photo = false;
};

TEST_F(KillUser, DisconnectsAndWritesWhatWasAsked) {
  const std::string section = "[IP-ACCESS]\r\nBounce1=10.9.9.9\r\nBounce2=10.0.0.7\r\n";
  struct Case {
    const char* Name;
    std::string Extra;  // more of TARVIX.INI
    const char* User;   // logs in (nullptr: only types USER ALL)
    const char* Bind;
    KillAnswer Answer;
    bool Gone;
    std::string Written;  // what TARVIX.INI holds after the accounts
    bool CanDisable;
  } cases[] = {
      {"OK alone only disconnects", "", "JOE", "", {false, false, true}, true, "", true},
      {"cancel changes nothing", "", "JOE", "", {true, true, false}, false, "", true},
      {"refuse fills the first free Bounce", section, "anonymous", "127.0.0.2",
       {true, false, true}, true, section + "Bounce3=127.0.0.2\r\n", true},
      {"refuse without IP-ACCESS starts it", "", "ANN", "127.0.0.2", {true, false, true}, true,
       "[IP-ACCESS]\r\nBounce1=127.0.0.2\r\n", true},
      {"a name typed before any password is never disabled", "", nullptr, "",
       {false, true, true}, true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartTracking(TrackingIni("", c.Extra));
    const std::string before = drive->ReadIni();
    const std::string accounts = TrackingIni();
    std::unique_ptr<Client> victim;
    if (c.User) {
      victim = Arrive(c.Bind);
      victim->Command(std::string("USER ") + c.User);
      std::string password = std::string(c.User) == "JOE" ? "secret" : std::string(c.User) == "ANN" ? "other" : "x@y.z";
      EXPECT_EQ(victim->Command("PASS " + password).back().substr(0, 3), "230");
    } else {
      victim = Arrive();
      victim->Command("USER ALL");
    }
    Open();
    ASSERT_TRUE(RunUntil([&] { return info->GetTrackedId() != 0; }));
    std::vector<std::string> shown = Kill(c.Answer);
    ASSERT_EQ(shown.size(), 3u);
    std::string typed = c.User ? c.User : "ALL";
    for (char& ch : typed) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(shown[0], "\"" + typed + "\"?");
    EXPECT_EQ(Disabling, c.CanDisable);
    EXPECT_EQ(victim->WaitClosed(c.Gone ? 5000 : 300), c.Gone);
    EXPECT_EQ(drive->ReadIni(), c.Written.empty() ? before : accounts + c.Written);
    if (c.Answer.RefuseIP && c.Gone) {
      Client again("127.0.0.1", Port(), c.Bind);
      EXPECT_TRUE(again.WaitClosed());
      EXPECT_EQ(again.Pending(), "");
    }
    victim.reset();
    TearDown();
  }
}

TEST_F(KillUser, DisablingAnAccountRefusesOnlyThatUser) {
  struct Case {
    const char* Name;
    std::string Extra;
    std::string Global;
    const char* Section;
  } cases[] = {
      {"plain account", "", "", "[USER=JOE]"},
      {"IP home account", "[IP-HOMES]\r\nIP1=127.0.0.1\r\n[USER=JOE@1]\r\nPassword=" +
                              std::string(CryptPassword("secret", "ab")) +
                              "\r\nHomeDir=c:\\pub\r\nAccess1=c:\\pub,RL\r\n",
       "", "[USER=JOE@1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartTracking(TrackingIni(c.Global, c.Extra));
    auto joe = LoggedIn("JOE", "secret");
    Open();
    ASSERT_TRUE(RunUntil([&] { return info->GetTrackedId() != 0; }));
    Kill({false, true, true});
    EXPECT_TRUE(joe->WaitClosed());
    const std::string ini = drive->ReadIni();
    const size_t at = ini.find(c.Section);
    ASSERT_NE(at, std::string::npos);
    const size_t next = ini.find("\r\n[", at + 1);
    EXPECT_NE(ini.substr(at, next - at).find("\r\nEnable=NO"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("Enable=NO"), ini.rfind("Enable=NO"));
    auto again = Arrive();
    again->Command("USER JOE");
    EXPECT_EQ(again->Command("PASS secret").back().substr(0, 3), "530");
    LoggedIn("ANN", "other");
    TearDown();
  }
}

TEST_F(KillUser, TheDataConnectionClosesToo) {
  StartTracking();
  drive->WriteFile("pub/big.bin", std::string(4000000, 'z'));
  auto anonymous = LoggedIn("anonymous", "guest@example.com");
  auto joe = LoggedIn("JOE", "secret");
  auto ann = LoggedIn("ANN", "other");
  joe->Command("TYPE I");
  const unsigned short port = PassivePort(joe->Command("PASV"));
  joe->Send("RETR big.bin");
  int data = loopback::Connect(port);
  ASSERT_GE(data, 0);
  Open();
  ASSERT_TRUE(RunUntil([&] { return Rows().size() == 3 && Rows()[1].find("Snd: ") != std::string::npos; }));
  info->GetSessionList()->SelectItem(1);
  ASSERT_TRUE(RunUntil([&] { return info->GetTrackedId() == IdOfRow(1) &&
                                    Detail(RFTPUserInfo::IDC_DOWNLOAD) != "0"; }));
  EXPECT_EQ(Columns(Rows()[0])[2], "anonymous");
  EXPECT_EQ(Columns(Rows()[1])[5], "big.bin");
  EXPECT_EQ(Columns(Rows()[2])[4], "None");
  Photo = true;
  Photograph(info->GetWidget(), "user-tracking");
  Kill({false, false, true});
  EXPECT_TRUE(joe->WaitClosed());
  // The data connection ends before the file does.
  size_t received = 0;
  bool ended = RunUntil([&] {
    long got = loopback::DropSome(data);
    if (got > 0) received += size_t(got);
    return got == 0;
  });
  loopback::Close(data);
  EXPECT_TRUE(ended);
  EXPECT_LT(received, 4000000u);
  ASSERT_TRUE(WaitForRows(2));
}

TEST_F(KillUser, FailedWritesAndRulesThatCannotRefuseAreTold) {
  struct Case {
    const char* Name;
    std::string Global;
    bool BreakIni;
    const char* Told;
  } cases[] = {
      {"a failed write", "", true, "CANNOT WRITE TO TARVIX.INI FILE! - The address 127.0.0.1"},
      {"security off lets the address in", "Security=OFF\r\n", false,
       "The address 127.0.0.1 is still let in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartTracking(TrackingIni(c.Global));
    std::vector<std::string> boxes;
    SetMessageBoxAnswerer([&](const TMessageBoxCall& call) {
      boxes.push_back(call.Text);
      return IDOK;
    });
    auto client = c.Global.empty() ? LoggedIn("JOE", "secret") : Arrive();
    Open();
    ASSERT_TRUE(RunUntil([&] { return info->GetTrackedId() != 0; }));
    const std::string moved = drive->IniPath() + ".kept";
    Kill({true, true, true}, [&] {
      if (!c.BreakIni) return;
      // A folder in the file's place: no write can succeed.
      ASSERT_EQ(rename(drive->IniPath().c_str(), moved.c_str()), 0);
      ASSERT_EQ(mkdir(drive->IniPath().c_str(), 0700), 0);
    });
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].rfind(c.Told, 0), 0u) << boxes[0];
    EXPECT_TRUE(client->WaitClosed());
    if (c.BreakIni) {
      rmdir(drive->IniPath().c_str());
      rename(moved.c_str(), drive->IniPath().c_str());
    }
    client.reset();
    TearDown();
  }
}

TEST_F(UserTracking, AClosedWindowLeavesNoTrackingAndItsPlace) {
  StartTracking();
  auto joe = LoggedIn("JOE", "secret");
  Open();
  ASSERT_TRUE(RunUntil([&] { return info->GetTrackedId() != 0; }));
  info->SetWindowPos(120, 90);
  const TRect placed = info->GetWindowRect();
  // Closed and opened again before the frame deleted it: a new window, which stays.
  RFTPUserInfo* closed = info;
  closed->CloseWindow();
  EXPECT_EQ(RFTPSocket::Tracking, 0);
  RFTPUserInfo::NotifyInstance(TRK_STATE, 1);  // touches nothing of the closed window
  frame->CmUserInfo();
  RFTPUserInfo* reopened = RFTPUserInfo::GetInstance();
  Settle(100);
  EXPECT_EQ(RFTPUserInfo::GetInstance(), reopened);
  EXPECT_FALSE(reopened->IsDestroyed());
  EXPECT_EQ(RFTPSocket::Tracking, 1);
  info = reopened;
  EXPECT_EQ(info->GetWindowRect().left, placed.left);
  EXPECT_EQ(info->GetWindowRect().top, placed.top);
  char saved[32];
  std::snprintf(saved, sizeof saved, "UserInfoWin=%d,%d\r\n", placed.left, placed.top);
  EXPECT_NE(drive->ReadIni().find(saved), std::string::npos) << drive->ReadIni();

  // Chosen again while open, it is only brought back.
  info->Show(SW_SHOWMINIMIZED);
  frame->CmUserInfo();
  EXPECT_EQ(RFTPUserInfo::GetInstance(), info);
  EXPECT_FALSE(info->IsIconic());

  // The close box ends it as OK does.
  info->GetWidget()->close();
  ASSERT_TRUE(RunUntil([] { return RFTPUserInfo::GetInstance() == nullptr; }));
  EXPECT_EQ(RFTPSocket::Tracking, 0);
  joe->Command("NOOP");
}

// The switch does not depend on a manager being there to pass it on.
TEST_F(UserTracking, TheSwitchFollowsTheWindowWhileTheServerIsOffLine) {
  StartTracking();
  PostMessage(frame->GetHandle(), WM_ServerOffline, 0,
              reinterpret_cast<LPARAM>(frame->GetManager()->GetWindow()));
  ASSERT_TRUE(RunUntil([&] { return frame->GetManager() == nullptr; }));
  Open();
  EXPECT_EQ(RFTPSocket::Tracking, 1);
  EXPECT_TRUE(Rows().empty());
  info->CloseWindow();
  EXPECT_EQ(RFTPSocket::Tracking, 0);
}

TEST_F(UserTracking, SessionNumbersInUseAreNotGivenTwice) {
  StartTracking();
  auto first = Arrive();
  ASSERT_TRUE(WaitForSessions(1));
  Open();
  ASSERT_TRUE(WaitForRows(1));
  const RSessionId taken = IdOfRow(0);
  // The numbering comes round to the one still in use, and to 0 (no session).
  RFTPSComInterp::NextSessionNo = NativeUInt(taken);
  auto second = Arrive();
  ASSERT_TRUE(WaitForRows(2));
  EXPECT_EQ(IdOfRow(1), RSessionId(taken + 1));
  RFTPSComInterp::NextSessionNo = 0;
  auto third = Arrive();
  ASSERT_TRUE(WaitForRows(3));
  EXPECT_NE(IdOfRow(2), 0u);
}

TEST(UserInfoRows, FormatsEachActivity) {
  auto record = [](NativeInt state, int64_t position, const char* file, const char* user) {
    RSessionInfoStr info{};
    info.Id = 42;
    info.Hour = 9, info.Minute = 5, info.Second = 7;
    std::snprintf(info.User, sizeof info.User, "%s", user);
    std::snprintf(info.PeerIP, sizeof info.PeerIP, "10.0.0.7");
    info.State = state;
    info.Position = position;
    std::snprintf(info.File, sizeof info.File, "%s", file);
    return info;
  };
  struct Case {
    RSessionInfoStr Info;
    const char* Row;
  } cases[] = {
      {record(TS_SENDING, 16384, "C:\\pub\\a.zip", "JOE"), "42\t9:05:07\tjoe\t10.0.0.7\tSnd: 16384\ta.zip"},
      {record(TS_RECEIVING, 5000000000, "C:\\in\\up.bin", "JOE"), "42\t9:05:07\tjoe\t10.0.0.7\tRcv: 5000000000\tup.bin"},
      {record(TS_LISTING, 10, "C:\\pub", "JOE"), "42\t9:05:07\tjoe\t10.0.0.7\tDir: 10\tpub"},
      {record(TS_WAIT_RETR, 0, "C:\\pub\\a.zip", "JOE"), "42\t9:05:07\tjoe\t10.0.0.7\tSnd. Connecting\ta.zip"},
      {record(TS_WAIT_STOR, 0, "C:\\x", "JOE"), "42\t9:05:07\tjoe\t10.0.0.7\tRcv. Connecting\tx"},
      {record(TS_WAIT_LIST, 0, "C:\\", "JOE"), "42\t9:05:07\tjoe\t10.0.0.7\tDir. Connecting\tC:\\"},
      {record(TS_IDLE, 0, "", "ANONYMOUS"), "42\t9:05:07\tanonymous\t10.0.0.7\tNone"},
      {record(TS_CLOSING, 0, "C:\\a", "JOE"), "42\t9:05:07\tjoe\t10.0.0.7\tNone"},
      {record(TS_SENDING, 1, "C:\\pub\\t\tab\x1b.txt", "BAD\tNAME"),
       "42\t9:05:07\tbad^Iname\t10.0.0.7\tSnd: 1\tt^Iab^[.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(RFTPUserInfo::FormatLine(c.Info), c.Row);
}

TEST(UserInfoRows, SpeedAveragesTwoReportsIn64Bits) {
  struct Case {
    int32_t Current, Previous;
    const char* Shown;
  } cases[] = {{1000, -1, "499"},       {3000, 1000, "2000"},           {-1, 3000, "1499"},
               {-1, -1, ""},            {2000000000, 2000000000, "2000000000"}, {0, 0, "0"}};
  for (const Case& c : cases)
    EXPECT_EQ(RFTPUserInfo::SpeedText(c.Current, c.Previous), c.Shown) << c.Current;
}

TEST_F(UserTracking, ALongRowIsCutAndNotRepaintedWhileItStaysTheSame) {
  StartTracking();
  const std::string name(120, 'n');
  drive->WriteFile("pub/" + name, "data");
  auto joe = LoggedIn("JOE", "secret");
  Open();
  PassivePort(joe->Command("PASV"));
  joe->Send("RETR " + name);
  ASSERT_TRUE(RunUntil([&] { return Rows()[0].find("Snd. Connecting") != std::string::npos; }));
  EXPECT_EQ(Rows()[0].size(), 99u);
  info->FlushUpdates();
  QCoreApplication::processEvents();
  info->GetSessionList()->TakePaintedLineCount();
  for (int i = 0; i < 10; ++i)
    SendMessage(frame->GetHandle(), WM_TrackNotify, TRK_STATE, LPARAM(IdOfRow(0)));
  info->FlushUpdates();
  QCoreApplication::processEvents();
  EXPECT_EQ(info->GetSessionList()->TakePaintedLineCount(), 0);
}

}  // namespace
