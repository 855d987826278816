// The single-line field: what the operator's typing and pasting let in, the text read back, the
// change notification and modified flag, focus and selection, and its transfer.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <cstring>

#include "owl/control_dialog.h"
#include "owl/operator_input.h"
#include "platform/owl/edit.h"

namespace {

// The cast is unchecked: it holds only for a field whose widget is a QLineEdit, and the tests call
// it after Open has made the widgets.
QLineEdit* LineOf(TEdit* edit) { return static_cast<QLineEdit*>(edit->GetWidget()); }

// Each case starts from Before, enters text at its end as the operator would, and compares the
// field with After. The limit counts UTF-8 bytes: with TextLimit 6 five fit, so "abcd" plus a
// two-byte character would need six and the character is left out whole.
TEST(EditField, OperatorInputKeepsTheFieldsRules) {
  enum Input { Typed, Pasted };
  struct Case {
    const char* Name;
    DWORD Style;
    // The cases with 0 expect no cut by length.
    UINT TextLimit;  // buffer size: at most TextLimit - 1 bytes
    const char* Before;
    Input How;
    const char* Entered;
    const char* After;
    bool MaxText;
  } cases[] = {
      {"paste cut at CR LF", 0, 0, "", Pasted, "abc\r\ndef", "abc", false},
      {"paste cut at LF", 0, 0, "x", Pasted, "ab\ncd", "xab", false},
      {"paste starting with a break adds nothing", 0, 0, "x", Pasted, "\nabc", "x", false},
      {"lower case folds ASCII only", ES_LOWERCASE, 0, "", Typed, "C:\\Ä\xc3\x89" "Data", "c:\\Ä\xc3\x89" "data", false},
      {"lower case on a paste", ES_LOWERCASE, 0, "", Pasted, "D:\\PUB", "d:\\pub", false},
      {"limit cuts a paste", 0, 7, "", Pasted, "abcdefgh", "abcdef", true},
      {"limit counts bytes, never half a character", 0, 6, "", Pasted, "abcd\xc3\xa9", "abcd", true},
      {"a character that fits exactly", 0, 7, "abc", Typed, "\xe2\x82\xac", "abc\xe2\x82\xac", false},
      {"typing at the limit is refused", 0, 4, "abc", Typed, "d", "abc", true},
      {"four-byte characters stay whole", 0, 6, "a", Pasted, "\xf0\x9f\x98\x80\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x80", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ControlDialog dialog;
    auto* edit = new TEdit(&dialog, 101, c.Before, 5, 5, 150, 12, c.TextLimit, c.Style);
    dialog.Open();
    QLineEdit* line = LineOf(edit);
    line->setFocus();
    // The caret goes to the end so that the entry follows Before: "x" and a pasted "ab\ncd" give
    // "xab".
    line->end(false);
    // Drops what opening and focusing sent, so that only the entry's own notifications count.
    dialog.Notices.clear();
    QString entered = QString::fromUtf8(c.Entered);
    if (c.How == Typed) operator_input::Type(line, entered);
    else operator_input::Paste(line, entered);
    QApplication::processEvents();
    EXPECT_EQ(edit->GetText(), c.After);
    EXPECT_EQ(line->text().toStdString(), c.After);
    // Only whether the notification came matters here, not how often.
    EXPECT_EQ(dialog.Take(101, EN_MAXTEXT) > 0, c.MaxText);
  }
}

// A text set by the program is folded too, but in its ASCII letters alone: "ÜBER" becomes "Über",
// its first letter left as it is.
TEST(EditField, ProgramTextKeepsUtf8AndFoldsInLowerCase) {
  ControlDialog dialog;
  auto* plain = new TEdit(&dialog, 101, "", 5, 5, 150, 12, 160);
  auto* lower = new TEdit(&dialog, 102, "", 5, 20, 150, 12, 160, ES_LOWERCASE);
  dialog.Open();
  plain->SetText("Grüße\\ÜBER");
  lower->SetText("C:\\Grüße\\ÜBER");
  EXPECT_EQ(plain->GetText(), "Grüße\\ÜBER");
  EXPECT_EQ(lower->GetText(), "c:\\grüße\\Über");
  EXPECT_EQ(LineOf(lower)->text(), QString::fromUtf8("c:\\grüße\\Über"));
}

// The steps share one field and build on each other, so their order matters. EN_CHANGE comes once
// for each change of the text: typing "by" sends two, setting the same text again none. The
// operator's changes set the modified flag; SetText and ClearModify clear it.
TEST(EditField, ChangeNotificationAndModifiedFlag) {
  ControlDialog dialog;
  auto* edit = new TEdit(&dialog, 104, "", 5, 5, 150, 12, 50);
  dialog.Open();
  struct Step {
    const char* Name;
    std::function<void()> Act;
    int Changes;
    bool Modified;
    const char* Text;
  } steps[] = {
      {"program sets a text", [&] { edit->SetText("bob"); }, 1, false, "bob"},
      {"program sets the same text", [&] { edit->SetText("bob"); }, 0, false, "bob"},
      {"operator types", [&] { LineOf(edit)->end(false); operator_input::Type(LineOf(edit), "by"); }, 2, true, "bobby"},
      {"operator deletes", [&] { operator_input::Key(LineOf(edit), Qt::Key_Backspace); }, 1, true, "bobb"},
      {"program sets a text again", [&] { edit->SetText("alice"); }, 1, false, "alice"},
      // The program's text leaves the caret at the start, as on Windows.
      {"operator pastes", [&] { operator_input::Paste(LineOf(edit), "X"); }, 1, true, "Xalice"},
      {"ClearModify", [&] { edit->ClearModify(); }, 0, false, "Xalice"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Act();
    // Take also empties the record, so each step counts only its own notifications.
    EXPECT_EQ(dialog.Take(104, EN_CHANGE), step.Changes);
    EXPECT_EQ(edit->IsModified(), step.Modified);
    EXPECT_EQ(edit->GetText(), step.Text);
  }
}

TEST(EditField, SelectAllFocusAndPassword) {
  ControlDialog dialog;
  auto* name = new TEdit(&dialog, 104, "", 5, 5, 150, 12, 50);
  auto* password = new TEdit(&dialog, 106, "", 5, 20, 150, 12, 50, ES_PASSWORD);
  dialog.Open();
  // Qt gives a widget the keyboard focus only in the active window, and the hasFocus check below
  // relies on that.
  dialog.GetWidget()->activateWindow();
  password->SetText("<<Encrypted>>");
  dialog.Notices.clear();

  password->SetFocus();
  // From 0 to -1 selects the whole text; the marker has 13 characters, so GetSelection gives 0 and
  // 13.
  password->SetSelection(0, -1);
  QApplication::processEvents();
  EXPECT_TRUE(LineOf(password)->hasFocus());
  EXPECT_EQ(dialog.Take(106, EN_SETFOCUS), 1);
  int start, end;
  password->GetSelection(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 13);
  EXPECT_EQ(LineOf(password)->displayText(), QString(13, u'*'));
  // Typing replaces the selected marker.
  operator_input::Type(LineOf(password), "pw");
  EXPECT_EQ(password->GetText(), "pw");

  name->SetText("bob");
  name->SetFocus();
  // Selects the "o" of "bob"; Insert puts "ar" in its place, which makes "barb".
  name->SetSelection(1, 2);
  name->Insert("ar");
  EXPECT_EQ(name->GetText(), "barb");
  EXPECT_FALSE(LineOf(password)->hasFocus());
}

// The edits are made in the order of the record's fields, each with its field's size as the limit,
// so that the transfer finds each text at its place.
TEST(EditField, TransferCutsAtACharacterBoundaryAndTerminates) {
  struct Record {
    char First[6];
    char Second[4];
  };
  Record record;
  // Filled with 'z' so that the bytes after each terminator are not zero by chance; the copies
  // below bring their own terminators.
  std::memset(&record, 'z', sizeof record);
  std::memcpy(record.First, "abc", 4);
  std::memcpy(record.Second, "de", 3);
  ControlDialog dialog;
  auto* first = new TEdit(&dialog, 101, "", 5, 5, 150, 12, sizeof record.First);
  auto* second = new TEdit(&dialog, 102, "", 5, 20, 150, 12, sizeof record.Second);
  // Set before Open, since opening the dialog is what copies the record into the fields.
  dialog.SetTransferBuffer(&record);
  dialog.Open();
  EXPECT_EQ(first->GetText(), "abc");
  EXPECT_EQ(second->GetText(), "de");

  // First holds six bytes, five of text and the terminator. The fifth would be half of the last
  // character, so the transfer stops after "abcd".
  first->SetText("abcd\xc3\xa9");  // six bytes: longer than its five
  second->SetText("");
  dialog.TransferData(tdGetData);
  EXPECT_STREQ(record.First, "abcd");
  EXPECT_STREQ(record.Second, "");
  // Second held "de"; the empty text writes its terminator over the "d" and goes no further.
  EXPECT_EQ(record.Second[1], 'e');  // what follows the terminator is left as it was
}

}  // namespace
