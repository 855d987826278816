#include "ui/log_mask.h"

#include <cstring>
#include <strings.h>

#include "platform/profile.h"

bool IsProfileTrue(const char* value) {
  return !strcasecmp(value, "TRUE") || !strcasecmp(value, "YES") || !strcmp(value, "1") ||
         !strcasecmp(value, "ON");
}

int ReadLogMask(const char* iniPath) {
  struct Key {
    const char* Name;
    const char* Default;
    int Bit;
  };
  static const Key keys[] = {
      {"LogSystemMes", "TRUE", LM_SYSTEMMES},     {"LogFTPCommands", "FALSE", LM_FTPCOMMANDS},
      {"LogGETs", "TRUE", LM_GETS},               {"LogPUTs", "TRUE", LM_PUTS},
      {"LogSecurityMes", "TRUE", LM_SECURITYMES}, {"LogFTPReplies", "FALSE", LM_FTPREPLIES},
      {"LogIPNames", "TRUE", LM_IPNAMES},         {"LogDirtyDetails", "FALSE", LM_DIRTYDETAILS},
  };
  int mask = 0;
  for (const Key& key : keys) {
    char value[32];
    GetPrivateProfileString("GLOBAL", key.Name, key.Default, value, sizeof value, iniPath);
    if (IsProfileTrue(value)) mask |= key.Bit;
  }
  return mask;
}
