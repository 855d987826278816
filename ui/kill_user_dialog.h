// RKillUserDialog (template KillUser): asks whether to disconnect a user, and whether to refuse
// the client's address and disable the account as well. On OK the check boxes are copied back
// into the transfer record.
#pragma once

#include "platform/owl/dialog.h"

struct RKillUserStr {
  char Question[50];       // text of control 101: "\"name\"?"
  NativeInt RefuseIP;       // check box 102
  NativeInt DisableAccount; // check box 103
};

class RKillUserDialog : public TDialog {
 public:
  enum { IDC_QUESTION = 101, IDC_REFUSEIP = 102, IDC_DISABLEACCOUNT = 103 };

  // canDisable 0 makes the Disable account box start disabled (the session has no account).
  RKillUserDialog(TWindow* parent, RKillUserStr& transfer, int canDisable);
  void SetupWindow() override;
  void CmOk() override;

 private:
  RKillUserStr& Transfer;
};
