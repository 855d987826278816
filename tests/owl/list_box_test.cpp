// The list box and the combo box: order, index operations, selection after deletes, and
// notifications from the operator only; the directory fill's drive lines.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>

#include "owl/control_dialog.h"
#include "owl/operator_input.h"
#include "platform/owl/combo_box.h"
#include "platform/owl/list_box.h"
#include "support/temp_drive.h"

namespace {

// Checks list and combo boxes from both sides: what the control's own calls report and what the Qt
// widget shows. Most tests open a ControlDialog, fill a control and walk a table of cases or
// steps, and the dialog collects the notices the control sends. Program calls must leave those
// notices empty, while clicks and keys sent through operator_input must fill them if the style
// asks for it. Where a table holds steps, each starts from the state the one before left, so their
// order matters.
std::vector<std::string> Lines(const TListBox& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.GetCount(); ++i) lines.push_back(list.GetString(i));
  return lines;
}

// Reads the widget's rows, which can differ from Lines where control characters are shown escaped.
std::vector<std::string> ScreenLines(const TListBox& list) {
  auto* view = static_cast<QListWidget*>(list.GetWidget());
  std::vector<std::string> lines;
  for (int i = 0; i < view->count(); ++i) lines.push_back(view->item(i)->text().toStdString());
  return lines;
}

// Gives -1 when no row is selected, the same mark the step table uses for no selection.
int ScreenSelection(const TListBox& list) {
  auto* view = static_cast<QListWidget*>(list.GetWidget());
  QList<QListWidgetItem*> selected = view->selectedItems();
  return selected.isEmpty() ? -1 : view->row(selected.front());
}

// In the sorted case ".." and "[-c-]" come before the letters, although "[" lies after the
// capitals in ASCII, so letters have to compare as small ones. "Alpha" and "ALPHA" differ only in
// case and keep the order they were added in. "b\xc3\xa4r" follows "beta" because the byte 0xC3 is
// above "e". Without LBS_SORT the lines stay as added.
TEST(ListBox, OrderOfAddedLines) {
  struct Case {
    DWORD Style;
    std::vector<std::string> Added;
    std::vector<std::string> Listed;
  } cases[] = {
      {LBS_SORT, {"beta", "Alpha", "alpha2", "ALPHA", "Gamma", "[-c-]", "..", "b\xc3\xa4r"},
       {"..", "[-c-]", "Alpha", "ALPHA", "alpha2", "beta", "b\xc3\xa4r", "Gamma"}},
      {0, {"beta", "Alpha", "gamma"}, {"beta", "Alpha", "gamma"}},
  };
  for (const Case& c : cases) {
    ControlDialog dialog;
    auto* list = new TListBox(&dialog, 102, 5, 5, 100, 80, c.Style | LBS_NOTIFY);
    dialog.Open();
    for (const std::string& line : c.Added) list->AddString(line.c_str());
    EXPECT_EQ(Lines(*list), c.Listed);
    EXPECT_EQ(ScreenLines(*list), c.Listed);
  }
}

TEST(ListBox, ScreenEscapesControlCharactersAndKeepsTheBytes) {
  ControlDialog dialog;
  auto* list = new TListBox(&dialog, 102, 5, 5, 100, 80, 0);
  auto* combo = new TComboBox(&dialog, 103, 5, 90, 100, 60, CBS_DROPDOWNLIST);
  dialog.Open();
  list->AddString("bob\r\n[USER=x]\x7f");
  combo->AddString("a\tb");
  EXPECT_EQ(list->GetString(0), "bob\r\n[USER=x]\x7f");
  // CR, LF and DEL each become a backslash, an x and two hex digits on the screen, while GetString
  // above still returns the raw bytes.
  EXPECT_EQ(ScreenLines(*list), std::vector<std::string>{"bob\\x0D\\x0A[USER=x]\\x7F"});
  EXPECT_EQ(combo->GetString(0), "a\tb");
  EXPECT_EQ(static_cast<QComboBox*>(combo->GetWidget())->itemText(0).toStdString(), "a\\x09b");
}

TEST(ListBox, IndexOperationsAndTheSelection) {
  ControlDialog dialog;
  auto* list = new TListBox(&dialog, 124, 5, 5, 100, 80, LBS_NOTIFY);
  dialog.Open();
  for (const char* line : {"a", "b", "c", "d"}) list->AddString(line);
  // Result is what the call returns: the new index for an insert, the number of lines left for a
  // delete, LB_ERR for an index out of range. Selecting -1 clears the selection and returns LB_ERR
  // as well. Listed and Selected are the state after the step. Selected follows the line and not
  // the number: "c" at 2 moves to 3 when "x" goes in before it, and back to 2 when "x" is deleted.
  struct Step {
    const char* Name;
    std::function<int()> Act;
    int Result;
    std::vector<std::string> Listed;
    int Selected;
  } steps[] = {
      {"select c", [&] { return list->SetSelIndex(2); }, 2, {"a", "b", "c", "d"}, 2},
      {"insert before it moves it", [&] { return list->InsertString("x", 0); }, 0, {"x", "a", "b", "c", "d"}, 3},
      {"insert at the end", [&] { return list->InsertString("e", -1); }, 5, {"x", "a", "b", "c", "d", "e"}, 3},
      {"insert beyond the end", [&] { return list->InsertString("z", 9); }, LB_ERR, {"x", "a", "b", "c", "d", "e"}, 3},
      {"delete before it moves it", [&] { return list->DeleteString(0); }, 5, {"a", "b", "c", "d", "e"}, 2},
      {"delete after it", [&] { return list->DeleteString(4); }, 4, {"a", "b", "c", "d"}, 2},
      {"delete it: nothing selected", [&] { return list->DeleteString(2); }, 3, {"a", "b", "d"}, -1},
      {"delete nothing", [&] { return list->DeleteString(3); }, LB_ERR, {"a", "b", "d"}, -1},
      {"select beyond the end", [&] { return list->SetSelIndex(7); }, LB_ERR, {"a", "b", "d"}, -1},
      {"select the last", [&] { return list->SetSelIndex(2); }, 2, {"a", "b", "d"}, 2},
      {"select none", [&] { return list->SetSelIndex(-1); }, LB_ERR, {"a", "b", "d"}, -1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    EXPECT_EQ(step.Act(), step.Result);
    EXPECT_EQ(Lines(*list), step.Listed);
    // The widget is compared after each step too, so the control's lines and the rows on the
    // screen cannot drift apart unnoticed.
    EXPECT_EQ(ScreenLines(*list), step.Listed);
    EXPECT_EQ(list->GetSelIndex(), step.Selected < 0 ? LB_ERR : step.Selected);
    EXPECT_EQ(ScreenSelection(*list), step.Selected);
    // The list has LBS_NOTIFY, so a count of zero shows that selecting, inserting and deleting
    // from the program send no LBN_SELCHANGE.
    EXPECT_EQ(dialog.Take(124, LBN_SELCHANGE), 0);
  }
  EXPECT_EQ(list->GetStringLen(1), 1);
  // Three lines are left, "a", "b" and "d", so index 3 is the first one out of range.
  EXPECT_EQ(list->GetStringLen(3), LB_ERR);
  list->ClearList();
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->GetSelIndex(), LB_ERR);
}

TEST(ListBox, FindsCaseBlindFromAfterTheStartRoundToTheTop) {
  ControlDialog dialog;
  auto* list = new TListBox(&dialog, 102, 5, 5, 100, 80, 0);
  dialog.Open();
  for (const char* line : {"Bob", "bobby", "BOB", "alice"}) list->AddString(line);
  struct Case {
    const char* Text;
    int Start;
    int Exact, Prefix;
  } cases[] = {
      {"bob", -1, 0, 0}, {"bob", 0, 2, 1}, {"bob", 2, 0, 0}, {"ALICE", 1, 3, 3},
      {"carol", -1, -1, -1}, {"bo", -1, -1, 0}, {"bob", 99, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " after " + std::to_string(c.Start));
    EXPECT_EQ(list->FindExactString(c.Text, c.Start), c.Exact);
    EXPECT_EQ(list->FindString(c.Text, c.Start), c.Prefix);
  }
}

TEST(ListBox, OperatorSelectionAndDoubleClickNotify) {
  // Without LBS_NOTIFY the selection still moves with the operator's input, but the dialog hears
  // nothing of it.
  struct Case {
    DWORD Style;
    int Notices;
  } cases[] = {{LBS_NOTIFY, 1}, {0, 0}};
  for (const Case& c : cases) {
    ControlDialog dialog;
    auto* list = new TListBox(&dialog, 102, 5, 5, 100, 80, c.Style);
    dialog.Open();
    for (const char* line : {"a", "b", "c"}) list->AddString(line);
    auto* view = static_cast<QListWidget*>(list->GetWidget());
    operator_input::ClickRow(view, 1);
    EXPECT_EQ(list->GetSelIndex(), 1);
    EXPECT_EQ(dialog.Take(102, LBN_SELCHANGE), c.Notices);
    operator_input::Key(view, Qt::Key_Down);
    EXPECT_EQ(list->GetSelIndex(), 2);
    EXPECT_EQ(dialog.Take(102, LBN_SELCHANGE), c.Notices);
    operator_input::DoubleClickRow(view, 0);
    EXPECT_EQ(list->GetSelIndex(), 0);
    EXPECT_EQ(list->GetString(list->GetSelIndex()), "a");
    // Only the last notice is compared, since the clicks that make up a double click may send
    // others before it. Without the style both sides are false.
    EXPECT_EQ(dialog.Notices.size() > 0 && dialog.Notices.back().second == LBN_DBLCLK, c.Notices > 0);
    // Drops what the double click left behind, so that the check below sees only what SetSelIndex
    // sends.
    dialog.Notices.clear();
    list->SetSelIndex(2);
    EXPECT_TRUE(dialog.Notices.empty());
  }
}

TEST(ListBox, DirectoryFillListsTheDrivesOfDosDevices) {
  testsupport::TempDrive drive;
  drive.AddDrive('e');
  drive.WriteFile("dontexis.txt", "");
  // Links that lead to no directory are no drives.
  drive.LinkDevice("f:", drive.HostPath("missing"));
  // This link does lead somewhere, but to a file and not to a directory, so G: is not listed
  // either.
  drive.LinkDevice("g:", drive.HostPath("dontexis.txt"));
  ControlDialog dialog;
  auto* list = new TListBox(&dialog, 101, 5, 5, 100, 80, LBS_SORT | LBS_NOTIFY);
  dialog.Open();
  list->AddString("pub");
  // The pattern differs from dontexis.txt in its extension and matches no file, so only the two
  // drive lines join "pub". The list then has the indexes 0 to 2.
  EXPECT_EQ(list->DirectoryList(DDL_DRIVES, "c:\\dontexis.ttt"), 2);
  EXPECT_EQ(Lines(*list), (std::vector<std::string>{"[-c-]", "[-e-]", "pub"}));
  list->ClearList();
  drive.MakeDir("sub");
  // Plain files that match the pattern are listed along with the directories and drives the flags
  // ask for. ClearList has removed the "pub" line, which was never a folder on the drive.
  list->DirectoryList(DDL_DIRECTORY | DDL_DRIVES, "c:\\*.*");
  EXPECT_EQ(Lines(*list), (std::vector<std::string>{"[-c-]", "[-e-]", "[sub]", "dontexis.txt"}));
}

TEST(ComboBox, DropDownListTextAndOperatorChoice) {
  ControlDialog dialog;
  auto* combo = new TComboBox(&dialog, 129, 5, 5, 100, 60, CBS_DROPDOWNLIST | CBS_SORT);
  dialog.Open();
  for (const char* line : {"[10.0.0.2]", "[10.0.0.1]", "<<All IP homes>>"}) combo->AddString(line);
  auto* view = static_cast<QComboBox*>(combo->GetWidget());
  // CBS_SORT puts "<" before "[", so the line added last comes first.
  EXPECT_EQ(combo->GetString(0), "<<All IP homes>>");
  EXPECT_EQ(combo->GetString(2), "[10.0.0.2]");
  struct Step {
    const char* Name;
    std::function<void()> Act;
    const char* Text;
    int Selected;
    int Notices;
  } steps[] = {
      {"no line at first", [] {}, "", -1, 0},
      {"program's text picks its line", [&] { combo->SetText("<<ALL IP HOMES>>"); }, "<<All IP homes>>", 0, 0},
      {"a text that is no line shows nothing", [&] { combo->SetText("[10.9.9.9]"); }, "", -1, 0},
      {"program selects by index", [&] { combo->SetSelIndex(1); }, "[10.0.0.1]", 1, 0},
      {"operator steps down", [&] { operator_input::Key(view, Qt::Key_Down); }, "[10.0.0.2]", 2, 1},
      {"empty text: no home", [&] { combo->SetText(""); }, "", -1, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    // Clears earlier notices so that the count below belongs to this step alone; only the
    // operator's key is expected to send one.
    dialog.Notices.clear();
    step.Act();
    EXPECT_EQ(combo->GetText(), step.Text);
    EXPECT_EQ(combo->GetSelIndex(), step.Selected < 0 ? CB_ERR : step.Selected);
    EXPECT_EQ(view->currentText().toStdString(), step.Text);
    EXPECT_EQ(dialog.Take(129, CBN_SELCHANGE), step.Notices);
  }
}

TEST(ComboBox, DropDownTakesATypedTextUpToALineBreak) {
  ControlDialog dialog;
  auto* combo = new TComboBox(&dialog, 129, 5, 5, 100, 60, CBS_DROPDOWN);
  dialog.Open();
  combo->AddString("one");
  // Unlike a drop-down list, this style keeps a text that matches no line, with no line selected.
  combo->SetText("own text");
  EXPECT_EQ(combo->GetText(), "own text");
  EXPECT_EQ(combo->GetSelIndex(), CB_ERR);
  auto* view = static_cast<QComboBox*>(combo->GetWidget());
  // Selecting the whole text makes the first typed character replace "own text" instead of joining
  // it.
  view->lineEdit()->selectAll();
  operator_input::Type(view->lineEdit(), "typed");
  EXPECT_EQ(combo->GetText(), "typed");
  // The word arrives as five separate keys, so the test asks for at least one notice and fixes no
  // number.
  EXPECT_GT(dialog.Take(129, CBN_EDITCHANGE), 0);
  combo->SetText("ONE");
  EXPECT_EQ(combo->GetText(), "one");
  EXPECT_EQ(combo->GetSelIndex(), 0);
}

}  // namespace
