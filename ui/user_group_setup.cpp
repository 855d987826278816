// The users and groups setup: its list of entries around the editor.
#include "ui/user_group_setup.h"

#include <string>
#include <vector>

#include "platform/owl/list_box.h"
#include "platform/owl/static.h"
#include "ui/user_group_ids.h"
#include "ui/user_group_list.h"

RFTPSetupUserGroup::RFTPSetupUserGroup(TWindow* parent, const char* iniPath, int usersMode,
                                       const char* templateName, RIPHomeList* homes)
    : RFTPEditUserGroup(parent, iniPath, usersMode, templateName, homes), HomeIPs(homes) {
  const TPlace box = PlaceOf(IDC_ENTRY_BOX);
  EntryBox = new TGroupBox(this, IDC_ENTRY_BOX, "Users/Groups", box.X, box.Y, box.Width,
                           box.Height);
  const TPlace list = PlaceOf(IDC_ENTRY_LIST);
  Entries = new TListBox(this, IDC_ENTRY_LIST, list.X, list.Y, list.Width, list.Height,
                         LBS_NOTIFY | LBS_SORT);
  SetEntryList(Entries);
}

void RFTPSetupUserGroup::SetupWindow() {
  RFTPEditUserGroup::SetupWindow();
  SetCaption(UsersMode ? "Setup Users" : "Setup Groups");
  EntryBox->SetText(UsersMode ? "Users" : "Groups");
  RIPHomeList none;
  std::vector<std::string> lines;
  if (!ReadEntryLines(IniPath, UsersMode != 0, HomeIPs ? *HomeIPs : none, lines)) {
    MessageBeep(MB_ICONEXCLAMATION);
    EndDialog(IDCANCEL);
    return;
  }
  for (const std::string& line : lines) Entries->AddString(line.c_str());
  if (Entries->GetCount() > 0) Entries->SetSelIndex(0);
  LoadEntry();
  // The dialog opens in the list, the first control in reading and Tab order.
  Entries->SetFocus();
}

void RFTPSetupUserGroup::EvCommand(UINT id, HWND control, UINT notifyCode) {
  if (id == IDC_ENTRY_LIST) {
    if (notifyCode == LBN_SELCHANGE) EvEntrySelChange();
    return;
  }
  RFTPEditUserGroup::EvCommand(id, control, notifyCode);
}

void RFTPSetupUserGroup::EvEntrySelChange() {
  const int selected = Entries->GetSelIndex();
  const std::string chosen = selected >= 0 ? Entries->GetString(selected) : std::string();
  // Storing a new entry adds its line and selects it: the operator's choice is found again.
  const int stored = StoreEntry();
  if (StoreHeld()) {
    // The fields keep what could not be stored; the selection goes back to them.
    Entries->SetSelIndex(LoadedLine.empty() ? -1 : Entries->FindExactString(LoadedLine.c_str(), -1));
    return;
  }
  if (stored && !chosen.empty()) {
    const int index = Entries->FindExactString(chosen.c_str(), -1);
    if (index >= 0) Entries->SetSelIndex(index);
  }
  LoadEntry();
}

void RFTPSetupUserGroup::CmOk() {
  StoreEntry();
  if (!StoreHeld()) EndDialog(IDOK);
}
