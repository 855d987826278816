// Edit controls, in two kinds.
//
// The log's read-only multi-line edit, with the text arithmetic of the Windows one: a line break
// is the two characters CR LF, lines are numbered from 0 and the text after the last break is a
// line of its own. The text is kept here and mirrored into a Qt widget.
//
// A dialog's single-line field, which the operator types into. Its text is bytes (UTF-8 on the
// screen): what the program set, or what the operator typed, read back from the widget.
// Typing and pasting keep to the field's rules: nothing from a line break on gets in (a paste
// is cut at its first one); ES_LOWERCASE folds ASCII letters only, so UTF-8 stays whole; the
// limit counts bytes, and what does not fit is cut at a character boundary (EN_MAXTEXT). The
// program's own SetText is not held to the limit, as on Windows. EN_CHANGE follows every
// change of the text, the operator's and the program's (a SetText of the same text is none);
// the modified flag is set by the operator's changes only and cleared by SetText and
// ClearModify. EN_SETFOCUS tells that the field got the focus.
//
// A field made with ES_MULTILINE holds lines, which the control keeps separated by CR LF as
// the Windows one does: Return starts a new line (it never presses the default button), Tab
// moves the focus on, and the modified flag follows the same rule (the program's SetText and
// Insert are no change). It takes neither a limit nor ES_LOWERCASE, and no transfer.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <string>

#include "platform/owl/dialog.h"

class QLineEdit;

// Notifications to the parent, as WM_COMMAND with the control id and the code.
#define EN_SETFOCUS 0x0100
#define EN_CHANGE 0x0300
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501
// Styles of a single-line field.
#define ES_MULTILINE 0x0004
#define ES_LOWERCASE 0x0010
#define ES_PASSWORD 0x0020
#define ES_AUTOHSCROLL 0x0080

class TEdit : public TControl {
 public:
  // The multi-line read-only edit.
  TEdit(TWindow* parent, int id);
  // A single-line field. textLimit is counted as the class library counts it: the size of the
  // field's piece of a transfer buffer, terminator included, so the operator can enter at most
  // textLimit - 1 bytes (0: no limit, and no room in a transfer buffer).
  TEdit(TWindow* parent, int id, const char* text, int x, int y, int width, int height,
        UINT textLimit, DWORD style = 0);
  ~TEdit() override;

  int GetTextLen() const { return static_cast<int>(Text.size()); }
  std::string GetText() const override { return Text; }
  int GetNumLines() const;
  // The line's length in bytes, without its line break; 0 when there is no such line.
  int GetLineLength(int line) const;
  // Copies the line (without its break) into text, at most size - 1 bytes cut at a character
  // boundary, and terminates it; false when there is no such line or no room.
  bool GetLine(char* text, int size, int line) const;
  // Character index of the start of the line, or -1 when there is no such line.
  int GetLineIndex(int line) const;
  // Replaces the whole text (a field notifies EN_CHANGE when it differs; see above).
  void SetText(const char* text) override;
  // Byte offsets; end -1 means the end of the text.
  void SetSelection(int start, int end);
  void GetSelection(int& start, int& end) const;
  // Replaces the selection with the text; the caret goes after it.
  void Insert(const char* text);
  void Clear();
  // The selected text to the clipboard.
  void Copy();
  // In bytes; 0 lifts the limit. What does not fit is refused with EN_MAXTEXT to the parent.
  void SetTextLimit(int limit);
  bool IsModified() const { return Modified; }
  void ClearModify() { Modified = false; }
  // A field's text, cut to its piece at a character boundary and terminated (tdGetData), or
  // set from the piece (tdSetData).
  UINT Transfer(void* buffer, TTransferDirection direction) override;
  // Scrolls the caret into view; lines: positive down, negative up.
  void ScrollCaret();
  void Scroll(int lines);
  int GetFirstVisibleLine() const;
  void SetFont(const std::string& face, int pixelHeight, int weight);
  // The system's fixed-pitch font (the stock ANSI_FIXED_FONT of Windows).
  void SetFixedFont();
  // A read-only edit shows the grey of static text; its parent may colour it in the window
  // colours like an ordinary edit field.
  void SetWindowColours(bool windowColours);
  // Shows the text on screen now instead of at the next pass of the loop.
  void FlushToScreen();

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;

 private:
  friend class TEditFieldRules;
  QWidget* CreateField(QWidget* parentWidget);
  QWidget* CreateMultiLine(QWidget* parentWidget);
  void ShowMultiLineText();
  void MultiLineSelection(int& start, int& end) const;
  // Applies the field's input rules to what the operator's edit of the widget would give.
  void FilterOperatorInput(QString& input, int& cursor);
  void OperatorChanged(const QString& text);
  void SetFieldText(const char* text);
  // Brings the widget to the field's text and selection.
  void ShowFieldText();
  void Mirror();
  bool Field = false;       // a single-line field, not the log's edit
  DWORD Style = 0;          // ES_ bits of a field
  UINT TransferSize = 0;    // the field's piece of a transfer buffer
  bool Modified = false;
  bool Programmatic = false;  // the program is setting the widget: not the operator's change
  QPointer<QLineEdit> Line;
  QPointer<QPlainTextEdit> Lines;  // the multi-line field's widget
  QString FieldShown;       // the field's text as the widget has it
  std::string Text;
  int SelStart = 0, SelEnd = 0;
  int Limit = 30000;
  int FirstVisible = 0;
  bool MirrorPending = false;
  std::string Shown;        // the text as the screen has it
  size_t HeadRemoved = 0;   // cut from the start of Shown since
  bool Rewrite = true;      // the screen must be rewritten whole
  QPointer<QPlainTextEdit> View;
};
