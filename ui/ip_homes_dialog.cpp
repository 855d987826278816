/*
 * Edits a list of homes in EditList, a copy filled by the constructor and written back by CmOk.
 * The list box holds only address texts, sorted, so its line positions say nothing about positions
 * in EditList, and a selected line is matched to its home by address. That works because CmAdd
 * refuses an address already present.
 */
#include "ui/ip_homes_dialog.h"

#include <cstdio>
#include <cstring>

#include "platform/owl/button.h"
#include "platform/owl/edit.h"
#include "platform/owl/list_box.h"
#include "platform/owl/static.h"
#include "ui/option_fields.h"

namespace {

const int kAddressEdit = 100;
const int kHomesList = 101;
const int kAdd = 102;
const int kRemove = 103;
// The most characters an address is read from.
const size_t kAddressLength = 19;

// "a.b.c.d" as scanf's "%d.%d.%d.%d" reads it, every part 0 to 255, printed again without
// leading zeros or signs; false for anything else.
bool ReadAddress(const std::string& text, char (&address)[sizeof RIPHomeStr::IPText]) {
  if (text.size() > kAddressLength) return false;
  int part[4];
  if (std::sscanf(text.c_str(), "%d.%d.%d.%d", &part[0], &part[1], &part[2], &part[3]) != 4)
    return false;
  for (int value : part)
    if (value < 0 || value > 255) return false;
  std::snprintf(address, sizeof address, "%d.%d.%d.%d", part[0], part[1], part[2], part[3]);
  return true;
}

bool HasHomeNr(RIPHomeList& homes, int homeNr) {
  RIPHomeStr home;
  for (NativeUInt i = 0; homes.GetAt(home, i); ++i)
    if (home.HomeNr == homeNr) return true;
  return false;
}

}  // namespace

RFTPSetupIPHomesDialog::RFTPSetupIPHomesDialog(TWindow* parent, RIPHomeList* homes)
    : TDialog(parent, "SetupIPHomes"), ResultList(homes) {
  RIPHomeStr home;
  for (NativeUInt i = 0; homes->GetAt(home, i); ++i) EditList.Add(home);
  SetTemplate("Setup Multi-Homed IP", 8, 40, 40, 240, 126);
  new TGroupBox(this, -1, "IP Homes", 6, 4, 228, 96);
  new TStatic(this, -1, "IP &Number", 12, 16, 76, 8);
  Address = new TEdit(this, kAddressEdit, "", 12, 28, 76, 12, 16);
  new TStatic(this, -1, "-->", 92, 30, 14, 8);
  new TButton(this, kAdd, "&Add", 108, 27, 44, 14);
  new TButton(this, kRemove, "&Remove", 108, 47, 44, 14);
  new TStatic(this, -1, "<--", 92, 50, 14, 8);
  new TStatic(this, -1, "Home IP &List", 158, 16, 70, 8);
  Homes = new TListBox(this, kHomesList, 158, 28, 70, 66, LBS_NOTIFY | LBS_SORT);
  new TButton(this, IDOK, "OK", 62, 106, 48, 16, true);
  new TButton(this, IDCANCEL, "Cancel", 130, 106, 48, 16);
}

void RFTPSetupIPHomesDialog::SetupWindow() {
  TDialog::SetupWindow();
  RIPHomeStr home;
  // The base SetupWindow comes first, because the list box can take strings only once its window
  // exists.
  for (NativeUInt i = 0; EditList.GetAt(home, i); ++i) Homes->AddString(home.IPText);
}

void RFTPSetupIPHomesDialog::EvCommand(UINT id, HWND control, UINT notifyCode) {
  if (notifyCode == BN_CLICKED && id == kAdd) CmAdd();
  else if (notifyCode == BN_CLICKED && id == kRemove) CmRemove();
  else TDialog::EvCommand(id, control, notifyCode);
}

void RFTPSetupIPHomesDialog::CmAdd() {
  RIPHomeStr home{};
  if (!ReadAddress(Address->GetText(), home.IPText) || EditList.Find(home)) {
    RefuseField(*Address);
    return;
  }
  // NextHomeNr is used while it is free, otherwise the lowest free number from 1: with homes 1, 2
  // and 4 and NextHomeNr 1, the new home becomes 3.
  home.HomeNr = NextHomeNr;
  if (HasHomeNr(EditList, home.HomeNr))
    for (home.HomeNr = 1; HasHomeNr(EditList, home.HomeNr); ++home.HomeNr) {
    }
  Address->SetText("");
  // The list box sorts, so the line to select is the one AddString returns, not the last.
  Homes->SetSelIndex(Homes->AddString(home.IPText));
  EditList.Add(home);
}

void RFTPSetupIPHomesDialog::CmRemove() {
  const int selected = Homes->GetSelIndex();
  if (selected < 0) {
    MessageBeep(MB_ICONWARNING);
    return;
  }
  // The text is fetched before its line is deleted, as it is the only key to the entry in
  // EditList.
  const std::string text = Homes->GetString(selected);
  Homes->DeleteString(selected);
  Address->SetText(text.c_str());
  Address->SetSelection(0, -1);
  RIPHomeStr home{};
  std::snprintf(home.IPText, sizeof home.IPText, "%s", text.c_str());
  if (EditList.Find(home)) {
    // Remembering the number lets an address that is removed, corrected and added again keep it.
    NextHomeNr = home.HomeNr;
    EditList.Remove(home);
  }
  Address->SetFocus();
}

void RFTPSetupIPHomesDialog::CmOk() {
  // Cancel does not come here, so the caller's list stays as it was.
  ResultList->Clear();
  RIPHomeStr home;
  for (NativeUInt i = 0; EditList.GetAt(home, i); ++i) ResultList->Add(home);
  TDialog::CmOk();
}
