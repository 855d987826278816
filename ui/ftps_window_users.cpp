// Setup > Users... and Groups...: the users and groups setup over TARVIX.INI, and the IP homes it
// shows.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/profile.h"
#include "server/ini_keys.h"
#include "server/ini_lists.h"
#include "ui/ftps_window.h"
#include "ui/user_group_setup.h"

namespace {

// "a.b.c.d" with every part at most 255; the 16-bit build reads each part in 16 bits.
bool ReadHomeAddress(const char* value, unsigned part[4]) {
  // Fewer than four numbers, as in "10.0.1", refuse the value; text after the fourth number is not
  // looked at.
  if (std::sscanf(value, "%u.%u.%u.%u", &part[0], &part[1], &part[2], &part[3]) != 4) return false;
  for (int i = 0; i < 4; ++i) {
#if TARVIX20
    // The mask comes before the range test, so 65537 becomes 1 and passes, while 256 stays 256 and
    // is refused.
    part[i] &= 0xFFFF;
#endif
    if (part[i] > 255) return false;
  }
  return true;
}

}  // namespace

// Replaces the content of homes. A key that ParseIPHomeKey refuses, or a value that is no address,
// is skipped and the remaining keys are still read.
void RFTPSWindow::ReadIPHomes(RIPHomeList& homes) {
  homes.Clear();
  for (const std::string& key : ini::ReadKeyNames(ini::IPHomes, IniPath)) {
    const char* name = key.c_str();
    int homeNr = 0;
    if (!ini::ParseIPHomeKey(name, homeNr)) continue;
    char value[ini::IPHomeValueLength + 1];
    GetPrivateProfileString(ini::IPHomes, name, "", value, sizeof value, IniPath);
    unsigned part[4];
    if (!ReadHomeAddress(value, part)) continue;
    RIPHomeStr home{};
    home.HomeNr = homeNr;
    std::snprintf(home.IPText, sizeof home.IPText, "%u.%u.%u.%u", part[0], part[1], part[2],
                  part[3]);
    homes.Add(home);
  }
}

void RFTPSWindow::CmSetupUsers() {
  RIPHomeList homes;
  ReadIPHomes(homes);
  WritePrivateProfileString(nullptr, nullptr, nullptr, IniPath);
  // One home is enough to select the second template.
  RFTPSetupUserGroup dialog(this, IniPath, 1,
                            homes.GetCount() > 0 ? "SetupUserGroup2" : "SetupUserGroup1", &homes);
  dialog.Execute();
}

void RFTPSWindow::CmSetupGroups() {
  RIPHomeList homes;
  WritePrivateProfileString(nullptr, nullptr, nullptr, IniPath);
  // The list is passed empty: groups use the first template whatever homes the file has.
  RFTPSetupUserGroup dialog(this, IniPath, 0, "SetupUserGroup1", &homes);
  dialog.Execute();
}
