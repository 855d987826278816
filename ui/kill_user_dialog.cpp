#include "ui/kill_user_dialog.h"

namespace {
constexpr int TemplateFontPoints = 8;
}  // namespace

RKillUserDialog::RKillUserDialog(TWindow* parent, RKillUserStr& transfer, int canDisable)
    : TDialog(parent, "KillUser"), Transfer(transfer) {
  SetTemplate("Kill User", TemplateFontPoints, 40, 40, 183, 113);
  new TControl(this, -1, TControl::GroupBox, "Kill user", 8, 4, 167, 77);
  new TControl(this, -1, TControl::CenteredStatic, "Are you sure you want to disconnect user", 14,
               16, 155, 10);
  new TControl(this, IDC_QUESTION, TControl::CenteredStatic, Transfer.Question, 14, 29, 155, 10);
  new TControl(this, IDC_REFUSEIP, TControl::CheckBox, "&Refuse IP access in future", 36, 50, 110,
               10);
  auto* disable = new TControl(this, IDC_DISABLEACCOUNT, TControl::CheckBox, "&Disable account",
                               36, 63, 110, 10);
  disable->EnableWindow(canDisable != 0);
  new TControl(this, IDOK, TControl::DefPushButton, "OK", 38, 89, 40, 16);
  new TControl(this, IDCANCEL, TControl::PushButton, "Cancel", 105, 89, 40, 16);
}

void RKillUserDialog::SetupWindow() {
  TDialog::SetupWindow();
  ControlWithId(IDC_REFUSEIP)->SetCheck(Transfer.RefuseIP);
  ControlWithId(IDC_DISABLEACCOUNT)->SetCheck(Transfer.DisableAccount);
}

void RKillUserDialog::CmOk() {
  Transfer.RefuseIP = NativeInt(ControlWithId(IDC_REFUSEIP)->GetCheck());
  TControl* disable = ControlWithId(IDC_DISABLEACCOUNT);
  Transfer.DisableAccount = NativeInt(disable->IsWindowEnabled() ? disable->GetCheck() : 0);
  TDialog::CmOk();
}
