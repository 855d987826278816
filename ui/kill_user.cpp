/*
 * Makes the INI file changes that shut a user out, and checks which names they may be applied to.
 */
#include "ui/kill_user.h"

#include <strings.h>

#include "platform/profile.h"
#include "server/ini_keys.h"
#include "ui/user_group_entry.h"

bool AddBounceRule(const char* iniPath, const char* address) {
  for (int n = 1;; ++n) {
    const std::string key = ini::NumberedKey(ini::Bounce, n);
    char value[ini::RuleLength + 2];
    GetPrivateProfileString(ini::IPAccess, key.c_str(), "", value, sizeof value, iniPath);
    // The empty default makes a missing key look like an empty one. With Bounce1 and Bounce2 set,
    // the rule goes into Bounce3.
    if (value[0] == '\0')
      return WritePrivateProfileString(ini::IPAccess, key.c_str(), address, iniPath) != FALSE;
  }
}

bool DisableAccountSection(const char* iniPath, const std::string& section) {
  return WritePrivateProfileString(section.c_str(), ini::Enable, ini::FlagNo, iniPath) != FALSE;
}

bool IsDisableableUserName(const char* name) {
  return name && IsStorableName(name) && strcasecmp(name, ini::AllName) != 0;
}
