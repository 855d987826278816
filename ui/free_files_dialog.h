// RFTPSetupServerRatios: the list editor of the file patterns free of ratio accounting that the
// server setup opens. It edits a private copy of the caller's list and copies it back only on OK;
// the configuration file is written by the server setup's own OK.
#pragma once

#include <string>

#include "foundation/simple_list.h"
#include "platform/owl/dialog.h"

class TEdit;
class TListBox;

class RFTPSetupServerRatios : public TDialog {
 public:
  RFTPSetupServerRatios(TWindow* parent, RSimpleList<std::string>* freeFiles);

  void SetupWindow() override;
  void EvCommand(UINT id, HWND control, UINT notifyCode) override;
  // Adds the typed pattern (letter case counts; an empty one too); a present one beeps.
  void CmAdd();
  // Takes the selected pattern back into the edit.
  void CmRemove();
  void CmOk() override;

  TEdit* GetPatternEdit() const { return Pattern; }
  TListBox* GetFreeList() const { return FreeList; }

 private:
  RSimpleList<std::string>* ResultList;
  RSimpleList<std::string> EditList;
  TEdit* Pattern;
  TListBox* FreeList;
};
