// Every setup of the Setup menu over a read-only TARVIX.INI: an OK that changed nothing writes
// nothing and tells nothing; a change is tried, and its failure is told in one message box.
#include <sys/stat.h>

#include <QPlainTextEdit>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "owl/operator_input.h"
#include "platform/owl/list_box.h"
#include "ui/menu_ids.h"
#include "ui/setup_dialog_fixture.h"
#include "ui/user_group_ids.h"
#include "ui/user_group_setup.h"

namespace {

using Step = std::function<void(TDialog&)>;

// Every section a setup edits, with switches in spellings that a rewrite would change.
std::string EverySetupIni() {
  return "[GLOBAL]\r\nVersion=2.1.0.3\r\nPortNr=0\r\nMaxNrUsers=10\r\nMaxNrAnonymous=5\r\n"
         "Logging=NO\r\nLogfile=c:\\tarvix.log\r\nLogGETs=TRUE\r\nLogPUTs=no\r\nLogSystemMes=1\r\n"
         "LogSecurityMes=yes\r\nLogFTPCommands=0\r\nLogFTPReplies=False\r\nLogIPNames=on\r\n"
         "LogDirtyDetails=off\r\n"
         "[IP-HOMES]\r\nIP3=10.0.0.3\r\nIP1=10.0.0.1\r\n"
         "[RATIOS]\r\nFree1=index.txt\r\nFree2=*.msg\r\n"
         "[IP-ACCESS]\r\nDenyRulesFirst=No\r\nBounce1=10.*\r\nAllow1=127.*\r\n"
         "[SIGNONOFF]\r\nSignOn1=Welcome\r\nSignOff1=Bye\r\n"
         "[USER=Anonymous]\r\nHomeDir=c:\\\r\n"
         "[USER=alice]\r\nHomeDir=c:\\\r\nAccess1=c:\\,RLP\r\n"
         "[GROUP=staff]\r\nHomeDir=c:\\\r\nAccess1=c:\\,RWLP\r\n";
}

void Ok(TDialog& d) { d.CmOk(); }
// The operator types a whole new text into a multi-line edit.
void TypeBlock(TDialog& d, int id, const char* text) {
  static_cast<QPlainTextEdit*>(d.ControlWithId(id)->GetWidget())->setPlainText(text);
}
// Picks a line of the users/groups list, as a click on it does.
void SelectEntry(TDialog& d, const char* line) {
  auto& setup = dynamic_cast<RFTPSetupUserGroup&>(d);
  setup.GetEntries()->SetSelIndex(setup.GetEntries()->FindExactString(line, -1));
  d.EvCommand(IDC_ENTRY_LIST, nullptr, LBN_SELCHANGE);
}

struct Case {
  const char* Name;
  int Command;
  std::vector<Step> Untouched;  // every dialog the command opens, answered in turn
  std::vector<Step> Changed;
  const char* Told;             // how the changed one's box begins
};

class SetupOnAReadOnlyFile : public SetupDialogFixture {
 public:
  void Run(int command, const std::vector<Step>& steps) {
    std::deque<Step> pending(steps.begin(), steps.end());
    SetModalRunner([&](TDialog& dialog) {
      ASSERT_FALSE(pending.empty()) << "an unexpected " << dialog.GetTemplateName();
      Step step = pending.front();
      pending.pop_front();
      step(dialog);
    });
    frame->EvCommand(command, nullptr, 0);
    SetModalRunner(nullptr);
    EXPECT_TRUE(pending.empty());
  }
};

TEST_F(SetupOnAReadOnlyFile, AnUntouchedOkSaysNothingAndAChangeIsTried) {
  const Case cases[] = {
      {"server setup",
       CM_SETUPSERVER,
       {[](TDialog& d) {
          Click(d, 113);
          Click(d, 114);
          Ok(d);
        },
        [](TDialog& d) {
          // A home added and removed again: the list is as it was loaded.
          Edit(d, 100)->SetText("10.0.0.9");
          Click(d, 102);
          Click(d, 103);
          Ok(d);
        },
        Ok},
       {[](TDialog& d) {
          Click(d, 113);
          Ok(d);
        },
        [](TDialog& d) {
          Edit(d, 100)->SetText("10.0.0.9");
          Click(d, 102);
          Ok(d);
        }},
       "Cannot write all settings to "},
      {"server setup's free files",
       CM_SETUPSERVER,
       {Ok},
       {[](TDialog& d) {
          Click(d, 114);
          Ok(d);
        },
        [](TDialog& d) {
          dynamic_cast<TListBox*>(d.ControlWithId(101))->SetSelIndex(0);
          Click(d, 103);  // removed
          Ok(d);
        }},
       "Cannot write all settings to "},
      {"IP access",
       CM_SETUPIPACCESS,
       {[](TDialog& d) {
          // Both lists looked at, nothing edited.
          operator_input::Click(d.ControlWithId(101)->GetWidget());
          operator_input::Click(d.ControlWithId(102)->GetWidget());
          Ok(d);
        }},
       {[](TDialog& d) {
          Edit(d, 103)->SetText("192.168.*");
          Click(d, 106);
          Ok(d);
        }},
       "Cannot write the IP access rules to "},
      {"sign-on and sign-off",
       CM_SETUPSIGNONOFF,
       {Ok},
       {[](TDialog& d) {
          TypeBlock(d, 102, "Good bye\n");
          Ok(d);
        }},
       "Cannot write the signon and signoff text to "},
      {"logging",
       CM_SETUPLOGGING,
       {Ok},
       {[](TDialog& d) {
          operator_input::Click(d.ControlWithId(107)->GetWidget());  // Log FTP commands
          Ok(d);
        }},
       "Cannot write the log settings to "},
      {"users",
       CM_SETUPUSERS,
       {[](TDialog& d) {
          SelectEntry(d, "alice");
          for (int options : {IDC_MISC, IDC_RATIOS, IDC_QUOTA}) Click(d, options);
          SelectEntry(d, "Anonymous");
          Ok(d);
        },
        Ok, Ok, Ok},
       {[](TDialog& d) {
          SelectEntry(d, "alice");
          Edit(d, IDC_HOME_DIR)->SetText("c:\\pub");
          Ok(d);
          EXPECT_TRUE(d.IsRunning());  // the fields are kept for another try
        }},
       "Cannot write user \"alice\" to "},
      {"groups",
       CM_SETUPGROUPS,
       {Ok},
       {[](TDialog& d) {
          Edit(d, IDC_HOME_DIR)->SetText("c:\\pub");
          Ok(d);
        }},
       "Cannot write group \"staff\" to "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartSetup(EverySetupIni());
    drive->MakeDir("pub");
    ASSERT_EQ(chmod(drive->IniPath().c_str(), 0444), 0);
    const std::string before = drive->ReadIni();

    Run(c.Command, c.Untouched);
    EXPECT_EQ(drive->ReadIni(), before);
    EXPECT_TRUE(boxes.empty()) << boxes.front().Text;
    EXPECT_EQ(beeps, 0);

    Run(c.Command, c.Changed);
    EXPECT_EQ(drive->ReadIni(), before);
    EXPECT_EQ(boxes.size(), 1u);
    for (const TMessageBoxCall& box : boxes) EXPECT_EQ(box.Text.rfind(c.Told, 0), 0u) << box.Text;
    chmod(drive->IniPath().c_str(), 0600);
    TearDown();
  }
}

}  // namespace
