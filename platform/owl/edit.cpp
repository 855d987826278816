/*
 * Keeps a text as UTF-8 bytes with CR LF line ends and shows it either in an entry field or in a
 * read-only log view. Positions and lengths are byte offsets into that text, converted where they
 * meet the screen. In the log view an edit changes Text at once, while the widget follows after a
 * short delay: Shown holds what the screen last got, HeadRemoved the bytes since cut from its
 * start, and Rewrite says that only a full replacement will do. FlushToScreen settles all three.
 */
#include "platform/owl/edit.h"
#include "platform/owl/edit_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

// Qt shows a line break where the control holds CR LF.
QString EditScreenText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the CR of a CR LF pair is dropped; a lone CR is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    shown.push_back(text[i]);
  }
  return QString::fromUtf8(shown.data(), static_cast<int>(shown.size()));
}

namespace {

const int kMirrorDelayMs = 30;

}  // namespace

TEdit::TEdit(TWindow* parent, int id) : TControl(parent, id, Custom, nullptr, 0, 0, 0, 0) {}

TEdit::~TEdit() = default;

QWidget* TEdit::CreateWidget(QWidget* parentWidget) {
  if (Field) return CreateField(parentWidget);
  View = new QPlainTextEdit(parentWidget);
  View->setReadOnly(true);
  View->setLineWrapMode(QPlainTextEdit::NoWrap);
  View->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  View->setUndoRedoEnabled(false);
  SetWindowColours(false);
  // Brings in text that was set or inserted before the view existed.
  Mirror();
  return View;
}

// Empty text counts as one line, and a closing CR LF opens another: "a", CR LF, "b", CR LF makes
// three.
int TEdit::GetNumLines() const {
  int lines = 1;
  for (size_t i = 0; i + 1 < Text.size(); ++i)
    if (Text[i] == '\r' && Text[i + 1] == '\n') ++lines;
  return lines;
}

int TEdit::GetLineIndex(int line) const {
  if (line < 0) return -1;
  if (line == 0) return 0;
  int found = 0;
  for (size_t i = 0; i + 1 < Text.size(); ++i) {
    if (Text[i] == '\r' && Text[i + 1] == '\n' && ++found == line) return static_cast<int>(i + 2);
  }
  return -1;
}

// With 10 bytes of text, 0, -1 selects everything, -1 as start puts the caret at 10, and 8, 3 is
// turned into 3, 8.
void TEdit::SetSelection(int start, int end) {
  int length = GetTextLen();
  if (start < 0) start = end = length;
  if (end < 0 || end > length) end = length;
  if (start > length) start = length;
  if (start > end) std::swap(start, end);
  SelStart = start;
  SelEnd = end;
  if (Field) ShowFieldText();
}

void TEdit::GetSelection(int& start, int& end) const {
  if (Field && Lines) {
    MultiLineSelection(start, end);
    return;
  }
  if (Field && Line) {
    // The operator's selection on the screen.
    QString shown = Line->text();
    int from = Line->hasSelectedText() ? Line->selectionStart() : Line->cursorPosition();
    int to = Line->hasSelectedText() ? Line->selectionEnd() : from;
    // Qt counts UTF-16 units, the control bytes: a caret behind a two-byte letter is at 1 on the
    // screen and at 2 here.
    start = static_cast<int>(shown.left(from).toUtf8().size());
    end = static_cast<int>(shown.left(to).toUtf8().size());
    return;
  }
  start = SelStart;
  end = SelEnd;
}

void TEdit::Insert(const char* text) {
  std::string piece = text ? text : "";
  if (Field) {
    int start, end;
    GetSelection(start, end);
    std::string replaced = Text;
    replaced.replace(start, end - start, piece);
    int caret = start + static_cast<int>(piece.size());
    // The program's own insert is no change of the operator's.
    const bool modified = Modified;
    SetText(replaced.c_str());
    Modified = modified;
    SelStart = SelEnd = std::min(caret, GetTextLen());
    ShowFieldText();
    return;
  }
  size_t remaining = Text.size() - (SelEnd - SelStart);
  bool full = false;
  // The selection is about to go, so it does not count against the limit. With a limit of 10, 8
  // bytes kept and 5 to insert, 2 go in and the parent is told.
  if (Limit > 0 && remaining + piece.size() > static_cast<size_t>(Limit)) {
    size_t room = remaining < static_cast<size_t>(Limit) ? Limit - remaining : 0;
    piece.resize(room);
    full = true;
  }
  // The screen is brought up to date by the same kind of edit where it can be: lines cut from
  // the start and text added at the end keep the operator's selection on the screen.
  if (SelStart == 0 && piece.empty() && SelEnd > 0) {
    // A cut from the start can be repeated on the screen only while it stays within text already
    // shown. If it reaches bytes still waiting to be shown, the view is rewritten. An insert at
    // the very end needs no mark, since FlushToScreen finds it as text beyond the shown part.
    if (static_cast<size_t>(SelEnd) <= Shown.size() - HeadRemoved) HeadRemoved += SelEnd;
    else Rewrite = true;
  } else if (!(SelStart == SelEnd && static_cast<size_t>(SelStart) == Text.size())) {
    if (!(piece.empty() && SelStart == SelEnd)) Rewrite = true;
  }
  Text.replace(SelStart, SelEnd - SelStart, piece);
  SelStart = SelEnd = SelStart + static_cast<int>(piece.size());
  // Replacing the selection scrolls the caret into view, so the log follows its last line.
  ScrollCaret();
  // Sent last, when text, selection and marks agree again, so a handler may edit the control in
  // turn.
  if (full && Parent)
    SendMessage(Parent->GetHandle(), WM_COMMAND, MAKELONG(GetId(), EN_MAXTEXT),
                reinterpret_cast<LPARAM>(HWindow));
}

void TEdit::Clear() {
  if (Field) {
    SetText("");
    return;
  }
  Text.clear();
  Rewrite = true;
  SelStart = SelEnd = 0;
  FirstVisible = 0;
  Mirror();
}

void TEdit::Copy() {
  // What the operator selected on the screen, else the control's own selection.
  if (Field) {
    if (Lines) Lines->copy();
    // A password field's text never goes to the clipboard from here.
    if (Line && !(Style & ES_PASSWORD)) Line->copy();
    return;
  }
  if (View && View->textCursor().hasSelection()) {
    View->copy();
    return;
  }
  if (SelEnd <= SelStart) return;
  std::string selected = Text.substr(SelStart, SelEnd - SelStart);
  QGuiApplication::clipboard()->setText(EditScreenText(selected));
}

// Zero or less means no limit. Text already held is not shortened.
void TEdit::SetTextLimit(int limit) { Limit = limit > 0 ? limit : 0; }

void TEdit::SetText(const char* text) {
  if (!Field) {
    Text = text ? text : "";
    Rewrite = true;
    SelStart = SelEnd = GetTextLen();
    Mirror();
    return;
  }
  SetFieldText(text);
}

void TEdit::ScrollCaret() {
  int caretLine = 0;
  for (int i = 0; i + 1 < SelEnd; ++i)
    if (Text[i] == '\r' && Text[i + 1] == '\n') ++caretLine;
  int visible = 1;
  if (View) {
    int spacing = std::max(1, View->fontMetrics().lineSpacing());
    visible = std::max(1, View->viewport()->height() / spacing);
  }
  if (caretLine < FirstVisible) FirstVisible = caretLine;
  if (caretLine >= FirstVisible + visible) FirstVisible = caretLine - visible + 1;
  Mirror();
}

void TEdit::Scroll(int lines) {
  FirstVisible = std::clamp(FirstVisible + lines, 0, std::max(0, GetNumLines() - 1));
  Mirror();
}

int TEdit::GetFirstVisibleLine() const { return FirstVisible; }

void TEdit::SetFont(const std::string& face, int pixelHeight, int weight) {
  if (!View) return;
  QFont font(QString::fromUtf8(face.c_str()));
  font.setPixelSize(std::max(1, pixelHeight));
  // Weights from 600 up become DemiBold, from 500 Medium, and those below Normal.
  font.setWeight(weight >= 600 ? QFont::DemiBold : weight >= 500 ? QFont::Medium : QFont::Normal);
  View->setFont(font);
}

void TEdit::Mirror() {
  // The screen follows the text at the next pass of the loop, so a burst of lines costs one
  // repaint.
  if (!View || MirrorPending) return;
  MirrorPending = true;
  // With View as its context, the timer is dropped if the view goes first.
  QTimer::singleShot(kMirrorDelayMs, View, [this] { FlushToScreen(); });
}

void TEdit::FlushToScreen() {
  MirrorPending = false;
  if (!View) return;
  if (Rewrite) {
    View->setPlainText(EditScreenText(Text));
  } else {
    QTextCursor cursor(View->document());
    if (HeadRemoved > 0) {
      cursor.setPosition(0);
      // The cut is measured in screen characters, since each CR LF is one there: 4 bytes of "ab",
      // CR LF are 3 characters. This cursor is separate from the view's own, so the operator's
      // selection survives.
      cursor.setPosition(static_cast<int>(EditScreenText(Shown.substr(0, HeadRemoved)).size()),
                         QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
    }
    // Whatever of the old screen text remains is the start of Text; the rest is new. With 100
    // bytes shown, 20 appended and 30 cut, 70 are kept and the bytes from 70 to 90 are added.
    size_t kept = Shown.size() - HeadRemoved;
    if (Text.size() > kept) {
      cursor.movePosition(QTextCursor::End);
      cursor.insertText(EditScreenText(Text.substr(kept)));
    }
  }
  Shown = Text;
  HeadRemoved = 0;
  Rewrite = false;
  // Without wrapping, the scroll bar counts lines, so the line number serves as its value.
  View->verticalScrollBar()->setValue(FirstVisible);
}

void TEdit::SetWindowColours(bool windowColours) {
  if (!View) return;
  QPalette colours = View->palette();
  QPalette standard = View->style()->standardPalette();
  colours.setColor(QPalette::Base, windowColours ? standard.color(QPalette::Base)
                                                 : standard.color(QPalette::Window));
  View->setPalette(colours);
}
