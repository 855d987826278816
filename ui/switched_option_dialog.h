// What the quota and ratio dialogs share: a box that switches the option on, the option's
// fields enabled only while it is checked, and OK that takes the record only when the fields of
// a switched-on option read right (a field that does not is refused).
#pragma once

#include "platform/owl/dialog.h"

class TCheckBox;

class RSwitchedOptionDialog : public TDialog {
 public:
  void SetupWindow() override;
  void EvCommand(UINT id, HWND control, UINT notifyCode) override;
  void CmOk() override;
  // The option's fields, enabled or disabled together.
  virtual void EnableFields(bool on) = 0;
  void CmEnable();

 protected:
  RSwitchedOptionDialog(TWindow* parent, const char* name) : TDialog(parent, name) {}
  // True when every field reads right; else one that does not is refused.
  virtual bool FieldsAccepted() = 0;

  // The switch, made by the dialog in its place among the controls, with this id.
  static const int kEnableBox = 101;
  TCheckBox* Enable = nullptr;
};
