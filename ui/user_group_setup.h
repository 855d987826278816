// RFTPSetupUserGroup: the dialog of Setup > Users... and Groups...: the list of every user (or
// group) that has a section in TARVIX.INI, and the editor of the selected one. Moving the
// selection stores the entry in the fields first; OK stores it and closes; Cancel stores nothing
// more (what earlier stores, deletes and new entries wrote stays).
#pragma once

#include "ui/user_group_editor.h"

class TGroupBox;
class TListBox;

class RFTPSetupUserGroup : public RFTPEditUserGroup {
 public:
  RFTPSetupUserGroup(TWindow* parent, const char* iniPath, int usersMode, const char* templateName,
                     RIPHomeList* homes);

  void SetupWindow() override;
  void EvCommand(UINT id, HWND control, UINT notifyCode) override;
  void CmOk() override;

  TListBox* GetEntries() const { return Entries; }

 private:
  void EvEntrySelChange();

  TGroupBox* EntryBox;
  TListBox* Entries;
  RIPHomeList* HomeIPs;
};
