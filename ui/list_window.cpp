/*
 * Shows scrollable lines of tabbed text with one selected line, moved by keys and clicks. A Qt
 * widget forwards its events to RListWindow, which holds the state and paints through the widget.
 * Lines count from 1, and Selected 0 means none; the scroll bar counts whole lines. The arrays
 * given to SetLines are not copied, so they must live until replaced. Changes are reported through
 * SelectionChanged, whose base version clears Activated, so an override reads that flag first and
 * then calls the base.
 */
#include "ui/list_window.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <cstring>

namespace {

// The window frame's metrics (SM_CXFRAME, SM_CYFRAME, SM_CYSIZE) the window is sized with.
constexpr int FrameWidth = 4;
constexpr int FrameHeight = 4;
constexpr int CaptionButtonHeight = 18;
constexpr int ListFontPoints = 9;

QFont QtFont(const RLogFont& font) {
  QFont qt(QString::fromLatin1(font.Face));
  // Qt accepts only pixel sizes above 0.
  qt.setPixelSize(std::max(1, font.PixelHeight));
  qt.setWeight(font.Weight >= 700 ? QFont::Bold : font.Weight >= 500 ? QFont::Medium
                                                                     : QFont::Normal);
  return qt;
}

UINT VirtualKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    // 0 marks a key the list has no use for; keyPressEvent then leaves it to the parent widget.
    default: return 0;
  }
}

// The list's Qt side: it paints the lines its update area touches and hands keys and clicks
// back to the list.
class ListWindowWidget : public QAbstractScrollArea {
 public:
  ListWindowWidget(RListWindow* owner, QWidget* parent) : QAbstractScrollArea(parent), Owner(owner) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
  }
  // Called when the list dies before its widget; the event handlers test Owner, so late events do
  // nothing.
  void Forget() { Owner = nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (!Owner) return;
    QPainter painter(viewport());
    Owner->PaintLines(painter, event->rect());
  }
  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    if (Owner && !Owner->IsDestroyed()) Owner->EvSize();
  }
  // The bar's value is in lines, not pixels, so the deltas are of no use and the whole viewport is
  // repainted.
  void scrollContentsBy(int, int) override { viewport()->update(); }
  void keyPressEvent(QKeyEvent* event) override {
    UINT key = VirtualKey(event->key());
    // Inside a dialog the list asks only for the arrow keys: Enter, Escape and Tab stay the
    // dialog's (default button, cancel, next control).
    bool dialogsKey = key == VK_RETURN && !isWindow();
    if (!Owner || key == 0 || dialogsKey) {
      event->ignore();
      return;
    }
    Owner->ProcessKey(key);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !Owner) return;
    setFocus(Qt::MouseFocusReason);
    QPoint at = event->position().toPoint();
    Owner->EvLButtonDown(at.x(), at.y());
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !Owner) return;
    QPoint at = event->position().toPoint();
    Owner->EvLButtonDblClk(at.x(), at.y());
  }

 private:
  RListWindow* Owner;
};

// The cast holds because CreateWidget makes this type of widget. Null stays null, which callers
// test for before the window exists.
ListWindowWidget* ListWidget(QWidget* widget) { return static_cast<ListWindowWidget*>(widget); }

// TabbedTextOut: each tab moves the pen to the next stop past it (stops counted from origin).
void DrawTabbed(QPainter& painter, int origin, int baseline, const char* text,
                const std::vector<int>& stops) {
  const QFontMetrics metrics(painter.font());
  int x = origin;
  const char* segment = text;
  while (true) {
    const char* tab = std::strchr(segment, '\t');
    size_t length = tab ? size_t(tab - segment) : std::strlen(segment);
    QString part = QString::fromUtf8(segment, qsizetype(length));
    painter.drawText(x, baseline, part);
    x += metrics.horizontalAdvance(part);
    if (!tab) return;
    // With origin 5, stops 40 and 80, and text ending at 55, the first stop lies at 45 and is
    // passed, so the pen goes to 85. Past the last stop a tab is one space wide.
    auto next = std::find_if(stops.begin(), stops.end(), [&](int stop) { return origin + stop > x; });
    x = next != stops.end() ? origin + *next : x + metrics.horizontalAdvance(QLatin1Char(' '));
    segment = tab + 1;
  }
}

}  // namespace

RListWindow::RListWindow(TWindow* parent, const char* title, int columns, int rows)
    : TWindow(parent, title), Columns(columns), Rows(rows) {
  QScreen* screen = QApplication::primaryScreen();
  // Must be set before MakeFont, which multiplies by it: at 96 dots per inch, 9 points become 12
  // pixels.
  PixelsPerPoint = (screen ? screen->logicalDotsPerInchY() : 96.0) / 72.0;
  const QFontMetrics metrics(QtFont(MakeFont()));
  // At least 1, because line positions and page sizes are found by dividing by it.
  LineHeight = std::max(1, metrics.height());
  CharWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('1')));
}

RListWindow::~RListWindow() {
  // The widget can outlive this object and must not call back into it.
  if (auto* widget = ListWidget(GetWidget())) widget->Forget();
}

RLogFont RListWindow::MakeFont() const {
  return RLogFont{"Arial", int(ListFontPoints * PixelsPerPoint), 400};
}

QWidget* RListWindow::CreateWidget(QWidget* parentWidget) {
  auto* widget = new ListWindowWidget(this, parentWidget);
  // Without a parent widget the list is a window of its own, kept above others.
  if (!parentWidget) widget->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
  widget->resize(2 * FrameWidth + Columns * CharWidth + 1,
                 2 * FrameHeight + Rows * LineHeight + CaptionButtonHeight + 1);
  return widget;
}

void RListWindow::SetupWindow() {
  TWindow::SetupWindow();
  if (QWidget* widget = GetWidget()) {
    widget->show();
    widget->raise();
  }
  UpdateScrollRange();
}

// Replaces the whole content and drops the selection. A null selectable means that every line can
// be selected; otherwise it holds one flag per line. A count of 0 or less, or null lines, empties
// the list.
void RListWindow::SetLines(NativeInt count, char* const* lines, const NativeInt* selectable) {
  if (count <= 0 || !lines) {
    count = 0;
    lines = nullptr;
    selectable = nullptr;
  }
  LineCount = count;
  Lines = lines;
  Selectable = selectable;
  NothingSelectable = 0;
  if (Selectable) {
    // When no flag is set, the keys scroll instead of moving a selection.
    NothingSelectable = 1;
    for (NativeInt i = 0; i < count; ++i)
      if (Selectable[i]) NothingSelectable = 0;
  }
  Selected = 0;
  if (auto* widget = ListWidget(GetWidget())) widget->viewport()->update();
  // The override runs with the new lines in place and Selected already 0.
  SelectionChanged(0);
  UpdateScrollRange();
}

void RListWindow::SetTabStops(NativeInt count, const int* stops) {
  // Unlike the lines, the stops are copied; a negative count clears them.
  TabStops.assign(stops, stops + std::max<NativeInt>(count, 0));
}

const RLogFont* RListWindow::SetFont(const RLogFont* font) {
  const RLogFont* previous = Font;
  // Only the pointer is kept, so the font must live as long as it is set. Null brings back the
  // default font.
  Font = font;
  return previous;
}

void RListWindow::SetAlwaysShowSelection(int on) { AlwaysShowSelection = on; }

void RListWindow::SetFocusShown(int on) {
  // The selection is then painted with or without focus, so there is nothing to switch.
  if (AlwaysShowSelection) return;
  int wanted = on ? 1 : 0;
  if (FocusShown == wanted) return;
  FocusShown = wanted;
  RedrawLine(Selected);
}

// Clearing the flag here makes an Enter or double click count for one report only.
void RListWindow::SelectionChanged(NativeInt) { Activated = 0; }

int RListWindow::ClientHeight() const {
  auto* widget = ListWidget(GetWidget());
  return widget ? widget->viewport()->height() : 0;
}

// A line cut off at the bottom does not count: 100 pixels at 15 per line give 6.
int RListWindow::VisibleLines() const { return ClientHeight() / LineHeight; }

int RListWindow::GetScrollPos() const {
  auto* widget = ListWidget(GetWidget());
  return widget ? widget->verticalScrollBar()->value() : 0;
}

bool RListWindow::IsScrollBarShown() const {
  auto* widget = ListWidget(GetWidget());
  return widget && ScrollRange > 0 && widget->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

int RListWindow::TakePaintedLineCount() {
  // Reading resets the count, so each call tells what was painted since the one before.
  int painted = PaintedLines;
  PaintedLines = 0;
  return painted;
}

void RListWindow::UpdateScrollRange() {
  auto* widget = ListWidget(GetWidget());
  if (!widget || IsDestroyed()) return;
  // The highest position is the number of lines that do not fit: 20 lines with 6 visible give 14.
  // At 0 the bar hides itself.
  ScrollRange = std::max(0, int(LineCount) - VisibleLines());
  QScrollBar* bar = widget->verticalScrollBar();
  bar->setRange(0, ScrollRange);
  bar->setPageStep(std::max(1, VisibleLines()));
  bar->setSingleStep(1);
}

void RListWindow::EvSize() {
  // A minimized window's height would give a useless range.
  if (!IsIconic()) UpdateScrollRange();
}

void RListWindow::ScrollTo(int position) {
  auto* widget = ListWidget(GetWidget());
  if (!widget) return;
  // Callers may pass positions beyond either end, as the clamp brings them into range.
  widget->verticalScrollBar()->setValue(std::clamp(position, 0, ScrollRange));
}

// Position p puts line p + 1 at the top, hence the 1 taken off.
void RListWindow::ScrollSelectedToTop() { ScrollTo(Selected - 1); }
void RListWindow::ScrollSelectedToBottom() { ScrollTo(Selected - VisibleLines()); }

bool RListWindow::IsLinePartlyVisible(NativeInt line) const {
  const int offset = GetScrollPos() * LineHeight, height = ClientHeight();
  const int top = (line - 1) * LineHeight, bottom = top + LineHeight - 1;
  auto inside = [&](int y) { return y >= offset && y < offset + height; };
  return inside(top) || inside(bottom);
}

bool RListWindow::IsLineWhollyVisible(NativeInt line) const {
  const int offset = GetScrollPos() * LineHeight, height = ClientHeight();
  const int top = (line - 1) * LineHeight, bottom = top + LineHeight - 1;
  auto inside = [&](int y) { return y >= offset && y < offset + height; };
  return inside(top) && inside(bottom);
}

void RListWindow::RedrawLine(NativeInt line) {
  auto* widget = ListWidget(GetWidget());
  if (!widget || line < 1 || line > LineCount) return;
  const int top = (line - 1 - GetScrollPos()) * LineHeight;
  widget->viewport()->update(QRect(0, top, widget->viewport()->width(), LineHeight));
}

void RListWindow::PaintLines(QPainter& painter, const QRect& area) {
  if (LineCount == 0 || !Lines) return;
  painter.setFont(QtFont(Font ? *Font : MakeFont()));
  const QPalette palette = GetWidget()->palette();
  const int offset = GetScrollPos() * LineHeight;
  const int width = GetWidget() ? ListWidget(GetWidget())->viewport()->width() : 0;
  const int ascent = QFontMetrics(painter.font()).ascent();
  const int x = LineHeight / 3;
  // Only the lines the update area touches.
  const int first = std::max(1, (area.top() + offset) / LineHeight + 1);
  const int last = std::min(int(LineCount), (area.bottom() + offset) / LineHeight + 1);
  for (int line = first; line <= last; ++line) {
    const int y = (line - 1) * LineHeight - offset;
    // Without focus the selected line is painted like the others, unless AlwaysShowSelection is
    // set.
    const bool selected = line == Selected && (FocusShown || AlwaysShowSelection);
    if (selected) {
      // The band leaves a pixel free above and below, so it does not touch the neighbouring lines.
      QRect band(2, y + 1, std::max(0, width - 4), std::max(0, LineHeight - 2));
      painter.fillRect(band, palette.color(QPalette::Highlight));
      painter.setPen(palette.color(QPalette::HighlightedText));
      DrawTabbed(painter, x, y + ascent, Lines[line - 1], TabStops);
      painter.setPen(QPen(palette.color(QPalette::HighlightedText), 1, Qt::DotLine));
      painter.drawRect(band.adjusted(0, 0, -1, -1));
    } else {
      painter.setPen(palette.color(QPalette::WindowText));
      DrawTabbed(painter, x, y + ascent, Lines[line - 1], TabStops);
    }
    ++PaintedLines;
  }
  UpdateScrollRange();
}

bool RListWindow::IsSelectable(NativeInt line) const {
  return line >= 1 && line <= LineCount && (!Selectable || Selectable[line - 1]);
}

void RListWindow::ReportMove(NativeInt previous) {
  // Scrolling has to come before this call, since RedrawLine works out the row from the current
  // scroll position.
  RedrawLine(previous);
  RedrawLine(Selected);
  SelectionChanged(Selected);
}

void RListWindow::RequestScroll(int request) {
  // A page is at least one line, so paging still moves in a very low window.
  const int position = GetScrollPos(), page = std::max(1, VisibleLines());
  switch (request) {
    case SB_PAGEUP: ScrollTo(position - page); break;
    case SB_PAGEDOWN: ScrollTo(position + page); break;
    case SB_TOP: ScrollTo(0); break;
    case SB_BOTTOM: ScrollTo(ScrollRange); break;
    case SB_LINEUP: ScrollTo(position - 1); break;
    case SB_LINEDOWN: ScrollTo(position + 1); break;
    default: break;
  }
}

void RListWindow::ProcessKey(UINT key) {
  if (LineCount == 0) return;
  // Enter has no effect here, as there is no line to activate.
  if (NothingSelectable) {
    switch (key) {
      case VK_PRIOR: RequestScroll(SB_PAGEUP); break;
      case VK_NEXT: RequestScroll(SB_PAGEDOWN); break;
      case VK_END: RequestScroll(SB_BOTTOM); break;
      case VK_HOME: RequestScroll(SB_TOP); break;
      case VK_UP: RequestScroll(SB_LINEUP); break;
      case VK_DOWN: RequestScroll(SB_LINEDOWN); break;
      default: break;
    }
    return;
  }
  MoveSelectionByKey(key);
}

void RListWindow::MoveSelectionByKey(UINT key) {
  const NativeInt previous = Selected;
  const int visible = VisibleLines();
  // Searches towards the end of the list, its counterpart below towards the start. Both return 0
  // when no selectable line is found.
  auto firstAtOrBelow = [&](int from) {
    for (int line = std::max(from, 1); line <= LineCount; ++line)
      if (IsSelectable(NativeInt(line))) return line;
    return 0;
  };
  auto lastAtOrAbove = [&](int from) {
    for (int line = std::min(from, int(LineCount)); line >= 1; --line)
      if (IsSelectable(NativeInt(line))) return line;
    return 0;
  };
  switch (key) {
    case VK_RETURN:
      // Enter without a selection is still reported, but not as an activation.
      if (Selected >= 1 && Selected <= LineCount) Activated = 1;
      SelectionChanged(Selected);
      return;
    case VK_PRIOR: {
      int target = Selected - (visible - 1);
      const bool clamped = target <= 1;
      target = std::clamp(target, 1, int(LineCount));
      int line = lastAtOrAbove(target);
      // With nothing selectable at or above the target, the nearest line below it is taken.
      if (!line) line = firstAtOrBelow(target + 1);
      Selected = NativeInt(line);
      // Going to position 0 rather than to the selection also shows unselectable lines above the
      // first selectable one.
      if (clamped) ScrollTo(0);
      else ScrollSelectedToTop();
      ReportMove(previous);
      return;
    }
    case VK_NEXT: {
      int target = Selected + (visible - 1);
      const bool clamped = target >= LineCount;
      target = std::clamp(target, 1, int(LineCount));
      int line = firstAtOrBelow(target);
      if (!line) line = lastAtOrAbove(target - 1);
      Selected = NativeInt(line);
      if (clamped) ScrollTo(ScrollRange);
      else ScrollSelectedToBottom();
      ReportMove(previous);
      return;
    }
    case VK_HOME:
      Selected = NativeInt(firstAtOrBelow(1));
      // The list's very top is shown, even if the first selectable line is further down.
      ScrollTo(0);
      ReportMove(previous);
      return;
    case VK_END:
      Selected = NativeInt(lastAtOrAbove(LineCount));
      ScrollTo(ScrollRange);
      ReportMove(previous);
      return;
    case VK_UP: {
      int line;
      if (!Selectable) {
        line = Selected == 0 ? 0 : std::max(1, Selected - 1);
      } else {
        line = lastAtOrAbove(Selected - 1);
        if (!line) {
          // No selectable line is left above, so the rest is scrolled into view; the selection
          // stays and nothing is reported.
          ScrollTo(0);
          return;
        }
      }
      // Must be asked before scrolling. If the old selection was out of view, the new one goes to
      // the top.
      const bool wasVisible = IsLinePartlyVisible(previous);
      Selected = NativeInt(line);
      if (Selected && (!wasVisible || !IsLineWhollyVisible(Selected))) ScrollSelectedToTop();
      ReportMove(previous);
      return;
    }
    case VK_DOWN: {
      int line;
      if (!Selectable) {
        line = std::min(Selected + 1, int(LineCount));
      } else {
        line = firstAtOrBelow(Selected + 1);
        if (!line) {
          ScrollTo(ScrollRange);
          return;
        }
      }
      const bool wasVisible = IsLinePartlyVisible(previous);
      Selected = NativeInt(line);
      // If the old line was in view, the list scrolls just far enough to show the new one at the
      // bottom.
      if (!wasVisible) ScrollSelectedToTop();
      else if (!IsLineWhollyVisible(Selected)) ScrollSelectedToBottom();
      ReportMove(previous);
      return;
    }
    default:
      return;
  }
}

void RListWindow::EvLButtonDown(int, int y) {
  const int line = (y + GetScrollPos() * LineHeight) / LineHeight + 1;
  Clicked = 0;
  if (!NothingSelectable && IsSelectable(NativeInt(line))) {
    const NativeInt previous = Selected;
    Selected = NativeInt(line);
    RedrawLine(previous);
    RedrawLine(Selected);
    // Tells the double click that follows whether this press hit a selectable line.
    Clicked = 1;
  }
  // Reported even when the click missed or hit the line already selected.
  SelectionChanged(Selected);
}

void RListWindow::EvLButtonDblClk(int, int) {
  // Qt delivers the first press before the double click, so the line is already selected and the
  // position is not needed.
  if (!Clicked) return;
  Activated = 1;
  SelectionChanged(Selected);
}
