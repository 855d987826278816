// RFTPEditUserGroup: the editor of one account entry (USER=name, USER=name@n or GROUP=name)
// inside the users and groups setup. It shows the entry selected in the setup's list, lets the
// operator change its name, group, password, home directory, Home IP, options and access rules,
// and writes it to TARVIX.INI at once on Store, New and Delete; the account database reads the
// file at every question, so a stored entry counts at the next command.
//
// A store is one write: the whole section or nothing. A refused or failed store keeps the
// fields and Dirty as they are; a failed write is told in a message box.
#pragma once

#include <string>
#include <vector>

#include "platform/owl/dialog.h"
#include "ui/ip_home.h"
#include "ui/user_group_entry.h"

class TButton;
class TCheckBox;
class TComboBox;
class TEdit;
class TListBox;
class TStatic;

class RFTPEditUserGroup : public TDialog {
 public:
  // usersMode: 1 users, 0 groups. templateName "SetupUserGroup1", or "SetupUserGroup2" with the
  // Home IP box (matched in any case). homes: the IP homes, not owned; the box exists only for
  // users when the list is not empty.
  RFTPEditUserGroup(TWindow* parent, const char* iniPath, int usersMode, const char* templateName,
                    RIPHomeList* homes);
  ~RFTPEditUserGroup() override;

  // The list whose selected line is the entry; not owned.
  void SetEntryList(TListBox* list) { EntryList = list; }

  void SetupWindow() override;
  void EvCommand(UINT id, HWND control, UINT notifyCode) override;

  // Loads the entry selected in the list (cleared when none is).
  void LoadEntry();
  // 1 when the entry was written, 0 when it was refused or could not be written.
  int StoreEntry();
  // Whether the last StoreEntry kept changes the operator must not lose: the file could not be
  // written, or he declined to replace another entry.
  bool StoreHeld() const { return Held; }
  void ClearEntry();
  void SetDirty();
  void ClearDirty();


 protected:
  // The entry operations and the rule operations of the buttons.
  void CmNew();
  void CmStore();
  void CmDelete();
  void CmRestore() { LoadEntry(); }
  void CmBrowseHome();
  void CmMisc();
  void CmRatios();
  void CmQuota();
  void CmAddRule();
  void CmEditRule();
  void CmDeleteRule();
  void CmRuleUp();
  void CmRuleDown();
  void CmRuleFlag(UINT id);
  void ShowRuleFlags();
  void FillHomeIPs();

  // The template's place of a control of the editor or of the setup, in dialog units.
  struct TPlace {
    int X, Y, Width, Height;
  };
  TPlace PlaceOf(int id) const;

  const char* IniPath;
  int UsersMode;
  TListBox* EntryList = nullptr;
  std::string LoadedLine;  // the list line of the entry the fields hold, or empty

 private:
  // The entry's name as the fields give it, its list line and its section; false when the name
  // field is empty.
  bool EntryNames(bool rewriteNames, std::string& name, std::string& line,
                  std::string& section);
  RUserGroupValues FieldValues();
  int SelectedRule() const;
  void SwapRules(int first, int second);

  int Dirty = 0;
  bool Held = false;
  int HasHomeIP;
  bool Wide;
  RIPHomeList* HomeIPs;
  RUserGroupSection Section;
  RUserGroupValues Options;      // misc, ratio and quota values
  std::vector<RAccessStr> Rules;

  TStatic* UserNameLabel;
  TEdit* UserName;
  TEdit* GroupName;
  TEdit* Password;
  TEdit* HomeDir;
  TComboBox* HomeIP = nullptr;
  TListBox* RuleList;
  std::vector<TCheckBox*> FlagBoxes;
  TButton* RestoreButton;
};
