/*
 * Ties each window object to a Qt widget and a message handle and takes them through creation,
 * closing and destruction. Create makes the widget, then the handle, then runs SetupWindow, which
 * creates the waiting children. A close request from ChildWidget or WM_CLOSE goes to CloseWindow,
 * which asks CanClose and then calls Destroy. Destroy ends the window but leaves the object, whose
 * Destroyed flag makes later messages and widget events drop; the destructor frees the object and
 * its children.
 */
#include "platform/owl/window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <algorithm>

#include "platform/owl/application.h"
#include "platform/owl/widgets.h"

void ChildWidget::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // A destroyed top-level widget lives on until its deferred deletion runs, so events can still
  // arrive after the window object counts as gone.
  if (Owner && !Owner->IsDestroyed()) Owner->EvSize();
}

void ChildWidget::closeEvent(QCloseEvent* event) {
  // The window object decides; a closed owned window is destroyed, not kept hidden.
  event->ignore();
  if (Owner && !Owner->IsDestroyed()) Owner->CloseWindow();
}

TWindow::TWindow(TWindow* parent, const char* title, HINSTANCE module)
    : Parent(parent), Title(title ? title : ""),
      Module(module ? module : (parent ? parent->GetModule() : nullptr)) {
  // Joining the list also hands over ownership: the parent's destructor deletes every child still
  // in it.
  if (Parent) Parent->Children.push_back(this);
}

TWindow::~TWindow() {
  if (HWindow) DestroyWindow(HWindow);
  HWindow = nullptr;
  Destroyed = true;
  while (!Children.empty()) delete Children.back();
  // Widget is a QPointer, so it reads null when Qt has already deleted the widget along with its
  // parent widget, and this delete then does nothing.
  delete Widget.data();
  if (Parent) {
    auto& siblings = Parent->Children;
    // This removal is also what ends the loop in the parent's destructor, which deletes the last
    // child until its list is empty.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
}

bool TWindow::Create() {
  // A second call reports success without making another handle or running SetupWindow again.
  if (Widget) return true;
  QWidget* parentWidget = Parent ? Parent->ChildParentWidget() : nullptr;
  Widget = CreateWidget(parentWidget);
  if (!Title.empty()) Widget->setWindowTitle(QString::fromUtf8(Title.c_str()));
  if (!Enabled) Widget->setEnabled(false);
  HWindow = CreateProcWindow(&TWindow::HandleProc, reinterpret_cast<LONG_PTR>(this));
  SetupWindow();
  return HWindow != nullptr;
}

// Only the object tree changes: a widget the child already has stays under its present Qt parent.
void TWindow::AdoptChild(TWindow* child) {
  if (!child || child->Parent == this) return;
  if (child->Parent) {
    auto& siblings = child->Parent->Children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
  }
  child->Parent = this;
  if (!child->Module) child->Module = Module;
  Children.push_back(child);
}

QWidget* TWindow::CreateWidget(QWidget* parentWidget) {
  auto* widget = new ChildWidget(this, parentWidget);
  if (OwnedTopLevel) widget->setWindowFlags(Qt::Window);
  if (ClientEdge) widget->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  return widget;
}

void TWindow::SetupWindow() {
  // Children made before this window existed get their windows now.
  std::vector<TWindow*> pending = Children;
  // The loop walks a copy because a child's Create may add windows to Children, which would
  // invalidate iterators over it.
  for (TWindow* child : pending)
    if (!child->GetWidget() && !child->IsDestroyed()) child->Create();
}

bool TWindow::CanClose() {
  // Children without a widget or already destroyed have no say, and the first refusal ends the
  // round, so later children are not asked.
  for (TWindow* child : Children)
    if (child->GetWidget() && !child->IsDestroyed() && !child->CanClose()) return false;
  return true;
}

bool TWindow::CloseWindow(int) {
  if (Destroyed || Closing) return false;
  // While CanClose runs, for instance with a question box open, another close request finds this
  // flag and returns false instead of asking again.
  Closing = true;
  bool may = CanClose();
  Closing = false;
  if (may) Destroy();
  return may;
}

void TWindow::Destroy() {
  if (Destroyed) return;
  EvDestroy();
  // Set before the children and the handle go, so messages and size events raised by the teardown
  // are ignored.
  Destroyed = true;
  std::vector<TWindow*> children = Children;
  for (TWindow* child : children) child->Destroy();
  if (HWindow) DestroyWindow(HWindow);
  // Only a top-level widget is disposed of here; a child's is left to its Qt parent or the
  // destructor. The deletion is deferred because this may be running inside the widget's own
  // closeEvent.
  if (Widget && Widget->isWindow()) {
    Widget->hide();
    Widget->deleteLater();
  }
  TApplication* app = TApplication::Current();
  if (app && app->GetMainWindow() == this) QCoreApplication::quit();
}

LRESULT TWindow::HandleProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TWindow*>(GetWindowLongPtr(window, GWLP_USERDATA));
  if (!self || self->Destroyed) return 0;
  return self->WindowProc(message, wParam, lParam);
}

LRESULT TWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      CloseWindow();
      return 0;
    case WM_COMMAND:
      // The low word of wParam is the command id and the high word the notification code:
      // 0x00020065 gives id 0x65 and code 2.
      EvCommand(LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    case WM_SIZE:
      EvSize();
      return 0;
    default:
      return 0;
  }
}

void TWindow::EvCommand(UINT, HWND, UINT) {}
void TWindow::EvSize() {}
void TWindow::EvDestroy() {}

void TWindow::SetCaption(const char* caption) {
  Title = caption ? caption : "";
  if (Widget) Widget->setWindowTitle(QString::fromUtf8(Title.c_str()));
}

std::string TWindow::GetCaption() const {
  if (Widget) return Widget->windowTitle().toStdString();
  return Title;
}

void TWindow::MoveWindow(int x, int y, int width, int height, bool) {
  if (!Widget) return;
  Widget->move(x, y);
  Widget->resize(std::max(width, 0), std::max(height, 0));
}

void TWindow::SetWindowPos(int x, int y) {
  if (Widget) Widget->move(x, y);
}

TRect TWindow::GetWindowRect() const {
  TRect rect;
  if (!Widget) return rect;
  QRect outer = Widget->frameGeometry();
  // For a child, frameGeometry is relative to the parent widget, so its corner is replaced by the
  // global one and its size kept.
  if (!Widget->isWindow()) outer.moveTopLeft(Widget->mapToGlobal(QPoint(0, 0)));
  rect.left = outer.x();
  rect.top = outer.y();
  // Right and bottom lie one past the last pixel: left 10 and width 100 give 110, where
  // QRect::right() would give 109.
  rect.right = rect.left + outer.width();
  rect.bottom = rect.top + outer.height();
  return rect;
}

TRect TWindow::GetClientRect() const {
  TRect rect;
  if (!Widget) return rect;
  rect.right = Widget->width();
  rect.bottom = Widget->height();
  return rect;
}

void TWindow::Show(int command) {
  if (!Widget) return;
  switch (command) {
    case SW_HIDE: Widget->hide(); break;
    case SW_SHOWMINIMIZED: Widget->showMinimized(); break;
    case SW_SHOWMAXIMIZED: Widget->showMaximized(); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL: Widget->showNormal(); break;
    default: Widget->show(); break;
  }
}

bool TWindow::IsIconic() const { return Widget && Widget->isMinimized(); }
bool TWindow::IsZoomed() const { return Widget && Widget->isMaximized(); }
bool TWindow::IsWindowVisible() const { return Widget && Widget->isVisible(); }

void TWindow::EnableWindow(bool enable) {
  Enabled = enable;
  if (Widget) Widget->setEnabled(enable);
}

bool TWindow::IsWindowEnabled() const { return Enabled; }

void TWindow::SetFocus() {
  if (!Widget) return;
  Widget->activateWindow();
  Widget->setFocus(Qt::OtherFocusReason);
}

