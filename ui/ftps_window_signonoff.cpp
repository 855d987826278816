// Setup > Signon/off...: the sign-on and sign-off lines of section SIGNONOFF, rewritten in one
// write after an edit; the manager then reads them again, so the next client gets the new
// sign-on text and every client that quits from then on the new sign-off text.
#include <string>

#include "platform/owl/message_box.h"
#include "platform/profile.h"
#include "server/ini_keys.h"
#include "server/ini_lists.h"
#include "ui/ftps_window.h"
#include "ui/signon_dialog.h"

void RFTPSWindow::CmSetupSignOnOff() {
  WritePrivateProfileString(nullptr, nullptr, nullptr, IniPath);
  RSignLines signOnLines =
      ini::ReadTextList(ini::SignOnOff, ini::SignOn, ini::SignLineLength, IniPath);
  RSignLines signOffLines =
      ini::ReadTextList(ini::SignOnOff, ini::SignOff, ini::SignLineLength, IniPath);
  int changed = 0;
  RFTPSetupSignDialog dialog(this, &signOnLines, &signOffLines, &changed);
  if (dialog.Execute() != IDOK || !changed) return;

  std::string section;
  ini::AppendNumberedEntries(section, ini::SignOn, signOnLines);
  ini::AppendNumberedEntries(section, ini::SignOff, signOffLines);
  section.push_back('\0');
  if (!WritePrivateProfileSection(ini::SignOnOff, section.c_str(), IniPath)) {
    StringMessageBox(Instance, GetHandle(), IDS_BOX_CANNOT_WRITE_SIGNONOFF,
                     MB_OK | MB_ICONEXCLAMATION, IniPath);
    return;
  }
  if (Manager) Manager->LoadSignOnOff(IniPath);
}
