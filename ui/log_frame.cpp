#include "ui/log_frame.h"

#include "platform/owl/edit.h"

RLogFrame::RLogFrame(TWindow* parent) : TWindow(parent) {
#ifndef TARVIX20
  ClientEdge = true;
#endif
}

QWidget* RLogFrame::CreateWidget(QWidget* parentWidget) {
  QWidget* widget = TWindow::CreateWidget(parentWidget);
#ifndef TARVIX20
  // A sunken client edge, and the read-only text in the window colours like an ordinary edit
  // field; the 16-bit edition has neither.
  QPalette colours = widget->palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Base));
  colours.setColor(QPalette::WindowText, colours.color(QPalette::Text));
  widget->setPalette(colours);
  widget->setAutoFillBackground(true);
#endif
  return widget;
}

void RLogFrame::EvCommand(UINT id, HWND control, UINT notifyCode) {
  if (id == LOG_CONTROL_ID && (notifyCode == EN_ERRSPACE || notifyCode == EN_MAXTEXT)) {
    TWindow* target = NotifyTarget ? NotifyTarget : Parent;
    if (target) SendMessage(target->GetHandle(), WM_COMMAND, MAKELONG(id, notifyCode),
                            reinterpret_cast<LPARAM>(control));
  }
}

void RLogFrame::EvSize() {
  // The frame fits the log into the new size.
  if (Parent && !Parent->IsDestroyed()) SendMessage(Parent->GetHandle(), WM_SIZE, 0, 0);
}
