/*
 * Keeps an option's fields in step with its switch, at set-up and at each click, and checks them
 * at OK only while it is on. Derived dialogs must set Enable before SetupWindow.
 */
#include "ui/switched_option_dialog.h"

#include "platform/owl/button.h"

void RSwitchedOptionDialog::SetupWindow() {
  TDialog::SetupWindow();
  CmEnable();
}

void RSwitchedOptionDialog::EvCommand(UINT id, HWND control, UINT notifyCode) {
  if (notifyCode == BN_CLICKED && id == kEnableBox) CmEnable();
  else TDialog::EvCommand(id, control, notifyCode);
}

void RSwitchedOptionDialog::CmEnable() { EnableFields(Enable->GetCheck() == BF_CHECKED); }

void RSwitchedOptionDialog::CmOk() {
  if (Enable->GetCheck() == BF_CHECKED && !FieldsAccepted()) return;
  TDialog::CmOk();
}
