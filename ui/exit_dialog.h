// The exit question while clients are connected: stop now, cancel, or wait until the current
// users have logged out (a pending exit).
#pragma once

#include "platform/owl/dialog.h"
#include "resources/string_table.h"

class RFTPExit : public TDialog {
 public:
  RFTPExit(TWindow* parent, int users);
  void SetupWindow() override;
  void CmOk() override;
  void CmCancel() override;

  TControl* GetWaitBox() const { return WaitBox; }
  TControl* GetText() const { return Text; }

 private:
  void LogString(StringEntry<> entry);
  int Users;
  TControl* WaitBox;
  TControl* Text;
};
