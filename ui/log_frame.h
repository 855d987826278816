// The frame's client window that holds the screen log. It passes the log control's
// EN_ERRSPACE and EN_MAXTEXT on to the frame.
#pragma once

#include "platform/owl/window.h"

// The control id of the screen log inside the log frame.
inline constexpr int LOG_CONTROL_ID = 101;

class RLogFrame : public TWindow {
 public:
  explicit RLogFrame(TWindow* parent = nullptr);
  void EvCommand(UINT id, HWND control, UINT notifyCode) override;
  void EvSize() override;
  // The frame to pass the log's notifications to (the parent when null).
  void SetNotifyTarget(TWindow* target) { NotifyTarget = target; }

 protected:
  QWidget* CreateWidget(QWidget* parentWidget) override;

 private:
  TWindow* NotifyTarget = nullptr;
};
