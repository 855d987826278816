// The upload/download ratio of a user or group over its RUserRatiosStr: the switch, what the
// credit counts (files or bytes, per session or over all sessions), the ratio and the credit.
// While ratios are on, OK takes the record only when uploads and downloads read as whole
// numbers from 1 to 999998 and the credit as a plain decimal.
#pragma once

#include "ui/switched_option_dialog.h"
#include "ui/user_option_records.h"

class TEdit;
class TRadioButton;
class TStatic;

class RFTPSetupUDRatios : public RSwitchedOptionDialog {
 public:
  explicit RFTPSetupUDRatios(TWindow* parent);
  void SetupWindow() override;
  void EvCommand(UINT id, HWND control, UINT notifyCode) override;
  // The kind buttons and the three fields.
  void EnableFields(bool on) override;
  // "Files" or "Kb" beside the credit, after the kind.
  void UpdateUnitLabel();

  TStatic* GetUnitLabel() const { return UnitLabel; }

 protected:
  bool FieldsAccepted() override;

 private:
  TRadioButton* Kinds[4];  // 102 to 105
  TEdit* RatioUp;
  TEdit* RatioDown;
  TEdit* Credit;
  TStatic* UnitLabel;
};
