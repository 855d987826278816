// RListWindow: the program's own owner-painted list. It draws text lines with tab stops, keeps
// one selected line (optionally only among selectable lines), handles the keys, the mouse and
// vertical scrolling in whole lines, and reports every possible change of the selection through
// SelectionChanged.
//
// Lines are numbered from 1; 0 means no line. The line texts and the selectable flags stay the
// caller's and must live as long as they are installed. A change repaints only the lines it
// touches, and never at once: the paint follows at the next pass of the loop.
#pragma once

#include <vector>

#include "platform/owl/window.h"
#include "ui/logger.h"

class QPainter;
class QRect;

class RListWindow : public TWindow {
 public:
  // A window of that title sized for columns characters across and rows lines down, with a
  // vertical scroll bar, above other windows.
  RListWindow(TWindow* parent, const char* title, int columns, int rows);
  ~RListWindow() override;

  // count lines; selectable may be null (every line may be selected). Clears the selection.
  void SetLines(NativeInt count, char* const* lines, const NativeInt* selectable);
  // Pixel positions from a line's text origin; a copy is kept.
  void SetTabStops(NativeInt count, const int* stops);
  // The font to paint with (not owned; null: the list's own 9-point Arial); returns the previous.
  const RLogFont* SetFont(const RLogFont* font);
  void SetAlwaysShowSelection(int on);
  void SetFocusShown(int on);
  // A key press by its virtual-key code (VK_).
  void ProcessKey(UINT key);
  // A left-button press and a double click at a client point.
  void EvLButtonDown(int x, int y);
  void EvLButtonDblClk(int x, int y);

  NativeInt Selected = 0;  // read directly by the owner

  NativeInt GetLineCount() const { return LineCount; }
  int GetLineHeight() const { return LineHeight; }
  int GetCharWidth() const { return CharWidth; }
  // The first visible line's index (0-based), the scroll range, and whether the bar shows.
  int GetScrollPos() const;
  int GetScrollRange() const { return ScrollRange; }
  bool IsScrollBarShown() const;
  // Lines painted since the counter was last reset (for tests of partial repaints).
  int TakePaintedLineCount();

  // Called by the widget.
  void PaintLines(QPainter& painter, const QRect& area);
  void EvSize() override;
  void SetupWindow() override;

 protected:
  // Called after every operation that may have changed the selection; the base clears
  // Activated.
  virtual void SelectionChanged(NativeInt line);
  // The list's own font: Arial, 9 points.
  virtual RLogFont MakeFont() const;
  QWidget* CreateWidget(QWidget* parentWidget) override;

  // Repaints one line's band, when it is installed.
  void RedrawLine(NativeInt line);
  void ScrollTo(int position);
  // Scrolls so the selected line is the first (top) or the last whole (bottom) visible line.
  void ScrollSelectedToTop();
  void ScrollSelectedToBottom();
  bool IsLinePartlyVisible(NativeInt line) const;
  bool IsLineWhollyVisible(NativeInt line) const;
  int ClientHeight() const;
  void UpdateScrollRange();

  const RLogFont* Font = nullptr;
  std::vector<int> TabStops;
  int LineHeight = 1;
  int CharWidth = 1;
  double PixelsPerPoint = 1.0;
  NativeInt LineCount = 0;
  char* const* Lines = nullptr;
  const NativeInt* Selectable = nullptr;
  int NothingSelectable = 0;
  int Clicked = 0;
  int FocusShown = 1;
  int AlwaysShowSelection = 0;
  int Activated = 0;

 private:
  bool IsSelectable(NativeInt line) const;
  // The key handling of the selecting mode; false for the cases that skip the default handling.
  void MoveSelectionByKey(UINT key);
  void ReportMove(NativeInt previous);
  void RequestScroll(int request);
  int VisibleLines() const;
  int ScrollRange = 0;
  int PaintedLines = 0;
  int Columns, Rows;
};
