// A read-only multi-line edit control with the text arithmetic of the Windows one: a line break
// is the two characters CR LF, lines are numbered from 0 and the text after the last break is a
// line of its own. The text is kept here and mirrored into a Qt widget.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <string>

#include "platform/owl/window.h"

// Notifications to the parent, as WM_COMMAND with the control id and the code.
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501

class TEdit : public TWindow {
 public:
  TEdit(TWindow* parent, int id);
  ~TEdit() override;

  int GetId() const { return Id; }
  int GetTextLen() const { return static_cast<int>(Text.size()); }
  const std::string& GetText() const { return Text; }
  int GetNumLines() const;
  // Character index of the start of the line, or -1 when there is no such line.
  int GetLineIndex(int line) const;
  // end -1 means the end of the text.
  void SetSelection(int start, int end);
  void GetSelection(int& start, int& end) const;
  // Replaces the selection with the text; the caret goes after it.
  void Insert(const char* text);
  void Clear();
  // The selected text to the clipboard.
  void Copy();
  // 0 lifts the limit. A longer text is refused with EN_MAXTEXT to the parent.
  void SetTextLimit(int limit);
  // Scrolls the caret into view; lines: positive down, negative up.
  void ScrollCaret();
  void Scroll(int lines);
  int GetFirstVisibleLine() const;
  void SetFont(const std::string& face, int pixelHeight, int weight);
  // A read-only edit shows the grey of static text; its parent may colour it in the window
  // colours like an ordinary edit field.
  void SetWindowColours(bool windowColours);
  // Shows the text on screen now instead of at the next pass of the loop.
  void FlushToScreen();

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;

 private:
  void Mirror();
  int Id;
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
