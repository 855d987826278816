// The upload/download ratio of a user or group over its RUserRatiosStr: the switch, what the
// credit counts (files or bytes, per session or over all sessions), the ratio and the credit.
// While ratios are on, OK takes the record only when uploads and downloads read as whole
// numbers from 1 to 999998 and the credit as a plain decimal.
#pragma once

#include "platform/owl/dialog.h"
#include "ui/user_option_records.h"

class TCheckBox;
class TEdit;
class TRadioButton;
class TStatic;

class RFTPSetupUDRatios : public TDialog {
 public:
  explicit RFTPSetupUDRatios(TWindow* parent);
  void SetupWindow() override;
  void EvCommand(UINT id, HWND control, UINT notifyCode) override;
  void CmOk() override;
  // The kind buttons and the three fields, enabled or disabled together.
  void EnableFields(bool on);
  void CmEnable();
  // "Files" or "Kb" beside the credit, after the kind.
  void UpdateUnitLabel();

  TStatic* GetUnitLabel() const { return UnitLabel; }

 private:
  TCheckBox* Enable;
  TRadioButton* Kinds[4];  // 102 to 105
  TEdit* RatioUp;
  TEdit* RatioDown;
  TEdit* Credit;
  TStatic* UnitLabel;
};
