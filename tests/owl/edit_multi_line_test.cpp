// The multi-line field: the CR LF text and its lines, what the operator's typing and keys do
// (Return makes a line, Tab leaves the field), and Windows' modified flag, which the program's
// own filling never sets.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <functional>

#include "owl/control_dialog.h"
#include "owl/operator_input.h"
#include "platform/owl/button.h"
#include "platform/owl/edit.h"

namespace {

QPlainTextEdit* LinesOf(TEdit* edit) { return static_cast<QPlainTextEdit*>(edit->GetWidget()); }

void CaretToEnd(TEdit* edit) { LinesOf(edit)->moveCursor(QTextCursor::End); }

TEST(EditMultiLine, OperatorKeysProgramFillingAndModifiedFlag) {
  ControlDialog dialog;
  auto* edit = new TEdit(&dialog, 101, "", 5, 5, 180, 60, 0, ES_MULTILINE);
  auto* after = new TEdit(&dialog, 102, "", 5, 70, 180, 12, 40);
  new TButton(&dialog, IDOK, "OK", 5, 90, 40, 14, true);
  dialog.Open();
  dialog.GetWidget()->activateWindow();
  edit->SetFocus();
  QApplication::processEvents();
  struct Step {
    const char* Name;
    std::function<void()> Act;
    const char* Text;
    bool Modified;
    int Lines;
  } steps[] = {
      {"program sets a text", [&] { edit->SetText("one\r\ntwo"); }, "one\r\ntwo", false, 2},
      {"program appends a line at the caret",
       [&] {
         edit->SetSelection(edit->GetTextLen(), edit->GetTextLen());
         edit->Insert("\r\nthree\r\n");
       },
       "one\r\ntwo\r\nthree\r\n", false, 4},
      {"operator types at the end", [&] { CaretToEnd(edit); operator_input::Type(LinesOf(edit), "f\xc3\xbcnf"); },
       "one\r\ntwo\r\nthree\r\nf\xc3\xbcnf", true, 4},
      {"ClearModify", [&] { edit->ClearModify(); }, "one\r\ntwo\r\nthree\r\nf\xc3\xbcnf", false, 4},
      {"Return makes a new line, not a press of OK",
       [&] { operator_input::Key(LinesOf(edit), Qt::Key_Return, Qt::NoModifier, "\r"); },
       "one\r\ntwo\r\nthree\r\nf\xc3\xbcnf\r\n", true, 5},
      {"program insert keeps the operator's change",
       [&] { edit->SetSelection(0, 0); edit->Insert("zero\r\n"); },
       "zero\r\none\r\ntwo\r\nthree\r\nf\xc3\xbcnf\r\n", true, 6},
      {"program's SetText is no change", [&] { edit->SetText(""); }, "", false, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Act();
    QApplication::processEvents();
    EXPECT_EQ(edit->GetText(), step.Text);
    EXPECT_EQ(edit->IsModified(), step.Modified);
    EXPECT_EQ(edit->GetNumLines(), step.Lines);
  }
  EXPECT_EQ(dialog.Take(IDOK, BN_CLICKED), 0);
  EXPECT_TRUE(dialog.GetWidget()->isVisible());

  // Tab leaves the field for the next control instead of typing a tab.
  edit->SetFocus();
  QApplication::processEvents();
  operator_input::Key(LinesOf(edit), Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_EQ(edit->GetText(), "");
  EXPECT_TRUE(after->GetWidget()->hasFocus());
}

TEST(EditMultiLine, LinesReadBackWholeCharactersOnly) {
  ControlDialog dialog;
  auto* edit = new TEdit(&dialog, 101, "", 5, 5, 180, 60, 0, ES_MULTILINE);
  dialog.Open();
  edit->SetText("abcd\xc3\xa9\r\n\r\nlast");
  struct Case {
    int Line;
    int Size;
    bool Found;
    const char* Read;
    int Length;
  } cases[] = {
      {0, 20, true, "abcd\xc3\xa9", 6},
      {0, 6, true, "abcd", 6},   // five bytes of room would split the é
      {0, 7, true, "abcd\xc3\xa9", 6},
      {1, 20, true, "", 0},
      {2, 20, true, "last", 4},
      {3, 20, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line * 100 + c.Size);
    char line[32] = "";
    EXPECT_EQ(edit->GetLine(line, c.Size, c.Line), c.Found);
    if (c.Found) {
      EXPECT_STREQ(line, c.Read);
    }
    EXPECT_EQ(edit->GetLineLength(c.Line), c.Length);
  }
  // The operator's selection, in the control's bytes (a break counts two).
  QTextCursor cursor = LinesOf(edit)->textCursor();
  cursor.setPosition(6);  // the empty second line and its break, on the screen
  cursor.setPosition(7, QTextCursor::KeepAnchor);
  LinesOf(edit)->setTextCursor(cursor);
  int start, end;
  edit->GetSelection(start, end);
  EXPECT_EQ(start, 8);
  EXPECT_EQ(end, 10);
}

}  // namespace
