/*
 * Hosts a log that is created during window set-up, refitted on each resize and cut by half when
 * its edit control reports that it is full. The owner's handle is taken at construction, so the
 * closing notice needs no owner object.
 */
#include "ui/info_win.h"

#include "platform/owl/edit.h"
#include "messages/messages.h"

RInfoWin::RInfoWin(TWindow* owner, const char* title, const RLogFont* font, int left, int top,
                   int right, int bottom, int capacity)
    : TWindow(owner, title), OwnerWindow(owner ? owner->GetHandle() : nullptr), Font(font),
      Capacity(capacity), Place{left, top, right - left, bottom - top} {
  OwnedTopLevel = true;
}

RInfoWin::~RInfoWin() { delete Log; }

void RInfoWin::SetupWindow() {
  TWindow::SetupWindow();
  MoveWindow(Place[0], Place[1], Place[2], Place[3]);
  // The logger paints the read-only log in the window colours where the edition does.
  Log = new RLogger(this, IDC_LOG, Capacity, Font);
}

void RInfoWin::EvSize() {
  // Moving the window in SetupWindow can bring a size event before the log exists.
  if (Log) Log->Fit(false);
}

void RInfoWin::EvDestroy() { SendMessage(OwnerWindow, WM_InfoWinClosed, 0, 0); }

void RInfoWin::EvCommand(UINT id, HWND, UINT notifyCode) {
  if (id == IDC_LOG && (notifyCode == EN_ERRSPACE || notifyCode == EN_MAXTEXT) && Log)
    Log->DeleteFirstHalf();
}
