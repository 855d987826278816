// RKillUserDialog (template KillUser): asks whether to disconnect a user, and whether to refuse
// the client's address and disable the account as well. The check boxes are filled from the
// transfer record and read back into it on OK.
#pragma once

#include "platform/owl/dialog.h"

struct RKillUserStr {
  char Question[50];        // text of control 101: "\"name\"?"
  NativeUInt RefuseIP;       // check box 102
  NativeUInt DisableAccount; // check box 103
};

class RKillUserDialog : public TDialog {
 public:
  enum { IDC_QUESTION = 101, IDC_REFUSEIP = 102, IDC_DISABLEACCOUNT = 103 };

  // canDisable 0 shows Disable account disabled, and it is never read back as ticked.
  RKillUserDialog(TWindow* parent, RKillUserStr& transfer, int canDisable);
  void CmOk() override;

 private:
  RKillUserStr& Transfer;
  int CanDisable;
};
