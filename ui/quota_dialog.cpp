#include "ui/quota_dialog.h"

#include "platform/owl/button.h"
#include "platform/owl/edit.h"
#include "platform/owl/static.h"
#include "ui/option_fields.h"

namespace {

const int kMaxEdit = 102;
const int kCurrentEdit = 103;
// The largest quota figure the dialog takes, in kilobytes.
const uint64_t kQuotaLimit = 4000000;

}  // namespace

RFTPSetupQuota::RFTPSetupQuota(TWindow* parent) : RSwitchedOptionDialog(parent, "DiskQuota") {
  SetTemplate("User/Group Disk Quota", 8, 40, 40, 156, 94);
  new TGroupBox(this, -1, "Disk Quota", 6, 4, 144, 62);
  Enable = new TCheckBox(this, kEnableBox, "&Enable disk quotas", 12, 16, 130, 10);
  // Made in the record's order; the rows show Current above Maximum.
  new TStatic(this, -1, "&Maximum", 12, 48, 36, 8);
  QuotaMax = new TEdit(this, kMaxEdit, "", 50, 46, 60, 12, sizeof(RUserQuotaStr::QuotaMax),
                       ES_AUTOHSCROLL);
  new TStatic(this, -1, "Kb", 114, 48, 14, 8);
  new TStatic(this, -1, "&Current", 12, 32, 36, 8);
  QuotaCurrent = new TEdit(this, kCurrentEdit, "", 50, 30, 60, 12,
                           sizeof(RUserQuotaStr::QuotaCurrent), ES_AUTOHSCROLL);
  new TStatic(this, -1, "Kb", 114, 32, 14, 8);
  new TButton(this, IDOK, "OK", 24, 72, 48, 16, true);
  new TButton(this, IDCANCEL, "Cancel", 84, 72, 48, 16);
}

void RFTPSetupQuota::SetupWindow() {
  RSwitchedOptionDialog::SetupWindow();
  SetTabOrder({kEnableBox, kCurrentEdit, kMaxEdit, IDOK, IDCANCEL});
}

void RFTPSetupQuota::EnableFields(bool on) {
  QuotaMax->EnableWindow(on);
  QuotaCurrent->EnableWindow(on);
}

bool RFTPSetupQuota::FieldsAccepted() {
  for (TEdit* figure : {QuotaMax, QuotaCurrent}) {
    if (!FieldReadsUnsigned(*figure, 0, kQuotaLimit)) {
      RefuseField(*figure);
      return false;
    }
  }
  return true;
}
