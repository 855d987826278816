// The multi-line field of edit.h (ES_MULTILINE): its widget, the operator's changes and the
// line arithmetic over the CR LF text.
#include <QFocusEvent>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/owl/edit.h"
#include "platform/owl/edit_text.h"

namespace {

using MultiLineWidget = FocusTellingWidget<QPlainTextEdit>;

// The widget's text with its LF breaks as the control's CR LF.
std::string ControlText(const QString& shown) {
  // The LF byte never occurs inside a multi-byte UTF-8 character, so the bytes can be walked one
  // at a time. "a\nb" becomes four bytes.
  std::string bytes = shown.toUtf8().toStdString();
  std::string text;
  // The extra sixteenth is a guess at the room the added CRs need; with more lines than that the
  // string simply grows.
  text.reserve(bytes.size() + bytes.size() / 16);
  for (char c : bytes) {
    if (c == '\n') text.push_back('\r');
    text.push_back(c);
  }
  return text;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

QWidget* TEdit::CreateMultiLine(QWidget* parentWidget) {
  auto* lines = new MultiLineWidget(parentWidget, [this] { Notify(EN_SETFOCUS); });
  Lines = lines;
  lines->setLineWrapMode(QPlainTextEdit::NoWrap);
  lines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  lines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves the focus on, as in a dialog's every other control.
  lines->setTabChangesFocus(true);
  lines->setUndoRedoEnabled(false);
  PlaceWidget(lines);
  ShowMultiLineText();
  // Connected after the first text is shown, so the initial fill is no operator's change. Later
  // fills by the program are kept out by Programmatic.
  QObject::connect(lines, &QPlainTextEdit::textChanged, lines, [this] {
    if (Programmatic || !Lines) return;
    FieldShown = Lines->toPlainText();
    // Text is converted before Notify, so a handler already reads the new text with its CR LF
    // breaks.
    Text = ControlText(FieldShown);
    Modified = true;
    Notify(EN_CHANGE);
  });
  return lines;
}

void TEdit::ShowMultiLineText() {
  Programmatic = true;
  QString shown = EditScreenText(Text);
  // setPlainText resets the cursor and the scroll position, so an unchanged text is left alone.
  if (Lines->toPlainText() != shown) Lines->setPlainText(shown);
  FieldShown = shown;
  // A break is two bytes in Text but one position in the widget, so each offset is found by
  // converting the text before it. In "é\r\nb" the byte offset 4 gives position 2. The first
  // setPosition places the anchor, the second drags the selection from it.
  QTextCursor cursor(Lines->document());
  cursor.setPosition(static_cast<int>(EditScreenText(Text.substr(0, SelStart)).size()));
  cursor.setPosition(static_cast<int>(EditScreenText(Text.substr(0, SelEnd)).size()),
                     QTextCursor::KeepAnchor);
  Lines->setTextCursor(cursor);
  Programmatic = false;
}

// The way back from widget positions to byte offsets, again by converting the text before each:
// position 2 in "é\nb" gives 4. Start is never greater than end, whichever way the operator
// dragged. Lines must exist.
void TEdit::MultiLineSelection(int& start, int& end) const {
  const QTextCursor cursor = Lines->textCursor();
  const QString shown = Lines->toPlainText();
  start = static_cast<int>(ControlText(shown.left(cursor.selectionStart())).size());
  end = static_cast<int>(ControlText(shown.left(cursor.selectionEnd())).size());
}

int TEdit::GetLineLength(int line) const {
  const int start = GetLineIndex(line);
  if (start < 0) return 0;
  const size_t end = Text.find("\r\n", static_cast<size_t>(start));
  return static_cast<int>((end == std::string::npos ? Text.size() : end) - start);
}

bool TEdit::GetLine(char* text, int size, int line) const {
  const int start = GetLineIndex(line);
  // On failure the caller's buffer is not written, not even a terminator. A size of 1 is enough to
  // succeed, with an empty string.
  if (start < 0 || size <= 0) return false;
  const size_t whole = static_cast<size_t>(GetLineLength(line));
  // For the line "aé" (three bytes) and a size of 3, length starts at 2, finds the second byte of
  // "é" there and goes back to 1. A line that fits whole is not stepped back.
  size_t length = std::min(whole, static_cast<size_t>(size - 1));
  // Never half a UTF-8 character.
  while (length > 0 && length < whole && IsContinuationByte(Text[start + length])) --length;
  std::memcpy(text, Text.data() + start, length);
  text[length] = '\0';
  return true;
}

void TEdit::SetFixedFont() {
  // At most one of the three widgets is expected, depending on the kind of edit. Before the widget
  // is created there is nothing to set and the call has no effect.
  QWidget* widget = Lines ? static_cast<QWidget*>(Lines.data())
                    : Line ? static_cast<QWidget*>(Line.data())
                           : static_cast<QWidget*>(View.data());
  if (widget) widget->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}
