// The editor's small dialogs, run over the editor's values: each option dialog edits a record
// filled from them, and only what OK changed goes back. A text longer than its field is shown
// cut, and stays whole unless the operator changed it.
#include "ui/user_group_options.h"

#include <cstring>
#include <string>

#include "server/security_text.h"
#include "ui/add_path_dialog.h"
#include "ui/browse_path_dialog.h"
#include "ui/misc_dialog.h"
#include "ui/new_name_dialog.h"
#include "ui/quota_dialog.h"
#include "ui/ratios_dialog.h"
#include "ui/user_option_records.h"

namespace {

template <size_t Size>
void Fill(char (&field)[Size], const std::string& text) {
  security_text::CopyText(field, Size, text.c_str());
}

// The field's text back: the whole text while the field still shows its cut.
template <size_t Size>
void Take(const char (&field)[Size], std::string& text) {
  char shown[Size];
  Fill(shown, text);
  if (std::strcmp(shown, field) != 0) text = field;
}

// Runs the dialog over the record; true when OK changed it.
template <typename Dialog, typename Record>
bool RunOver(TWindow* parent, Record& record) {
  const Record before = record;
  Dialog dialog(parent);
  dialog.SetTransferBuffer(&record);
  if (dialog.Execute() != IDOK) {
    record = before;
    return false;
  }
  return std::memcmp(&before, &record, sizeof record) != 0;
}

}  // namespace

bool RunNewName(TWindow* parent, char* name, size_t size) {
  char buffer[RFTPNewName::NameSize] = "";
  RFTPNewName dialog(parent);
  dialog.SetTransferBuffer(buffer);
  if (dialog.Execute() != IDOK) return false;
  security_text::CopyText(name, size, buffer);
  return true;
}

bool RunRulePath(TWindow* parent, char* path, size_t size) {
  RFTPAddPath dialog(parent, path, size);
  return dialog.Execute() == IDOK;
}

bool RunBrowsePath(TWindow* parent, char* path, size_t size) {
  RFTPBrowsePath dialog(parent, path, size);
  return dialog.Execute() == IDOK;
}

bool RunMiscellaneous(TWindow* parent, RUserGroupValues& options) {
  RUserMiscStr record{};
  record.Disable = options.Disable;
  record.RelPaths = options.RelPaths;
  record.HideHidden = options.HideHidden;
  record.AlwaysAllowLogin = options.AlwaysAllowLogin;
  Fill(record.LoginMesFile, options.LoginMesFile);
  if (!RunOver<RFTPSetupMiscellaneous>(parent, record)) return false;
  options.Disable = record.Disable != 0;
  options.RelPaths = record.RelPaths != 0;
  options.HideHidden = record.HideHidden != 0;
  options.AlwaysAllowLogin = record.AlwaysAllowLogin != 0;
  Take(record.LoginMesFile, options.LoginMesFile);
  return true;
}

bool RunRatios(TWindow* parent, RUserGroupValues& options) {
  RUserRatiosStr record{};
  record.Enable = options.RatiosEnable;
  record.FilesPerSession = options.Kind == RRatioKind::FilesPerSession;
  record.BytesPerSession = options.Kind == RRatioKind::BytesPerSession;
  record.FilesOverall = options.Kind == RRatioKind::FilesOverall;
  record.BytesOverall = options.Kind == RRatioKind::BytesOverall;
  Fill(record.RatioUp, options.RatioUp);
  Fill(record.RatioDown, options.RatioDown);
  Fill(record.RatiosCredit, options.RatiosCredit);
  if (!RunOver<RFTPSetupUDRatios>(parent, record)) return false;
  options.RatiosEnable = record.Enable != 0;
  // The first kind set counts, as the store writes it.
  options.Kind = record.FilesPerSession   ? RRatioKind::FilesPerSession
                 : record.BytesPerSession ? RRatioKind::BytesPerSession
                 : record.FilesOverall    ? RRatioKind::FilesOverall
                 : record.BytesOverall    ? RRatioKind::BytesOverall
                                          : RRatioKind::FilesPerSession;
  Take(record.RatioUp, options.RatioUp);
  Take(record.RatioDown, options.RatioDown);
  Take(record.RatiosCredit, options.RatiosCredit);
  return true;
}

bool RunQuota(TWindow* parent, RUserGroupValues& options) {
  RUserQuotaStr record{};
  record.Enable = options.QuotaEnable;
  Fill(record.QuotaMax, options.QuotaMax);
  Fill(record.QuotaCurrent, options.QuotaCurrent);
  if (!RunOver<RFTPSetupQuota>(parent, record)) return false;
  options.QuotaEnable = record.Enable != 0;
  Take(record.QuotaMax, options.QuotaMax);
  Take(record.QuotaCurrent, options.QuotaCurrent);
  return true;
}
