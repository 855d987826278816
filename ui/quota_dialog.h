// The disk quota of a user or group over its RUserQuotaStr: the switch and the maximum and
// current use in kilobytes. While the quota is on, OK takes the record only when both read as
// whole numbers up to 4000000.
#pragma once

#include "platform/owl/dialog.h"
#include "ui/user_option_records.h"

class TCheckBox;
class TEdit;

class RFTPSetupQuota : public TDialog {
 public:
  explicit RFTPSetupQuota(TWindow* parent);
  void SetupWindow() override;
  void EvCommand(UINT id, HWND control, UINT notifyCode) override;
  void CmOk() override;
  // The two fields, enabled or disabled together.
  void EnableFields(bool on);
  void CmEnable();

 private:
  TCheckBox* Enable;
  TEdit* QuotaMax;
  TEdit* QuotaCurrent;
};
