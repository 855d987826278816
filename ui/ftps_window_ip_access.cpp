// Setup > IP-Access...: the deny and allow rules of IP-ACCESS and their order. After an edit the
// section is replaced in one write and the account database reloads it, so the next connection
// meets the new rules; a write that fails is told and leaves the rules in force as they were.
#include <string>

#include "platform/owl/message_box.h"
#include "platform/profile.h"
#include "server/ftp_security.h"
#include "server/ini_keys.h"
#include "server/ini_lists.h"
#include "ui/ftps_window.h"
#include "ui/ip_access_dialog.h"

void RFTPSWindow::CmSetupIPAccess() {
  WritePrivateProfileString(nullptr, nullptr, nullptr, IniPath);
  RIPRules denyRules = ini::ReadRuleList(ini::IPAccess, ini::Bounce, ini::RuleLength, IniPath);
  RIPRules allowRules = ini::ReadRuleList(ini::IPAccess, ini::Allow, ini::RuleLength, IniPath);
  char value[ini::RuleLength + 1];
  GetPrivateProfileString(ini::IPAccess, ini::DenyRulesFirst, ini::DefaultTrue, value,
                          sizeof value, IniPath);
  int denyRulesFirst = ini::IsTrue(value) ? 1 : 0;
  int changed = 0;
  RFTPSetupIPAccessDialog dialog(this, &denyRules, &allowRules, &denyRulesFirst, &changed);
  if (dialog.Execute() != IDOK || !changed) return;

  std::string section;
  ini::AppendEntry(section, ini::DenyRulesFirst,
                   denyRulesFirst ? ini::DenyRulesFirstYes : ini::DenyRulesFirstNo);
  ini::AppendNumberedEntries(section, ini::Allow, allowRules);
  ini::AppendNumberedEntries(section, ini::Bounce, denyRules);
  section.push_back('\0');
  if (!WritePrivateProfileSection(ini::IPAccess, section.c_str(), IniPath)) {
    StringMessageBox(Instance, GetHandle(), IDS_BOX_CANNOT_WRITE_IP_ACCESS,
                     MB_OK | MB_ICONEXCLAMATION, IniPath);
    return;
  }
  if (Security) Security->Reload();
}
