// RInfoWin: the commands window, "FTP Commands/Replies", a window of its own owned by the
// user-tracking window (above it, going with it) that shows the tracked session's commands and
// replies in a scrolling log. Its close box destroys it; its WM_DESTROY tells the owner with
// WM_InfoWinClosed.
#pragma once

#include "platform/owl/window.h"
#include "ui/logger.h"

class RInfoWin : public TWindow {
 public:
  // Log view control id.
  enum { IDC_LOG = 102 };

  // At left, top, sized right - left by bottom - top (screen pixels), with a log of capacity
  // characters in that font (the owner's, which outlives the window).
  RInfoWin(TWindow* owner, const char* title, const RLogFont* font, int left, int top, int right,
           int bottom, int capacity);
  ~RInfoWin() override;

  void SetupWindow() override;
  void EvSize() override;
  void EvDestroy() override;
  void EvCommand(UINT id, HWND control, UINT notifyCode) override;

  RLogger* GetLog() const { return Log; }

 private:
  HWND OwnerWindow;
  RLogger* Log = nullptr;
  const RLogFont* Font;
  int Capacity;
  int Place[4];
};
