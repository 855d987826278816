// What the server manager needs of the main frame that owns it: the window its messages go to
// and the caption that shows the number of open sessions. The frame implements it; a test can
// stand in a small fake frame of its own.
#pragma once

#include "platform/windows.h"

class RFrameOwner {
 public:
  // The frame's window handle: every message of the manager and its sessions goes there.
  virtual HWND GetFrameHandle() = 0;
  // Sets the caption "Tarvix [%d]" with the number of open sessions.
  virtual void UpdateCaption(int sessions) = 0;

 protected:
  ~RFrameOwner() = default;
};
