// The disk quota of a user or group over its RUserQuotaStr: the switch and the maximum and
// current use in kilobytes. While the quota is on, OK takes the record only when both read as
// whole numbers up to 4000000.
#pragma once

#include "ui/switched_option_dialog.h"
#include "ui/user_option_records.h"

class TEdit;

class RFTPSetupQuota : public RSwitchedOptionDialog {
 public:
  explicit RFTPSetupQuota(TWindow* parent);
  void SetupWindow() override;
  // The two fields.
  void EnableFields(bool on) override;

 protected:
  bool FieldsAccepted() override;

 private:
  TEdit* QuotaMax;
  TEdit* QuotaCurrent;
};
