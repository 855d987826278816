/*
 * Wraps a Qt main window around a client window and passes Qt's close, move, resize and state
 * events on to the owning frame. CreateWidget makes an empty shell, ChildParentWidget offers its
 * body as the parent for the children's widgets, and SetupWindow then stacks those widgets in it.
 * Decorations therefore have to be inserted before SetupWindow runs. Events are passed on only
 * while Owner is set and not destroyed.
 */
#include "platform/owl/decorated_frame.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMenuBar>
#include <QVBoxLayout>

#include "platform/owl/widgets.h"

void FrameWidget::closeEvent(QCloseEvent* event) {
  // The close box takes the frame's close path; the frame destroys itself when it may go.
  event->ignore();
  if (Owner && !Owner->IsDestroyed()) Owner->CloseWindow();
}

void FrameWidget::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (Owner && !Owner->IsDestroyed()) {
    Owner->Moved();
    Owner->EvSize();
  }
}

void FrameWidget::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (Owner && !Owner->IsDestroyed()) Owner->Moved();
}

void FrameWidget::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && Owner && !Owner->IsDestroyed()) Owner->EvSize();
}

TDecoratedFrame::TDecoratedFrame(TWindow* parent, const char* title, TWindow* clientWindow,
                                 bool, HINSTANCE module)
    : TWindow(parent, title, module), ClientWindow(clientWindow) {
  AdoptChild(ClientWindow);
}

TDecoratedFrame::~TDecoratedFrame() {
  if (auto* frame = dynamic_cast<FrameWidget*>(Widget.data())) frame->Forget();
}

void TDecoratedFrame::Insert(TWindow& decoration, TLocation location) {
  Decorations.emplace_back(&decoration, location);
}

void TDecoratedFrame::AssignMenu(TMenu* menu) {
  // The menu held before is deleted here. A menu assigned before the widget exists is attached
  // later, by CreateWidget.
  Menu.reset(menu);
  if (Widget && Menu)
    Menu->Attach(static_cast<QMainWindow*>(Widget.data())->menuBar(), &MenuCommand, this);
}

// Without a widget the icon is dropped, not kept for later, so this has to follow creation.
void TDecoratedFrame::SetIcon(const QIcon& icon) {
  if (Widget) Widget->setWindowIcon(icon);
}

void TDecoratedFrame::MenuCommand(void* context, UINT id) {
  auto* self = static_cast<TDecoratedFrame*>(context);
  if (!self->IsDestroyed()) SendMessage(self->GetHandle(), WM_COMMAND, id, 0);
}

QWidget* TDecoratedFrame::CreateWidget(QWidget*) {
  auto* frame = new FrameWidget(this);
  auto* body = new QWidget(frame);
  // The column stays empty until SetupWindow, when the children have widgets to put in it.
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  frame->setCentralWidget(body);
  if (Menu) Menu->Attach(frame->menuBar(), &MenuCommand, this);
  return frame;
}

QWidget* TDecoratedFrame::ChildParentWidget() const {
  auto* frame = static_cast<QMainWindow*>(Widget.data());
  return frame ? frame->centralWidget() : nullptr;
}

void TDecoratedFrame::SetupWindow() {
  TWindow::SetupWindow();
  auto* frame = static_cast<QMainWindow*>(Widget.data());
  auto* layout = static_cast<QVBoxLayout*>(frame->centralWidget()->layout());
  // Two passes over the decorations put the client between them whatever the order of insertion.
  // Bottom A, Top B, Bottom C gives B, client, A, C; the client's stretch of 1 hands it the spare
  // height.
  for (auto& [decoration, location] : Decorations)
    if (location == Top && decoration->GetWidget()) layout->addWidget(decoration->GetWidget());
  if (ClientWindow && ClientWindow->GetWidget()) layout->addWidget(ClientWindow->GetWidget(), 1);
  for (auto& [decoration, location] : Decorations)
    if (location == Bottom && decoration->GetWidget()) layout->addWidget(decoration->GetWidget());
  Moved();
}

void TDecoratedFrame::Moved() {
  QWidget* frame = Widget.data();
  if (!frame || frame->isMinimized() || frame->isMaximized()) return;
  // Right and bottom are edges, not sizes: a frame of 640 by 480 at 100, 50 is kept as 100, 50,
  // 740, 530.
  NormalPlacement.left = frame->x();
  NormalPlacement.top = frame->y();
  NormalPlacement.right = frame->x() + frame->width();
  NormalPlacement.bottom = frame->y() + frame->height();
}

TRect TDecoratedFrame::GetNormalPlacement() const {
  QWidget* frame = Widget.data();
  if (!frame || frame->isMinimized() || frame->isMaximized()) return NormalPlacement;
  return TRect{frame->x(), frame->y(), frame->x() + frame->width(), frame->y() + frame->height()};
}

void TDecoratedFrame::MoveWindow(int x, int y, int width, int height, bool repaint) {
  // A frame not shown yet gets no move events: its placement is kept here.
  TWindow::MoveWindow(x, y, width, height, repaint);
  Moved();
}
