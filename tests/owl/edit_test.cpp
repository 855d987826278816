// The read-only edit's Windows text arithmetic, which the log's trimming relies on.
#include <gtest/gtest.h>

#include "owl/qt_test_app.h"
#include "platform/owl/edit.h"

#include <QTextCursor>
#include <QTextDocument>

namespace {

// Drives a TEdit through its Windows-style calls and checks lengths, line starts, selection and
// scrolling against its CR LF text, and then the QPlainTextEdit that shows it. The fixture makes
// the application before it creates the parent and the edit, because Qt widgets need a
// QApplication. Tests that look at the widget call FlushToScreen first and compare afterwards.
struct EditFixture : ::testing::Test {
  void SetUp() override {
    TestQtApplication();
    parent.Create();
    edit = new TEdit(&parent, 101);
    edit->Create();
  }
  // Collapses the selection at the end of the text first, so that Insert adds there and replaces
  // nothing.
  void Append(const char* text) {
    edit->SetSelection(edit->GetTextLen(), edit->GetTextLen());
    edit->Insert(text);
  }
  TWindow parent;
  TEdit* edit = nullptr;
};

TEST_F(EditFixture, LineBreakCountsTwoCharactersAndLinesFollowIt) {
  EXPECT_EQ(edit->GetNumLines(), 1);
  EXPECT_EQ(edit->GetLineIndex(0), 0);
  EXPECT_EQ(edit->GetLineIndex(1), -1);
  Append("abc\r\n");
  Append("de\r\n");
  EXPECT_EQ(edit->GetTextLen(), 9);
  EXPECT_EQ(edit->GetNumLines(), 3);  // the empty line after the last break counts
  EXPECT_EQ(edit->GetLineIndex(1), 5);
  EXPECT_EQ(edit->GetLineIndex(2), 9);
  EXPECT_EQ(edit->GetLineIndex(3), -1);
}

TEST_F(EditFixture, SelectionToMinusOneReachesTheEnd) {
  Append("one\r\ntwo\r\n");
  edit->SetSelection(0, edit->GetLineIndex(1));
  edit->Insert("");
  EXPECT_EQ(edit->GetText(), "two\r\n");
  // A line that is not there selects to the end, so everything goes.
  edit->SetSelection(0, edit->GetLineIndex(9));
  edit->Insert("");
  EXPECT_EQ(edit->GetText(), "");
}

TEST_F(EditFixture, ReplacesTheSelectionAndPutsTheCaretAfterIt) {
  Append("hello world");
  edit->SetSelection(6, 11);
  edit->Insert("there");
  int start, end;
  edit->GetSelection(start, end);
  EXPECT_EQ(edit->GetText(), "hello there");
  EXPECT_EQ(start, 11);
  EXPECT_EQ(end, 11);
}

TEST_F(EditFixture, ScreenShowsOneLineBreakPerCrLf) {
  Append("a\r\nb\r\n");
  edit->FlushToScreen();
  auto* view = static_cast<QPlainTextEdit*>(edit->GetWidget());
  EXPECT_EQ(view->toPlainText().toStdString(), "a\nb\n");
}

TEST_F(EditFixture, ScrollStaysWithinTheLines) {
  for (int i = 0; i < 5; ++i) Append("x\r\n");
  edit->Scroll(100);
  // Five breaks make six lines, 0 to 5, so 5 is the last line there is.
  EXPECT_EQ(edit->GetFirstVisibleLine(), 5);
  edit->Scroll(-100);
  EXPECT_EQ(edit->GetFirstVisibleLine(), 0);
}

}  // namespace

namespace {

TEST_F(EditFixture, ScreenFollowsCutsAndAppendsKeepingTheSelection) {
  for (int i = 0; i < 6; ++i) Append(("line " + std::to_string(i) + "\r\n").c_str());
  edit->FlushToScreen();
  auto* view = static_cast<QPlainTextEdit*>(edit->GetWidget());
  // The operator selects "line 4" on the screen.
  QTextCursor selection = view->document()->find("line 4");
  view->setTextCursor(selection);
  // Each line takes eight characters with its break, so this selects 0 to 16, the first two lines.
  edit->SetSelection(0, edit->GetLineIndex(2));
  edit->Insert("");
  Append("line 6\r\n");
  edit->FlushToScreen();
  EXPECT_EQ(view->toPlainText().toStdString(), "line 2\nline 3\nline 4\nline 5\nline 6\n");
  EXPECT_EQ(view->textCursor().selectedText().toStdString(), "line 4");
  // A change in the middle rewrites the screen.
  edit->SetSelection(0, 4);
  edit->Insert("LINE");
  edit->FlushToScreen();
  EXPECT_EQ(view->toPlainText().toStdString(), "LINE 2\nline 3\nline 4\nline 5\nline 6\n");
}

TEST_F(EditFixture, InsertingScrollsTheCaretIntoView) {
  parent.MoveWindow(0, 0, 300, 100);
  edit->MoveWindow(0, 0, 300, 60);
  for (int i = 0; i < 50; ++i) Append("x\r\n");
  EXPECT_GT(edit->GetFirstVisibleLine(), 40);
}

}  // namespace
