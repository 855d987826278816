// Setup > IP-Access... on the real frame: the two rule lists and the order as the dialog shows
// them, what the operator's edits do to the lists, the section rewritten in one write, and the
// next connection checked against the new rules.
#include <string>
#include <vector>

#include "owl/operator_input.h"
#include "platform/owl/list_box.h"
#include "server/manager_clients.h"
#include "ui/ip_access_dialog.h"
#include "ui/menu_ids.h"
#include "ui/setup_dialog_fixture.h"

namespace {

using managertest::RawClient;

// Control ids of the dialog. kAllowRules and kDenyRules choose which list is shown and edited;
// kAllowFirst and kDenyFirst set the order in which the two are applied and leave the view alone.
const int kAllowRules = 101;
const int kDenyRules = 102;
const int kRemove = 105;
const int kAdd = 106;
const int kUp = 107;
const int kDown = 108;
const int kAllowFirst = 109;
const int kDenyFirst = 110;

class IPAccessSetup : public SetupDialogFixture {
 public:
  // The Bounce keys are the deny rules. Both lists hold two lines, so a mix-up of lists or of
  // order shows at once.
  static std::string RulesIni() {
    return Ini() +
           "[IP-ACCESS]\r\nDenyRulesFirst=No\r\nBounce1=10.*\r\nBounce2=192.168.5.*\r\n"
           "Allow1=127.*\r\nAllow2=192.168.*.*\r\n";
  }
  using Work = std::function<void(RFTPSetupIPAccessDialog&)>;
  // Opens the dialog by its menu command and runs the work on it. Each work must end with CmOk or
  // CmCancel, which decides whether its edits are kept.
  void Setup(const Work& work) { RunSetup<RFTPSetupIPAccessDialog>(CM_SETUPIPACCESS, work); }

  // A click of the operator on a button of the dialog.
  static void Press(RFTPSetupIPAccessDialog& d, int id) {
    operator_input::Click(d.ControlWithId(id)->GetWidget());
  }
  // Goes through the edit and the Add button as an operator would, so a rule can be refused here
  // just as on screen.
  static void AddRule(RFTPSetupIPAccessDialog& d, const char* rule) {
    d.GetRuleEdit()->SetText(rule);
    Press(d, kAdd);
  }
  static std::vector<std::string> Lines(RFTPSetupIPAccessDialog& d) {
    std::vector<std::string> lines;
    for (int i = 0; i < d.GetRuleList()->GetCount(); ++i) lines.push_back(d.GetRuleList()->GetString(i));
    return lines;
  }
  static bool ListButtonsEnabled(RFTPSetupIPAccessDialog& d) {
    return d.ControlWithId(kRemove)->IsWindowEnabled() && d.ControlWithId(kUp)->IsWindowEnabled() &&
           d.ControlWithId(kDown)->IsWindowEnabled();
  }
  // The section from its heading up to the line end before the next heading, which is left out.
  // With no heading after it, find gives npos and substr stops at the end of the file, so the last
  // line end is included. The heading is matched by case: "[ip-access]" would give "".
  std::string Section() {
    const std::string ini = drive->ReadIni();
    const size_t start = ini.find("[IP-ACCESS]");
    return start == std::string::npos ? "" : ini.substr(start, ini.find("\r\n[", start) - start);
  }
};

TEST_F(IPAccessSetup, ShowsBothListsAndTheOrderAndIsPhotographed) {
  StartSetup(RulesIni());
  const std::string before = drive->ReadIni();
  Setup([&](RFTPSetupIPAccessDialog& d) {
    EXPECT_EQ(d.GetCaption(), "Setup IP-Access");
    // The dialog opens on the deny list even though this file applies the allow rules first: the
    // view and the order are separate settings.
    EXPECT_EQ(d.ControlWithId(kDenyRules)->GetCheck(), BF_CHECKED);
    EXPECT_EQ(d.ControlWithId(kAllowRules)->GetCheck(), BF_UNCHECKED);
    EXPECT_EQ(d.ControlWithId(kAllowFirst)->GetCheck(), BF_CHECKED);
    EXPECT_EQ(d.ControlWithId(kDenyFirst)->GetCheck(), BF_UNCHECKED);
    EXPECT_EQ(Lines(d), (std::vector<std::string>{"10.*", "192.168.5.*"}));
    EXPECT_EQ(d.GetRuleList()->GetSelIndex(), 0);
    EXPECT_TRUE(ListButtonsEnabled(d));
    d.GetRuleEdit()->SetText("192.168.1.10-20");
    Photograph(d, "ip-access-setup");
    // Switching shows the other list in its order and clears the edit; it is no edit.
    Press(d, kAllowRules);
    EXPECT_FALSE(d.IsShowingDeny());
    EXPECT_EQ(Lines(d), (std::vector<std::string>{"127.*", "192.168.*.*"}));
    EXPECT_EQ(d.GetRuleEdit()->GetText(), "");
    Press(d, kDenyRules);
    EXPECT_EQ(Lines(d), (std::vector<std::string>{"10.*", "192.168.5.*"}));
    d.CmOk();
  });
  EXPECT_EQ(drive->ReadIni(), before) << "OK without an edit writes nothing";
  // Cancel after edits writes nothing either.
  Setup([&](RFTPSetupIPAccessDialog& d) {
    AddRule(d, "1.2.3.4");
    d.CmCancel();
  });
  EXPECT_EQ(drive->ReadIni(), before);
}

// The steps build on one another, each starting from the list and selection the last one left.
// From selection 0, Add puts "1-5" at index 1 and selects it, Down takes it to 2, where another
// Down just beeps, and Up brings it back to 1. The length limit is tried from both sides: 2 + 78 =
// 80 characters are refused, 2 + 77 = 79 are taken.
TEST_F(IPAccessSetup, EditsOfTheListAndTheRulesRefused) {
  StartSetup(RulesIni());
  Setup([&](RFTPSetupIPAccessDialog& d) {
    struct Step {
      const char* Name;
      std::function<void()> Act;
      std::vector<std::string> Lines;
      int Selected;
      int Beeps;  // more than before
    } steps[] = {
        {"Up on the first line", [&] { Press(d, kUp); }, {"10.*", "192.168.5.*"}, 0, 1},
        {"Add inserts below the selection", [&] { AddRule(d, "1-5"); }, {"10.*", "1-5", "192.168.5.*"}, 1, 0},
        {"Down", [&] { Press(d, kDown); }, {"10.*", "192.168.5.*", "1-5"}, 2, 0},
        {"Down on the last line", [&] { Press(d, kDown); }, {"10.*", "192.168.5.*", "1-5"}, 2, 1},
        {"Up", [&] { Press(d, kUp); }, {"10.*", "1-5", "192.168.5.*"}, 1, 0},
        {"a letter is refused", [&] { AddRule(d, "10.a.*"); }, {"10.*", "1-5", "192.168.5.*"}, 1, 1},
        {"a blank is refused", [&] { AddRule(d, "10 .*"); }, {"10.*", "1-5", "192.168.5.*"}, 1, 1},
        {"an empty rule is refused", [&] { AddRule(d, ""); }, {"10.*", "1-5", "192.168.5.*"}, 1, 1},
        {"a rule longer than the server matches is refused",
         [&] { AddRule(d, ("1." + std::string(78, '0')).c_str()); }, {"10.*", "1-5", "192.168.5.*"}, 1, 1},
        {"dots alone are taken", [&] { AddRule(d, "..."); }, {"10.*", "1-5", "...", "192.168.5.*"}, 2, 0},
        {"79 characters are taken", [&] { AddRule(d, ("1." + std::string(77, '0')).c_str()); },
         {"10.*", "1-5", "...", "1." + std::string(77, '0'), "192.168.5.*"}, 3, 0},
        {"Remove takes the line back into the edit", [&] { Press(d, kRemove); },
         {"10.*", "1-5", "...", "192.168.5.*"}, -1, 0},
        {"Remove with no selection", [&] { Press(d, kRemove); }, {"10.*", "1-5", "...", "192.168.5.*"}, -1, 1},
        {"Up with no selection", [&] { Press(d, kUp); }, {"10.*", "1-5", "...", "192.168.5.*"}, -1, 1},
        {"Add with no selection appends", [&] { AddRule(d, "*"); }, {"10.*", "1-5", "...", "192.168.5.*", "*"}, 4, 0},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.Name);
      // The fixture's counter keeps running, so each step is judged by the difference: one beep
      // for a refusal, none for a change.
      const int before = beeps;
      step.Act();
      EXPECT_EQ(Lines(d), step.Lines);
      EXPECT_EQ(d.GetRuleList()->GetSelIndex(), step.Selected);
      EXPECT_EQ(beeps - before, step.Beeps);
    }
    EXPECT_EQ(d.GetRuleEdit()->GetText(), "") << "an added rule leaves the edit";
    // Removing every line disables Remove, Up and Down until a rule is added.
    while (d.GetRuleList()->GetCount() > 0) {
      // Remove leaves no line selected, so the top line has to be selected again in each round or
      // the loop would never end.
      d.GetRuleList()->SetSelIndex(0);
      Press(d, kRemove);
    }
    // Lines were removed from the top, so the last one taken back into the edit is "*", which had
    // been appended at the bottom.
    EXPECT_EQ(d.GetRuleEdit()->GetText(), "*");
    EXPECT_FALSE(ListButtonsEnabled(d));
    AddRule(d, "8.8.8.8");
    EXPECT_TRUE(ListButtonsEnabled(d));
    d.CmOk();
  });
  // The rules are numbered afresh from 1 in list order. The allow rules are written back as they
  // were, although this dialog session never showed them.
  EXPECT_EQ(Section(),
            "[IP-ACCESS]\r\nDenyRulesFirst=No\r\nAllow1=127.*\r\nAllow2=192.168.*.*\r\n"
            "Bounce1=8.8.8.8\r\n");
  // A refused rule is answered with a beep and no message box.
  EXPECT_TRUE(boxes.empty());
}

TEST_F(IPAccessSetup, TheRewrittenSectionAndTheOrderClick) {
  // An empty Bounce value ends the list: the rules after it are dropped by the rewrite.
  StartSetup(Ini() + "[ip-access]\r\nAllow1=127.*\r\nBounce1=10.*\r\nBounce2=\r\nBounce3=11.*\r\n"
                     "; a comment\r\nDenyRulesFirst=TRUE\r\n[USER=late]\r\nHomeDir=c:\\\r\n");
  Setup([&](RFTPSetupIPAccessDialog& d) {
    // Bounce3 is in the file but not in the list, because reading stopped at the empty Bounce2.
    EXPECT_EQ(Lines(d), (std::vector<std::string>{"10.*"}));
    Press(d, kDenyFirst);  // already checked: still an edit
    d.CmOk();
  });
  const std::string ini = drive->ReadIni();
  // The heading keeps its own spelling, TRUE comes back as Yes, and the comment and the Bounce
  // keys from 2 on are gone. The user section has to follow directly, which shows that the rewrite
  // stopped at its heading.
  EXPECT_NE(ini.find("[ip-access]\r\nDenyRulesFirst=Yes\r\nAllow1=127.*\r\nBounce1=10.*\r\n[USER=late]"),
            std::string::npos)
      << ini;
}

TEST_F(IPAccessSetup, ABounceRuleRefusesTheNextConnectionOnly) {
  StartSetup(Ini());
  RawClient earlier("127.0.0.1", Port());
  // Waiting for the greeting makes sure this client was let in under the old rules before the new
  // one is added.
  ASSERT_EQ(earlier.ReadReply().size(), 1u);
  Setup([&](RFTPSetupIPAccessDialog& d) {
    AddRule(d, "127.*");
    d.CmOk();
  });
  EXPECT_EQ(Value("IP-ACCESS", "Bounce1"), "127.*");
  RawClient refused("127.0.0.1", Port());
  // The server closes the connection without a word, so the refused client has nothing to read.
  EXPECT_TRUE(refused.WaitClosed());
  EXPECT_EQ(refused.Pending(), "") << "no greeting";
  // Rules are applied when a client connects; a session already running keeps being served,
  // although its address now matches a deny rule.
  EXPECT_EQ(earlier.Command("NOOP"), (std::vector<std::string>{"200 Command OK"}));
}

TEST_F(IPAccessSetup, AReadOnlyFileKeepsTheOldRulesAndSaysSo) {
  StartSetup(Ini() + "[IP-ACCESS]\r\nBounce1=10.*\r\n");
  // Makes the write fail while the file can still be read, so the dialog opens with its rules as
  // usual.
  chmod(drive->IniPath().c_str(), 0444);
  const std::string before = drive->ReadIni();
  Setup([&](RFTPSetupIPAccessDialog& d) {
    AddRule(d, "127.*");
    d.CmOk();
  });
  chmod(drive->IniPath().c_str(), 0600);
  EXPECT_EQ(drive->ReadIni(), before);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Caption, "Setup IP-Access");
  // The box has to name the file, so that the operator knows which one could not be written.
  EXPECT_EQ(boxes[0].Text, "Cannot write the IP access rules to " + drive->IniPath() +
                               "\nThe rules in force are not changed!");
  // Proves that the rules in memory were left alone too: had "127.*" been taken over in spite of
  // the failed write, this client would be closed without a greeting.
  RawClient client("127.0.0.1", Port());
  EXPECT_EQ(client.ReadReply().size(), 1u) << "127.0.0.1 is still let in";
}

}  // namespace
