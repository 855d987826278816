/*
 * Builds the confirmation dialog in code and ties its two check boxes to the caller's record,
 * which must outlive the dialog because only a reference is kept.
 */
#include "ui/kill_user_dialog.h"

#include "platform/owl/button.h"
#include "platform/owl/static.h"

namespace {
constexpr int TemplateFontPoints = 8;
}  // namespace

RKillUserDialog::RKillUserDialog(TWindow* parent, RKillUserStr& transfer, int canDisable)
    : TDialog(parent, "KillUser"), Transfer(transfer), CanDisable(canDisable) {
  SetTemplate("Kill User", TemplateFontPoints, 40, 40, 183, 113);
  new TGroupBox(this, -1, "Kill user", 8, 4, 167, 77);
  new TControl(this, -1, TControl::CenteredStatic, "Are you sure you want to disconnect user", 14,
               16, 155, 10);
  new TControl(this, IDC_QUESTION, TControl::CenteredStatic, Transfer.Question, 14, 29, 155, 10);
  new TCheckBox(this, IDC_REFUSEIP, "&Refuse IP access in future", 36, 50, 110, 10);
  auto* disable = new TCheckBox(this, IDC_DISABLEACCOUNT, "&Disable account", 36, 63, 110, 10);
  disable->EnableWindow(canDisable != 0);
  new TButton(this, IDOK, "OK", 38, 89, 40, 16, true);
  new TButton(this, IDCANCEL, "Cancel", 105, 89, 40, 16);
  // The static texts take no room: the check boxes' states begin the record's transfer part.
  SetTransferBuffer(&Transfer.RefuseIP);
}

void RKillUserDialog::CmOk() {
  TDialog::CmOk();
  // This follows the base CmOk because that call writes the boxes' states into the record.
  if (!CanDisable) Transfer.DisableAccount = 0;
}
