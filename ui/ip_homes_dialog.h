// RFTPSetupIPHomesDialog: the list editor of the IP homes that the server setup opens. It edits a
// private copy of the caller's list and copies it back only on OK; the configuration file is
// written by the server setup's own OK.
#pragma once

#include "platform/owl/dialog.h"
#include "ui/ip_home.h"

class TEdit;
class TListBox;

class RFTPSetupIPHomesDialog : public TDialog {
 public:
  RFTPSetupIPHomesDialog(TWindow* parent, RIPHomeList* homes);

  void SetupWindow() override;
  void EvCommand(UINT id, HWND control, UINT notifyCode) override;
  // Adds the typed address under the number chosen for it; an invalid or present one beeps.
  void CmAdd();
  // Takes the selected home back into the edit, freeing its number for the next Add.
  void CmRemove();
  void CmOk() override;

  TEdit* GetAddressEdit() const { return Address; }
  TListBox* GetHomesList() const { return Homes; }

 private:
  RIPHomeList* ResultList;
  RIPHomeList EditList;
  int NextHomeNr = 1;
  TEdit* Address;
  TListBox* Homes;
};
