#include "ui/ratios_dialog.h"

#include "platform/owl/button.h"
#include "platform/owl/edit.h"
#include "platform/owl/static.h"
#include "ui/option_fields.h"

namespace {

const int kFirstKind = 102;  // to 105, in the record's order
const int kLastKind = 105;
// A ratio's two sides read from 1 to below this.
const uint64_t kRatioEnd = 999999;

}  // namespace

RFTPSetupUDRatios::RFTPSetupUDRatios(TWindow* parent) : RSwitchedOptionDialog(parent, "UDRatios") {
  SetTemplate("User/Group Upload/Download Ratios", 8, 40, 40, 256, 120);
  auto* kinds = new TGroupBox(this, -1, "U/D Ratios", 6, 4, 124, 88);
  Enable = new TCheckBox(this, kEnableBox, "&Enable U/D ratios", 12, 16, 108, 10);
  const char* names[] = {"Count &files per session", "Count &bytes per session",
                         "Count files &all sessions", "Count bytes a&ll sessions"};
  for (int i = 0; i < 4; ++i)
    Kinds[i] = new TRadioButton(this, kFirstKind + i, names[i], 18, 30 + 14 * i, 108, 10, kinds);
  new TGroupBox(this, -1, "Ratio", 136, 4, 114, 42);
  // Each label made just before its field, whose focus its mnemonic gives.
  new TStatic(this, -1, "&Uploads", 142, 14, 44, 8);
  RatioUp = new TEdit(this, 106, "", 142, 26, 42, 12, sizeof(RUserRatiosStr::RatioUp),
                      ES_AUTOHSCROLL);
  new TStatic(this, -1, "/", 188, 28, 6, 8);
  new TStatic(this, -1, "&Downloads", 196, 14, 50, 8);
  RatioDown = new TEdit(this, 107, "", 196, 26, 42, 12, sizeof(RUserRatiosStr::RatioDown),
                        ES_AUTOHSCROLL);
  new TGroupBox(this, -1, "Preset/Current", 136, 50, 114, 42);
  new TStatic(this, -1, "&Credit", 142, 62, 40, 8);
  Credit = new TEdit(this, 108, "", 142, 72, 76, 12, sizeof(RUserRatiosStr::RatiosCredit),
                     ES_AUTOHSCROLL);
  UnitLabel = new TStatic(this, 109, "Files", 222, 74, 24, 8);
  new TButton(this, IDOK, "OK", 74, 98, 48, 16, true);
  new TButton(this, IDCANCEL, "Cancel", 134, 98, 48, 16);
}

void RFTPSetupUDRatios::SetupWindow() {
  RSwitchedOptionDialog::SetupWindow();
  UpdateUnitLabel();
}

void RFTPSetupUDRatios::EvCommand(UINT id, HWND control, UINT notifyCode) {
  if (notifyCode == BN_CLICKED && id >= kFirstKind && id <= kLastKind) UpdateUnitLabel();
  else RSwitchedOptionDialog::EvCommand(id, control, notifyCode);
}

void RFTPSetupUDRatios::EnableFields(bool on) {
  for (TRadioButton* kind : Kinds) kind->EnableWindow(on);
  RatioUp->EnableWindow(on);
  RatioDown->EnableWindow(on);
  Credit->EnableWindow(on);
}

void RFTPSetupUDRatios::UpdateUnitLabel() {
  bool files = Kinds[0]->GetCheck() == BF_CHECKED || Kinds[2]->GetCheck() == BF_CHECKED;
  UnitLabel->SetText(files ? "Files" : "Kb");
}

bool RFTPSetupUDRatios::FieldsAccepted() {
  for (TEdit* side : {RatioUp, RatioDown}) {
    if (!FieldReadsUnsigned(*side, 1, kRatioEnd - 1)) {
      RefuseField(*side);
      return false;
    }
  }
  if (!FieldReadsCredit(*Credit)) {
    RefuseField(*Credit);
    return false;
  }
  return true;
}
