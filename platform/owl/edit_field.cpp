// The single-line field of edit.h: its widget and the rules for what the operator enters.
#include <QFocusEvent>
#include <QLineEdit>
#include <QValidator>
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/owl/edit.h"
#include "platform/owl/edit_text.h"

namespace {

using FieldWidget = FocusTellingWidget<QLineEdit>;

// Qt's two Unicode separators count as breaks too, so a pasted text that uses them instead of CR
// or LF is cut as well.
bool IsLineBreak(QChar c) {
  return c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Works byte by byte: every byte of a multi-byte UTF-8 character is 0x80 or above, so none can
// fall between 'A' and 'Z'.
void FoldAscii(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

int Utf8Size(const QString& text) { return static_cast<int>(text.toUtf8().size()); }

// The widget offset of a byte offset into the field's text.
int ScreenOffset(const std::string& text, int byteOffset) {
  // Decodes only the bytes before the offset and counts the UTF-16 units they give: in "éa" the
  // byte offset 2 becomes 1. The offset must lie within the text and at a character boundary.
  return static_cast<int>(QString::fromUtf8(text.data(), byteOffset).size());
}

}  // namespace

// Hands every edit by the operator to the field before the widget takes it.
class TEditFieldRules : public QValidator {
 public:
  // The parent is the line widget, so the validator is deleted together with it; Owner is only
  // borrowed.
  TEditFieldRules(TEdit* owner, QObject* parent) : QValidator(parent), Owner(owner) {}
  State validate(QString& input, int& cursor) const override {
    Owner->FilterOperatorInput(input, cursor);
    // The filter has already rewritten the input in place, so what is left is accepted and the
    // widget takes the rewritten text and cursor.
    return Acceptable;
  }

 private:
  TEdit* Owner;
};

TEdit::TEdit(TWindow* parent, int id, const char* text, int x, int y, int width, int height,
             UINT textLimit, DWORD style)
    : TControl(parent, id, Custom, nullptr, x, y, width, height) {
  Field = true;
  Style = style;
  // One byte of the piece is kept for the terminator: a textLimit of 16 gives a Limit of 15. A
  // multi-line field gets 0 for both, which means no transfer and no limit. The initial text is
  // folded below but not cut to the limit.
  TransferSize = Style & ES_MULTILINE ? 0 : textLimit;
  Limit = TransferSize > 0 ? static_cast<int>(TransferSize) - 1 : 0;
  Text = text ? text : "";
  if (Style & ES_LOWERCASE) FoldAscii(Text);
}

QWidget* TEdit::CreateField(QWidget* parentWidget) {
  if (Style & ES_MULTILINE) return CreateMultiLine(parentWidget);
  auto* line = new FieldWidget(parentWidget, [this] { Notify(EN_SETFOCUS); });
  Line = line;
  if (Style & ES_PASSWORD) {
    line->setEchoMode(QLineEdit::Password);
    line->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  }
  line->setValidator(new TEditFieldRules(this, line));
  PlaceWidget(line);
  ShowFieldText();
  // Connected after the first text is shown, so filling a new widget does not count as an
  // operator's change.
  QObject::connect(line, &QLineEdit::textChanged, line,
                   [this](const QString& text) { OperatorChanged(text); });
  return line;
}

// Finds the inserted part by comparing the proposed text with FieldShown, filters that part alone
// and puts the text together again. With "abcd" before and "abXYd" proposed, the prefix is 2, the
// suffix 1 and the inserted part "XY". This relies on FieldShown being what the widget held before
// the edit.
void TEdit::FilterOperatorInput(QString& input, int& cursor) {
  // What the edit put in is what lies between the parts it left alone.
  const QString& before = FieldShown;
  int common = static_cast<int>(std::min(before.size(), input.size()));
  int prefix = 0;
  while (prefix < common && before[prefix] == input[prefix]) ++prefix;
  // The suffix may not reach into the prefix, or repeated characters would be counted twice: from
  // "aa" to "aaa" the prefix is 2, the suffix stays 0 and the inserted part is one "a".
  int suffix = 0;
  while (suffix < common - prefix &&
         before[before.size() - 1 - suffix] == input[input.size() - 1 - suffix])
    ++suffix;
  // Two different characters can share one half of their surrogate pair. Stepping back moves the
  // whole pair into the inserted part, so it is measured and cut as one character.
  if (prefix > 0 && input[prefix - 1].isHighSurrogate()) --prefix;
  if (suffix > 0 && input[input.size() - suffix].isLowSurrogate()) --suffix;
  QString inserted = input.mid(prefix, input.size() - prefix - suffix);
  // A pure deletion passes untouched, even when the text that remains is over the limit.
  if (inserted.isEmpty()) return;

  // Done before the limit is measured, so what is dropped after a line break uses no room and
  // causes no EN_MAXTEXT.
  for (int i = 0; i < inserted.size(); ++i) {
    if (IsLineBreak(inserted[i])) {
      inserted.truncate(i);
      break;
    }
  }
  if (Style & ES_LOWERCASE) {
    for (QChar& c : inserted)
      if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() - u'A' + u'a');
  }
  QString head = input.left(prefix), tail = input.right(suffix);
  if (Limit > 0) {
    // Room is negative when the text around the insertion is already over the limit, and then
    // nothing fits. With a Limit of 5, head "ab" and tail "c" the room is 2: of "éx" the "é" takes
    // both bytes and the "x" is dropped.
    int room = Limit - Utf8Size(head) - Utf8Size(tail);
    int fits = 0, used = 0;
    while (fits < inserted.size()) {
      // A surrogate pair is taken in one step, since half of it has no UTF-8 form of its own to
      // measure.
      int step = inserted[fits].isHighSurrogate() && fits + 1 < inserted.size() ? 2 : 1;
      int bytes = Utf8Size(inserted.mid(fits, step));
      if (used + bytes > room) break;
      used += bytes;
      fits += step;
    }
    if (fits < inserted.size()) {
      inserted.truncate(fits);
      // Told once the widget has taken the shortened text.
      QMetaObject::invokeMethod(
          Line, [this] { Notify(EN_MAXTEXT); }, Qt::QueuedConnection);
    }
  }
  input = head + inserted + tail;
  cursor = static_cast<int>(head.size() + inserted.size());
}

void TEdit::OperatorChanged(const QString& text) {
  if (Programmatic) return;
  // FieldShown and Text are brought up to date before the parent is told, so a handler that reads
  // the field gets the new text.
  FieldShown = text;
  Text = text.toUtf8().toStdString();
  Modified = true;
  Notify(EN_CHANGE);
}

void TEdit::SetFieldText(const char* text) {
  std::string next = text ? text : "";
  if (Style & ES_LOWERCASE) FoldAscii(next);
  // Compared after folding: in an ES_LOWERCASE field that holds "abc", setting "ABC" is no change.
  bool changed = next != Text;
  Text = next;
  Modified = false;
  SelStart = SelEnd = 0;
  ShowFieldText();
  if (changed && Line) Notify(EN_CHANGE);
}

void TEdit::ShowFieldText() {
  if (Lines) {
    ShowMultiLineText();
    return;
  }
  if (!Line) return;
  Programmatic = true;
  QString shown = QString::fromUtf8(Text.data(), static_cast<int>(Text.size()));
  // QLineEdit::setText drops the undo history and moves the cursor, so it is not called for a text
  // already shown.
  if (Line->text() != shown) Line->setText(shown);
  FieldShown = shown;
  int start = ScreenOffset(Text, SelStart), end = ScreenOffset(Text, SelEnd);
  if (start == end) Line->setCursorPosition(end);
  else Line->setSelection(start, end - start);
  Programmatic = false;
}

UINT TEdit::Transfer(void* buffer, TTransferDirection direction) {
  // Without a piece of its own the control leaves the buffer untouched and takes no room in it.
  if (!Field || TransferSize == 0) return 0;
  auto* piece = static_cast<char*>(buffer);
  if (direction == tdGetData) {
    // With a TransferSize of 4 and the text "abé" (four bytes) size starts at 3, which is inside
    // the "é", and steps back to 2, so the piece holds "ab" and its terminator.
    size_t size = std::min(Text.size(), static_cast<size_t>(TransferSize - 1));
    // Never half a UTF-8 character.
    while (size > 0 && size < Text.size() && (static_cast<unsigned char>(Text[size]) & 0xC0) == 0x80)
      --size;
    std::memcpy(piece, Text.data(), size);
    piece[size] = '\0';
  } else if (direction == tdSetData) {
    // At most TransferSize - 1 bytes are read, so a piece without a terminator does not run on
    // into the next one.
    SetText(std::string(piece, strnlen(piece, TransferSize - 1)).c_str());
  }
  // The size of the whole piece, however short the text is; a direction other than the two above
  // moves no data and just gets this size.
  return TransferSize;
}
