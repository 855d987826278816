// Check boxes, radio buttons, group boxes and enabling: what notifies, what a click changes, and
// the state a control starts in.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

#include "owl/control_dialog.h"
#include "owl/operator_input.h"
#include "platform/owl/button.h"
#include "platform/owl/combo_box.h"
#include "platform/owl/edit.h"
#include "platform/owl/list_box.h"
#include "platform/owl/static.h"

namespace {

QAbstractButton* ButtonOf(TControl* control) {
  return static_cast<QAbstractButton*>(control->GetWidget());
}

TEST(Buttons, OnlyTheOperatorsClickNotifies) {
  ControlDialog dialog;
  auto* box = new TCheckBox(&dialog, 101, "Enable", 5, 5, 80, 10);
  auto* group = new TGroupBox(&dialog, 110, "Kind", 5, 20, 150, 60);
  auto* files = new TRadioButton(&dialog, 102, "Files", 10, 30, 80, 10, group);
  auto* bytes = new TRadioButton(&dialog, 103, "Bytes", 10, 42, 80, 10, group);
  auto* other = new TRadioButton(&dialog, 104, "Elsewhere", 10, 90, 80, 10);
  dialog.Open();
  struct Step {
    const char* Name;
    TControl* Acted;
    bool ByOperator;  // a click, else SetCheck(BF_CHECKED) by the program
    int Box, Files, Bytes, Other;
  } steps[] = {
      {"program checks the box", box, false, 1, 0, 0, 0},
      {"operator clears the box", box, true, 0, 0, 0, 0},
      {"operator checks the box", box, true, 1, 0, 0, 0},
      {"program checks one radio", files, false, 1, 1, 0, 0},
      {"program checks a second: the first stays", bytes, false, 1, 1, 1, 0},
      {"operator clicks one: the other of its group clears", files, true, 1, 1, 0, 0},
      {"operator clicks the checked one: it stays", files, true, 1, 1, 0, 0},
      {"a radio of another group leaves this one", other, true, 1, 1, 0, 1},
      {"operator clicks the second", bytes, true, 1, 0, 1, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    dialog.Notices.clear();
    if (step.ByOperator) operator_input::Click(step.Acted->GetWidget());
    else step.Acted->SetCheck(BF_CHECKED);
    EXPECT_EQ(dialog.Take(step.Acted->GetId(), BN_CLICKED), step.ByOperator ? 1 : 0);
    EXPECT_EQ(box->GetCheck(), step.Box);
    EXPECT_EQ(files->GetCheck(), step.Files);
    EXPECT_EQ(bytes->GetCheck(), step.Bytes);
    EXPECT_EQ(other->GetCheck(), step.Other);
    EXPECT_EQ(ButtonOf(files)->isChecked(), step.Files == 1);
    EXPECT_EQ(ButtonOf(bytes)->isChecked(), step.Bytes == 1);
  }
}

TEST(Buttons, GroupBoxCaptionChanges) {
  ControlDialog dialog;
  auto* group = new TGroupBox(&dialog, 101, "Users/Groups", 5, 5, 100, 100);
  auto* label = new TStatic(&dialog, 109, "Files", 5, 110, 40, 10);
  dialog.Open();
  group->SetText("Groups");
  label->SetText("Kb");
  EXPECT_EQ(static_cast<QGroupBox*>(group->GetWidget())->title(), "Groups");
  EXPECT_EQ(group->GetText(), "Groups");
  EXPECT_EQ(label->GetText(), "Kb");
}

TEST(Enabling, AnyControlStartsDisabledAndFollowsEnableWindow) {
  ControlDialog dialog;
  std::vector<TControl*> controls = {
      new TEdit(&dialog, 101, "", 5, 5, 80, 12, 10),
      new TCheckBox(&dialog, 102, "Box", 5, 20, 80, 10),
      new TRadioButton(&dialog, 103, "Radio", 5, 32, 80, 10),
      new TButton(&dialog, 104, "Push", 5, 44, 40, 14),
      new TListBox(&dialog, 105, 5, 60, 80, 40),
      new TComboBox(&dialog, 106, 5, 104, 80, 40, CBS_DROPDOWNLIST),
      new TStatic(&dialog, 107, "Label", 100, 5, 40, 10),
      new TGroupBox(&dialog, 108, "Group", 100, 20, 60, 40),
  };
  for (size_t i = 0; i < controls.size(); i += 2) controls[i]->EnableWindow(false);
  dialog.Open();
  for (size_t i = 0; i < controls.size(); ++i) {
    SCOPED_TRACE(controls[i]->GetId());
    bool startsEnabled = i % 2 == 1;
    EXPECT_EQ(controls[i]->GetWidget()->isEnabled(), startsEnabled);
    EXPECT_EQ(controls[i]->IsWindowEnabled(), startsEnabled);
    controls[i]->EnableWindow(!startsEnabled);
    EXPECT_EQ(controls[i]->GetWidget()->isEnabled(), !startsEnabled);
  }
}

TEST(Enabling, ADisabledCheckBoxIgnoresClicks) {
  ControlDialog dialog;
  auto* box = new TCheckBox(&dialog, 101, "Enable", 5, 5, 80, 10);
  box->EnableWindow(false);
  dialog.Open();
  operator_input::Click(box->GetWidget());
  EXPECT_EQ(box->GetCheck(), 0);
  EXPECT_EQ(dialog.Take(101, BN_CLICKED), 0);
}

}  // namespace

namespace {

// Enter in a field presses the default button; Escape cancels; Tab follows the controls.
TEST(DialogKeys, EnterEscapeAndTab) {
  TestQtApplication();
  struct Case {
    int Key;
    int Result;
  } cases[] = {{Qt::Key_Return, IDOK}, {Qt::Key_Enter, IDOK}, {Qt::Key_Escape, IDCANCEL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Key);
    std::vector<int> focusOrder;
    bool closedByKey = false;
    SetModalRunner([&](TDialog& dialog) {
      dialog.ControlWithId(101)->SetFocus();
      QApplication::processEvents();
      for (int step = 0; step < 2; ++step) {
        focusOrder.push_back(QApplication::focusWidget() == dialog.ControlWithId(101)->GetWidget()   ? 101
                             : QApplication::focusWidget() == dialog.ControlWithId(102)->GetWidget() ? 102
                                                                                                     : 0);
        operator_input::Key(QApplication::focusWidget(), Qt::Key_Tab);
        QApplication::processEvents();
      }
      dialog.ControlWithId(101)->SetFocus();
      QApplication::processEvents();
      operator_input::Key(QApplication::focusWidget(), c.Key);
      closedByKey = !dialog.IsRunning();
    });
    ControlDialog dialog;
    new TEdit(&dialog, 101, "", 5, 5, 80, 12, 20);
    new TCheckBox(&dialog, 102, "Box", 5, 20, 80, 10);
    new TButton(&dialog, IDOK, "OK", 5, 40, 40, 14, true);
    new TButton(&dialog, IDCANCEL, "Cancel", 50, 40, 40, 14);
    EXPECT_EQ(dialog.Execute(), c.Result);
    EXPECT_TRUE(closedByKey);
    EXPECT_EQ(focusOrder, (std::vector<int>{101, 102}));
    SetModalRunner(nullptr);
  }
}

// Enter on a push button that has the focus presses that button, as Tab made it the default for
// the while; from anything else it presses the dialog's own default button.
TEST(DialogKeys, EnterPressesTheFocusedButton) {
  TestQtApplication();
  struct Case {
    int Focus;
    int Pressed;  // the button whose click the dialog gets
    bool Closes;
  } cases[] = {{103, 103, false}, {IDCANCEL, IDCANCEL, true}, {101, IDOK, true},
               {102, IDOK, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Focus);
    bool open = true;
    int pressed = 0;
    SetModalRunner([&](TDialog& dialog) {
      auto& controls = static_cast<ControlDialog&>(dialog);
      // Focus visits the other button first, so a default it took is seen to be handed back.
      controls.ControlWithId(103)->SetFocus();
      controls.ControlWithId(c.Focus)->SetFocus();
      QApplication::processEvents();
      controls.Notices.clear();
      operator_input::Key(QApplication::focusWidget(), Qt::Key_Return);
      open = controls.IsRunning();
      for (const auto& [id, code] : controls.Notices)
        if (code == BN_CLICKED) pressed = static_cast<int>(id);
    });
    ControlDialog dialog;
    new TEdit(&dialog, 101, "", 5, 5, 80, 12, 20);
    new TCheckBox(&dialog, 102, "Box", 5, 20, 80, 10);
    new TButton(&dialog, 103, "Other", 95, 40, 40, 14);
    new TButton(&dialog, IDOK, "OK", 5, 40, 40, 14, true);
    new TButton(&dialog, IDCANCEL, "Cancel", 50, 40, 40, 14);
    dialog.Execute();
    EXPECT_EQ(pressed, c.Pressed);
    EXPECT_EQ(open, !c.Closes);
    SetModalRunner(nullptr);
  }
}

}  // namespace

namespace {

// The arrow keys move the check within a group of radio buttons, round at its ends and past a
// disabled one, and leave the buttons of another group alone.
TEST(Buttons, ArrowKeysMoveTheCheckWithinTheGroup) {
  ControlDialog dialog;
  auto* group = new TGroupBox(&dialog, 110, "Kind", 5, 5, 150, 60);
  TRadioButton* kinds[] = {new TRadioButton(&dialog, 101, "One", 10, 15, 80, 10, group),
                           new TRadioButton(&dialog, 102, "Two", 10, 27, 80, 10, group),
                           new TRadioButton(&dialog, 103, "Three", 10, 39, 80, 10, group),
                           new TRadioButton(&dialog, 104, "Four", 10, 51, 80, 10, group)};
  auto* other = new TRadioButton(&dialog, 105, "Elsewhere", 10, 90, 80, 10);
  dialog.Open();
  kinds[2]->EnableWindow(false);
  kinds[0]->SetCheck(BF_CHECKED);
  other->SetCheck(BF_CHECKED);
  struct Step {
    int Key;
    int Checked;  // the one checked and focused afterwards
  } steps[] = {{Qt::Key_Down, 102}, {Qt::Key_Right, 104}, {Qt::Key_Down, 101},
               {Qt::Key_Up, 104},   {Qt::Key_Left, 102},  {Qt::Key_Up, 101}};
  kinds[0]->SetFocus();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Checked);
    operator_input::Key(QApplication::focusWidget(), step.Key);
    for (TRadioButton* kind : kinds)
      EXPECT_EQ(kind->GetCheck(), kind->GetId() == step.Checked ? BF_CHECKED : BF_UNCHECKED);
    EXPECT_EQ(QApplication::focusWidget(), dialog.ControlWithId(step.Checked)->GetWidget());
    EXPECT_EQ(dialog.Take(step.Checked, BN_CLICKED), 1);
  }
  EXPECT_EQ(other->GetCheck(), BF_CHECKED);
}

}  // namespace

namespace {

// A static text's mnemonic gives its field the focus; a text that is no label, as a name from a
// client, shows its "&" as it is.
TEST(Labels, AMnemonicReachesTheFieldMadeAfterIt) {
  ControlDialog dialog;
  auto* label = new TStatic(&dialog, -1, "&Name", 5, 5, 40, 8);
  auto* arrow = new TStatic(&dialog, -1, "-->", 50, 5, 20, 8);
  auto* name = new TEdit(&dialog, 101, "", 75, 5, 80, 12, 20);
  auto* shown = new TControl(&dialog, 102, TControl::Static, "Tom & &Jerry", 5, 25, 80, 8);
  new TEdit(&dialog, 103, "", 75, 25, 80, 12, 20);
  dialog.Open();
  auto* labelWidget = static_cast<QLabel*>(label->GetWidget());
  EXPECT_EQ(labelWidget->buddy(), name->GetWidget());
  EXPECT_EQ(static_cast<QLabel*>(arrow->GetWidget())->buddy(), nullptr);
  EXPECT_EQ(static_cast<QLabel*>(shown->GetWidget())->buddy(), nullptr);
  EXPECT_EQ(static_cast<QLabel*>(shown->GetWidget())->text(), "Tom & &Jerry");
}

}  // namespace

namespace {

// The control that holds the focus, by id (0: none of them).
int FocusedId(const TDialog& dialog) {
  for (TWindow* child : dialog.GetChildren())
    if (auto* control = dynamic_cast<TControl*>(child);
        control && control->GetWidget() && control->GetWidget() == QApplication::focusWidget())
      return control->GetId();
  return 0;
}

// Tab stops once in a group of radio buttons, at its checked button, or at its first enabled
// one when none is checked or the checked one is disabled; Shift+Tab comes back the same way.
// Buttons made without a group box form one group of their own.
TEST(Buttons, TabStopsOnceInEachGroup) {
  struct Case {
    const char* Name;
    std::vector<int> Checked;
    std::vector<int> Disabled;
    std::vector<int> Cycle;  // from the edit round to it again
  } cases[] = {
      {"none checked: the first of each", {}, {}, {101, 102, 105, 107, 109, 101}},
      {"the checked ones", {104, 106}, {}, {101, 104, 106, 107, 109, 101}},
      {"a checked one disabled: the first enabled", {102, 105}, {102}, {101, 103, 105, 107, 109, 101}},
      {"a whole group disabled is passed", {106}, {102, 103, 104}, {101, 106, 107, 109, 101}},
      {"the group without a box", {104, 105, 108}, {}, {101, 104, 105, 108, 109, 101}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ControlDialog dialog;
    new TEdit(&dialog, 101, "", 5, 5, 80, 12, 20);
    auto* first = new TGroupBox(&dialog, 110, "First", 5, 20, 90, 50);
    for (int id = 102; id <= 104; ++id)
      new TRadioButton(&dialog, id, "Kind", 10, 30 + 12 * (id - 102), 80, 10, first);
    auto* second = new TGroupBox(&dialog, 111, "Second", 100, 20, 90, 40);
    for (int id = 105; id <= 106; ++id)
      new TRadioButton(&dialog, id, "Order", 105, 30 + 12 * (id - 105), 80, 10, second);
    new TRadioButton(&dialog, 107, "Loose", 5, 80, 80, 10);
    new TRadioButton(&dialog, 108, "Loose too", 5, 92, 80, 10);
    new TButton(&dialog, 109, "Push", 100, 80, 40, 14);
    for (int id : c.Disabled) dialog.ControlWithId(id)->EnableWindow(false);
    dialog.Open();
    for (int id : c.Checked) dialog.ControlWithId(id)->SetCheck(BF_CHECKED);
    dialog.ControlWithId(101)->SetFocus();
    std::vector<int> forward = {FocusedId(dialog)};
    for (size_t step = 1; step < c.Cycle.size(); ++step) {
      operator_input::Key(QApplication::focusWidget(), Qt::Key_Tab);
      forward.push_back(FocusedId(dialog));
    }
    EXPECT_EQ(forward, c.Cycle);
    std::vector<int> back = {FocusedId(dialog)};
    for (size_t step = 1; step < c.Cycle.size(); ++step) {
      operator_input::Key(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
      back.push_back(FocusedId(dialog));
    }
    EXPECT_EQ(back, std::vector<int>(c.Cycle.rbegin(), c.Cycle.rend()));
  }
}

// The stop follows the check, whether the arrow keys, a click or the program moved it, and a
// button that is no stop still takes the focus from its mnemonic.
TEST(Buttons, TheGroupsTabStopFollowsItsCheck) {
  ControlDialog dialog;
  new TEdit(&dialog, 101, "", 5, 5, 80, 12, 20);
  auto* group = new TGroupBox(&dialog, 110, "Kind", 5, 20, 90, 50);
  auto* one = new TRadioButton(&dialog, 102, "&One", 10, 30, 80, 10, group);
  auto* two = new TRadioButton(&dialog, 103, "&Two", 10, 42, 80, 10, group);
  auto* three = new TRadioButton(&dialog, 104, "T&hree", 10, 54, 80, 10, group);
  new TButton(&dialog, 105, "Push", 100, 5, 40, 14);
  dialog.Open();
  one->SetCheck(BF_CHECKED);
  // Where Tab from the edit enters the group, and where Tab from there leaves it.
  auto entered = [&] {
    dialog.ControlWithId(101)->SetFocus();
    operator_input::Key(QApplication::focusWidget(), Qt::Key_Tab);
    const int at = FocusedId(dialog);
    operator_input::Key(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(FocusedId(dialog), 105) << "leaving from " << at;
    return at;
  };
  EXPECT_EQ(entered(), 102);

  one->SetFocus();
  operator_input::Key(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(FocusedId(dialog), 103);
  EXPECT_EQ(entered(), 103);

  operator_input::Click(three->GetWidget());
  EXPECT_EQ(three->GetCheck(), BF_CHECKED);
  EXPECT_EQ(entered(), 104);

  two->SetCheck(BF_CHECKED);
  three->SetCheck(BF_UNCHECKED);
  EXPECT_EQ(entered(), 103);

  dialog.ControlWithId(101)->SetFocus();
  operator_input::Key(QApplication::focusWidget(), Qt::Key_O, Qt::AltModifier);
  QApplication::processEvents();
  EXPECT_EQ(FocusedId(dialog), 102) << "the mnemonic gives the focus";
}

}  // namespace
