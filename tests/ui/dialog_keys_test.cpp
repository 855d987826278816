// Every dialog as an operator works it from the keyboard: each mnemonic is unique in its dialog
// and reaches its control (a label's gives the focus to its field, a button's presses it), every
// button, box and field has one, Tab walks the controls in reading order and comes round again
// (stopping once in each group of radio buttons, at its checked one), Enter presses the default
// button and Escape cancels.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/owl/combo_box.h"
#include "platform/owl/list_box.h"
#include "ui/about_dialog.h"
#include "ui/add_path_dialog.h"
#include "ui/browse_path_dialog.h"
#include "ui/exit_dialog.h"
#include "ui/free_files_dialog.h"
#include "ui/ip_homes_dialog.h"
#include "ui/kill_user_dialog.h"
#include "ui/menu_ids.h"
#include "ui/misc_dialog.h"
#include "ui/new_name_dialog.h"
#include "ui/quota_dialog.h"
#include "ui/ratios_dialog.h"
#include "ui/setup_dialog_fixture.h"
#include "ui/user_group_ids.h"
#include "ui/user_option_records.h"

namespace {

// A mnemonic and the control it reaches.
struct Reach {
  // An upper-case letter: the key to press is worked out from its distance to 'A', and the letters
  // are compared with the key codes Qt reports.
  char Key;
  int Id;
};

// One dialog and what its keyboard has to do; each test that walks Cases() uses its own part of
// this. Open can run more than once for a case, as the Enter and Escape test does, so it has to
// build the data it hands to the dialog anew each time.
struct DialogCase {
  const char* Name;
  std::function<void(RFTPSWindow* frame)> Open;  // runs the dialog modally
  std::vector<Reach> Mnemonics;                   // all of the dialog's
  std::vector<int> Unmarked;  // controls that go without one, besides OK and Cancel
  std::vector<int> TabOrder;  // from the first control round to it again, one stop per group
  // Escape is pressed here as well.
  int EnterIn;                // where Enter is pressed
  // False where the control keeps Enter for itself.
  bool EnterPressesOk;
  // Enables what the mnemonics reach that starts disabled.
  std::function<void(TDialog&)> Prepare = nullptr;
};

// Every section the setups show, with an IP home so that users get the Home IP box.
std::string KeysIni() {
  // The folder c:\pub, named in the second rule, is not made by this text: each test creates it
  // with MakeDir after StartSetup.
  return "[GLOBAL]\r\nVersion=2.1.0.3\r\nPortNr=0\r\nLogfile=c:\\tarvix.log\r\n"
         "[IP-HOMES]\r\nIP1=127.0.0.2\r\n"
         "[IP-ACCESS]\r\nBounce1=10.*\r\nAllow1=127.*\r\n"
         "[SIGNONOFF]\r\nSignOn1=Welcome\r\n"
         "[USER=Anonymous]\r\nHomeDir=c:\\\r\n"
         "[USER=alice]\r\nHomeDir=c:\\\r\nAccess1=c:\\,RLP\r\nAccess2=c:\\pub,RLP\r\n";
}

// For dialogs that are built from the frame alone and exchange their data through a struct. The
// record is this function's own copy and, as a parameter, outlives the dialog that is given its
// address.
template <typename Dialog, typename Record>
void RunWithRecord(RFTPSWindow* frame, Record record) {
  Dialog dialog(frame);
  dialog.SetTransferBuffer(&record);
  dialog.Execute();
}

// The table is built at the first call and kept, so the tests share it and references to its cases
// stay valid.
const std::vector<DialogCase>& Cases() {
  static const std::vector<DialogCase> cases = {
      {"server setup",
       [](RFTPSWindow* frame) { frame->EvCommand(CM_SETUPSERVER, nullptr, 0); },
       {{'P', 100}, {'U', 101}, {'A', 102}, {'T', 108}, {'I', 109}, {'S', 107}, {'C', 104},
        {'R', 105}, {'E', 106}, {'F', 111}, {'L', 112}, {'H', 113}, {'D', 114}},
       {},
       {100, 101, 102, 108, 109, 107, 104, 105, 106, 111, 112, IDOK, IDCANCEL, 113, 114},
       100,
       true},
      {"IP homes",
       [](RFTPSWindow* frame) {
         // Passed by address, so the list has to live until Execute returns.
         RIPHomeList homes;
         homes.Add(RIPHomeStr{1, "127.0.0.2"});
         RFTPSetupIPHomesDialog dialog(frame, &homes);
         dialog.Execute();
       },
       {{'N', 100}, {'A', 102}, {'R', 103}, {'L', 101}},
       {},
       {100, 102, 103, 101, IDOK, IDCANCEL},
       100,
       true},
      {"free files",
       [](RFTPSWindow* frame) {
         RSimpleList<std::string> freeFiles;
         freeFiles.Add("index.txt");
         RFTPSetupServerRatios dialog(frame, &freeFiles);
         dialog.Execute();
       },
       {{'P', 100}, {'A', 102}, {'R', 103}, {'F', 101}},
       {},
       {100, 102, 103, 101, IDOK, IDCANCEL},
       100,
       true},
      {"IP access",
       [](RFTPSWindow* frame) { frame->EvCommand(CM_SETUPIPACCESS, nullptr, 0); },
       {{'D', 102}, {'O', 101}, {'F', 110}, {'I', 109}, {'E', 103}, {'A', 106}, {'R', 105},
        {'L', 104}, {'U', 107}, {'W', 108}},
       {},
       // The rule type opens on "Deny", the evaluation order on "Deny rules first".
       {102, 110, 103, 106, 105, 104, 107, 108, IDOK, IDCANCEL},
       103,
       true},
      {"logging",
       [](RFTPSWindow* frame) { frame->EvCommand(CM_SETUPLOGGING, nullptr, 0); },
       {{'L', 101}, {'N', 102}, {'G', 103}, {'P', 104}, {'Y', 105}, {'S', 106}, {'C', 107},
        {'R', 108}, {'I', 109}, {'W', 110}},
       {},
       {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, IDOK, IDCANCEL},
       102,
       true},
      {"sign-on and sign-off",
       [](RFTPSWindow* frame) { frame->EvCommand(CM_SETUPSIGNONOFF, nullptr, 0); },
       {{'S', 101}, {'F', 102}},
       {},
       {101, 102, IDOK, IDCANCEL},
       101,
       false},  // Enter starts a new line of the text
      {"users",
       [](RFTPSWindow* frame) { frame->EvCommand(CM_SETUPUSERS, nullptr, 0); },
       {{'M', IDC_USER_NAME}, {'O', IDC_HOME_IP}, {'G', IDC_GROUP_NAME}, {'P', IDC_PASSWORD},
        {'Y', IDC_HOME_DIR}, {'B', IDC_BROWSE_HOME}, {'K', IDC_RULE_MAKE},
        {'V', IDC_RULE_REMOVE}, {'I', IDC_RULE_LIST_FLAG}, {'X', IDC_RULE_EXECUTE},
        {'H', IDC_RULE_INHERIT}, {'A', IDC_ADD_RULE}, {'E', IDC_EDIT_RULE},
        {'L', IDC_DELETE_RULE}, {'U', IDC_RULE_UP}, {'W', IDC_RULE_DOWN}, {'C', IDC_MISC},
        {'R', IDC_RATIOS}, {'Q', IDC_QUOTA}, {'N', IDC_NEW}, {'S', IDC_STORE},
        {'D', IDC_DELETE}, {'T', IDC_RESTORE}},
       // Its captions hold fewer letters than it has controls.
       {IDC_RULE_READ, IDC_RULE_WRITE, IDC_RULE_DELETE},
       {IDC_ENTRY_LIST, IDC_USER_NAME, IDC_HOME_IP, IDC_GROUP_NAME, IDC_PASSWORD, IDC_HOME_DIR,
        IDC_BROWSE_HOME, IDC_RULE_LIST, IDC_RULE_READ, IDC_RULE_WRITE, IDC_RULE_DELETE,
        IDC_RULE_EXECUTE, IDC_RULE_LIST_FLAG, IDC_RULE_MAKE, IDC_RULE_REMOVE, IDC_RULE_INHERIT,
        IDC_ADD_RULE, IDC_EDIT_RULE, IDC_DELETE_RULE, IDC_RULE_UP, IDC_RULE_DOWN, IDC_MISC,
        IDC_RATIOS, IDC_QUOTA, IDC_NEW, IDC_STORE, IDC_DELETE, IDOK},
       IDC_HOME_DIR,
       true,
       [](TDialog& d) { SetupDialogFixture::Edit(d, IDC_HOME_DIR)->SetText("c:\\pub"); }},
      {"user miscellaneous",
       [](RFTPSWindow* frame) { RunWithRecord<RFTPSetupMiscellaneous>(frame, RUserMiscStr{}); },
       {{'D', 101}, {'R', 103}, {'H', 104}, {'A', 105}, {'M', 102}},
       {},
       {101, 103, 104, 105, 102, IDOK, IDCANCEL},
       102,
       true},
      {"user ratios",
       [](RFTPSWindow* frame) {
         // The third kind checked: Tab enters the group there, not at its first.
         RunWithRecord<RFTPSetupUDRatios>(frame, RUserRatiosStr{1, 0, 0, 1, 0, "1", "2", "0"});
       },
       {{'E', 101}, {'F', 102}, {'B', 103}, {'A', 104}, {'L', 105}, {'U', 106}, {'D', 107},
        {'C', 108}},
       {},
       {101, 104, 106, 107, 108, IDOK, IDCANCEL},
       106,
       true},
      {"user quota",
       [](RFTPSWindow* frame) {
         RunWithRecord<RFTPSetupQuota>(frame, RUserQuotaStr{1, "100", "7"});
       },
       {{'E', 101}, {'C', 103}, {'M', 102}},
       {},
       {101, 103, 102, IDOK, IDCANCEL},
       102,
       true},
      {"rule path",
       [](RFTPSWindow* frame) {
         char path[512] = "c:\\pub";
         RFTPAddPath dialog(frame, path, 511);
         dialog.Execute();
       },
       {{'P', 101}, {'B', 200}},
       {},
       {101, IDOK, IDCANCEL, 200},
       101,
       true},
      {"browse directories",
       [](RFTPSWindow* frame) {
         char path[512] = "c:\\";
         RFTPBrowsePath dialog(frame, path, sizeof path);
         dialog.Execute();
       },
       {{'P', 102}, {'D', 101}},
       {},
       {102, 101, IDOK, IDCANCEL},
       101,
       true},
      {"new name",
       [](RFTPSWindow* frame) {
         // Sized by the dialog's own constant, because the transfer buffer is handed over as a
         // bare pointer that carries no length.
         char name[RFTPNewName::NameSize] = "";
         RFTPNewName dialog(frame);
         dialog.SetTransferBuffer(name);
         dialog.Execute();
       },
       {{'N', 101}},
       {},
       {101, IDOK, IDCANCEL},
       101,
       true},
      {"kill user",
       [](RFTPSWindow* frame) {
         RKillUserStr transfer{"\"bob\"?", 0, 0};
         RKillUserDialog dialog(frame, transfer, 1);
         dialog.Execute();
       },
       {{'R', RKillUserDialog::IDC_REFUSEIP}, {'D', RKillUserDialog::IDC_DISABLEACCOUNT}},
       {},
       {RKillUserDialog::IDC_REFUSEIP, RKillUserDialog::IDC_DISABLEACCOUNT, IDOK, IDCANCEL},
       RKillUserDialog::IDC_REFUSEIP,
       true},
      {"exit",
       [](RFTPSWindow* frame) {
         // Built directly, since closing the frame brings up this question only while clients are
         // connected.
         RFTPExit dialog(frame, 2);
         dialog.Execute();
       },
       {{'W', 101}},
       {},
       {101, IDOK, IDCANCEL},
       101,
       true},
      {"about",
       [](RFTPSWindow* frame) {
         RFTPAbout dialog(frame);
         dialog.Execute();
       },
       {},
       {},
       {IDOK},
       IDOK,
       true},
  };
  return cases;
}

class DialogKeys : public SetupDialogFixture {
 public:
  // Runs the case's dialog with `work` as its operator; the dialogs it opens in turn are
  // cancelled.
  void Operate(const DialogCase& c, const std::function<void(TDialog&)>& work) {
    bool ran = false;
    SetModalRunner([&](TDialog& dialog) {
      // A button pressed by work can open another dialog, which comes to this same runner. The
      // flag is set before work starts, so that such a nested call returns here and does not run
      // work a second time.
      if (ran) return;
      ran = true;
      QWidget* window = dialog.GetWidget();
      window->activateWindow();
      // The keys are sent to QApplication::focusWidget(), which is null until a window of the
      // application is active, and Press() does not test for that. An ASSERT that fails in here
      // leaves only the lambda, not the test.
      ASSERT_TRUE(RunUntil([&] { return QApplication::activeWindow() == window; }));
      work(dialog);
    });
    c.Open(frame);
    // The runner holds references to ran and work, which end with this call, so it must not stay
    // installed.
    SetModalRunner(nullptr);
    // If Open brought up no dialog, work and all its checks were skipped without a word; this is
    // where that fails.
    EXPECT_TRUE(ran);
  }

  // The control whose widget holds the focus, or 0.
  static int FocusedId(TDialog& dialog) {
    QWidget* focus = QApplication::focusWidget();
    for (TWindow* child : dialog.GetChildren()) {
      auto* control = dynamic_cast<TControl*>(child);
      QWidget* widget = control ? control->GetWidget() : nullptr;
      // The focus may sit in a widget inside the control's own, such as the line edit of an
      // editable combo box, so an ancestor counts as well.
      if (widget && focus && (widget == focus || widget->isAncestorOf(focus)))
        return control->GetId();
    }
    return 0;
  }
  static QWidget* WidgetOf(TDialog& dialog, int id) {
    TControl* control = dialog.ControlWithId(id);
    // Null both for an id the dialog does not have and for a control without a widget; the tests
    // assert on it before they use it.
    return control ? control->GetWidget() : nullptr;
  }
  static void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    // The key goes to whatever holds the focus at this moment, as from a real keyboard, so its
    // effect depends on where the step before left the focus.
    QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
  }
};

TEST_F(DialogKeys, TabWalksTheControlsInReadingOrder) {
  for (const DialogCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    StartSetup(KeysIni());
    drive->MakeDir("pub");
    Operate(c, [&](TDialog& dialog) {
      EXPECT_EQ(FocusedId(dialog), c.TabOrder.front()) << "the focus a dialog opens with";
      // Set even if the check before it failed, so that the walk starts from a known control and a
      // wrong opening focus does not spoil the rest.
      dialog.ControlWithId(c.TabOrder.front())->SetFocus();
      ASSERT_EQ(FocusedId(dialog), c.TabOrder.front());
      std::vector<int> walked;
      // One Tab for each stop, so the last one has to close the circle.
      for (size_t step = 0; step < c.TabOrder.size(); ++step) {
        Press(Qt::Key_Tab);
        walked.push_back(FocusedId(dialog));
      }
      // The expected walk is the order turned by one: 102, 101, IDOK, IDCANCEL becomes 101, IDOK,
      // IDCANCEL, 102. An order with the single stop IDOK stays IDOK.
      std::vector<int> expected(c.TabOrder.begin() + 1, c.TabOrder.end());
      expected.push_back(c.TabOrder.front());
      EXPECT_EQ(walked, expected);
      // Shift+Tab goes back the same way.
      Press(Qt::Key_Backtab, Qt::ShiftModifier);
      // The walk ended on the first control, so a step back leads to the last.
      EXPECT_EQ(FocusedId(dialog), c.TabOrder.back());
    });
    // Called by hand so that the next case's StartSetup begins afresh. GoogleTest calls it again
    // when the test ends, so TearDown has to bear being called twice in a row.
    TearDown();
  }
}

TEST_F(DialogKeys, EveryMnemonicIsUniqueAndReachesItsControl) {
  for (const DialogCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    StartSetup(KeysIni());
    drive->MakeDir("pub");
    Operate(c, [&](TDialog& dialog) {
      // Used in this test alone; the Tab test walks the dialog just as it opens. It has to come
      // before the keys are pressed, since each target is required to be enabled.
      if (c.Prepare) c.Prepare(dialog);
      QWidget* window = dialog.GetWidget();
      // Who owns which key: the buttons, and the labels that give a buddy the focus.
      std::map<char, std::vector<QWidget*>> owners;
      std::vector<QWidget*> marked;  // the controls a mnemonic reaches
      // Owner and reached widget are the same for a button; for a label the owner is the label and
      // the reached widget is its buddy. A text without a mnemonic gives an empty sequence and is
      // left out.
      auto own = [&](const QString& text, QWidget* owner, QWidget* reached) {
        const QKeySequence keys = QKeySequence::mnemonic(text);
        if (keys.isEmpty()) return;
        // The sequence is Alt plus the letter; key() leaves the modifier out, so "&Path" is filed
        // under 'P'.
        owners[char(keys[0].key())].push_back(owner);
        marked.push_back(reached);
      };
      for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        own(button->text(), button, button);
      for (QLabel* label : window->findChildren<QLabel*>())
        if (label->buddy()) own(label->text(), label, label->buddy());
      std::string keys;
      for (const auto& [key, widgets] : owners) {
        keys += key;
        EXPECT_EQ(widgets.size(), 1u) << "Alt+" << key << " is taken more than once";
      }
      std::string listed;
      for (const Reach& reach : c.Mnemonics) listed += reach.Key;
      // The map hands out its keys in ascending order, so the table's letters are sorted to match.
      // The comparison then catches a mnemonic the table lacks as well as one the dialog lacks.
      std::sort(listed.begin(), listed.end());
      EXPECT_EQ(keys, listed);

      // Every captioned button and every field has one.
      for (TWindow* child : dialog.GetChildren()) {
        auto* control = dynamic_cast<TControl*>(child);
        if (!control || !control->GetWidget()) continue;
        const int id = control->GetId();
        // OK and Cancel are let off, and so is a button without a caption, which has no letter to
        // mark. A control of a kind not named here may go either way.
        const bool needsOne =
            (qobject_cast<QAbstractButton*>(control->GetWidget()) && id != IDOK &&
             id != IDCANCEL && !control->GetText().empty()) ||
            qobject_cast<QLineEdit*>(control->GetWidget()) ||
            qobject_cast<QPlainTextEdit*>(control->GetWidget()) ||
            qobject_cast<QComboBox*>(control->GetWidget());
        const bool unmarked =
            std::find(c.Unmarked.begin(), c.Unmarked.end(), id) != c.Unmarked.end();
        const bool has = std::find(marked.begin(), marked.end(), control->GetWidget()) != marked.end();
        // Unmarked is checked as strictly as the rest: a control listed there that gains a
        // mnemonic fails, so the exceptions cannot go stale.
        if (unmarked) {
          EXPECT_FALSE(has) << "control " << id;
        } else if (needsOne) {
          EXPECT_TRUE(has) << "control " << id << " has no mnemonic";
        }
      }

      // Each reaches its control: a field gets the focus, a button is pressed.
      std::vector<QAbstractButton*> pressed;
      // Qt answers a button's mnemonic with an animated click: pressed is emitted at once and
      // clicked only after a short delay. So pressed is the signal that can be checked right after
      // the key.
      for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        QObject::connect(button, &QAbstractButton::pressed, button,
                         [&pressed, button] { pressed.push_back(button); });
      for (const Reach& reach : c.Mnemonics) {
        SCOPED_TRACE(std::string("Alt+") + reach.Key);
        pressed.clear();
        QWidget* target = WidgetOf(dialog, reach.Id);
        ASSERT_NE(target, nullptr);
        // Qt's letter codes run in alphabetical order like those of 'A' to 'Z': for 'P' the
        // distance is 15, and Qt::Key_A + 15 is Qt::Key_P.
        Press(Qt::Key_A + (reach.Key - 'A'), Qt::AltModifier);
        ASSERT_TRUE(target->isEnabled());
        if (auto* button = qobject_cast<QAbstractButton*>(target)) {
          // Radio buttons and check boxes are QAbstractButtons too and are checked here. Comparing
          // the whole list demands one press, of this button and no other.
          EXPECT_EQ(pressed, std::vector<QAbstractButton*>{button});
        } else {
          EXPECT_EQ(FocusedId(dialog), reach.Id);
        }
      }
      // Cancelled, so that what the keys changed in the dialog is not taken over.
      dialog.CmCancel();
    });
    TearDown();
  }
}

TEST_F(DialogKeys, EnterPressesTheDefaultButtonAndEscapeCancels) {
  for (const DialogCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    StartSetup(KeysIni());
    drive->MakeDir("pub");
    bool okClicked = false;
    Operate(c, [&](TDialog& dialog) {
      auto* ok = qobject_cast<QAbstractButton*>(WidgetOf(dialog, IDOK));
      ASSERT_NE(ok, nullptr);
      // Noted in a variable outside the dialog, because the dialog can be gone by the time Operate
      // returns.
      QObject::connect(ok, &QAbstractButton::clicked, ok, [&] { okClicked = true; });
      dialog.ControlWithId(c.EnterIn)->SetFocus();
      ASSERT_EQ(FocusedId(dialog), c.EnterIn);
      Press(Qt::Key_Return);
      // Where Enter went into the text the dialog is still open and has to be ended here; after a
      // click on OK it is left alone.
      if (!okClicked && dialog.IsRunning()) dialog.CmCancel();
    });
    EXPECT_EQ(okClicked, c.EnterPressesOk);

    // Read only now, since the OK of the first run may have stored something; it is the Escape run
    // that must leave the file as it is.
    const std::string before = drive->ReadIni();
    bool closed = false;
    Operate(c, [&](TDialog& dialog) {
      dialog.ControlWithId(c.EnterIn)->SetFocus();
      Press(Qt::Key_Escape);
      // Taken straight after the key, so Escape has to end the dialog before Press returns.
      closed = !dialog.IsRunning();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(drive->ReadIni(), before);
    TearDown();
  }
}

// The main window's menu bar and each of its menus: no key twice, none missing.
TEST_F(DialogKeys, EveryMenuKeyIsUnique) {
  StartSetup(KeysIni());
  QMenuBar* bar = static_cast<QMainWindow*>(frame->GetWidget())->menuBar();
  // The bar is the first level and each menu hanging from it another, so the five levels expected
  // are the bar and four menus. The items of deeper submenus are not gathered.
  std::vector<QList<QAction*>> levels = {bar->actions()};
  for (QAction* item : bar->actions())
    if (item->menu()) levels.push_back(item->menu()->actions());
  EXPECT_EQ(levels.size(), 5u);
  for (const QList<QAction*>& items : levels) {
    // A new map for each level: a letter may come back in another menu, but not within the same
    // one.
    std::map<int, QString> taken;
    for (QAction* item : items) {
      if (item->isSeparator()) continue;
      const QKeySequence keys = QKeySequence::mnemonic(item->text());
      ASSERT_FALSE(keys.isEmpty()) << item->text().toStdString();
      // emplace leaves the first entry in place when the key is taken, so the message can name
      // both items.
      EXPECT_TRUE(taken.emplace(keys[0].key(), item->text()).second)
          << item->text().toStdString() << " and " << taken[keys[0].key()].toStdString();
    }
  }
}

}  // namespace
