/*
 * Reads the start-up settings from the ini file by walking two tables, one for switches that each
 * fill a member and one for log switches that each add a bit to LogMask. Both go through
 * ReadBoolean, which fetches the text or its default and lets a rule turn it into a bool. A new
 * switch needs only a new row and its member or bit.
 */
#include "ui/startup_settings.h"

#include "platform/profile.h"
#include "server/ini_keys.h"
#include "ui/log_mask.h"

namespace {

struct BooleanRow {
  const char* Key;
  const char* Default;
  // Rules differ by key, so the same text need not mean the same for two switches.
  bool (*Rule)(const char* value);
  bool RStartupSettings::*Target;
};

const BooleanRow kBooleans[] = {
    {ini::StartIconic, ini::DefaultFalse, ini::IsStartTrue, &RStartupSettings::StartIconic},
    {ini::Invisible, ini::DefaultFalse, ini::IsStartTrue, &RStartupSettings::Invisible},
    {ini::Logging, ini::DefaultTrue, ini::IsTrue, &RStartupSettings::Logging},
    {ini::Security, ini::DefaultTrue, ini::IsSecurityOn, &RStartupSettings::Security},
    {ini::CheckAnonPass, ini::DefaultFalse, ini::IsTrue, &RStartupSettings::CheckAnonPass},
};

struct LogBitRow {
  const char* Key;
  const char* Default;
  int Bit;
};

const LogBitRow kLogBits[] = {
    {ini::LogSystemMes, ini::DefaultTrue, LM_SYSTEMMES},
    {ini::LogFTPCommands, ini::DefaultFalse, LM_FTPCOMMANDS},
    {ini::LogGETs, ini::DefaultTrue, LM_GETS},
    {ini::LogPUTs, ini::DefaultTrue, LM_PUTS},
    {ini::LogSecurityMes, ini::DefaultTrue, LM_SECURITYMES},
    {ini::LogFTPReplies, ini::DefaultFalse, LM_FTPREPLIES},
    {ini::LogIPNames, ini::DefaultTrue, LM_IPNAMES},
    {ini::LogDirtyDetails, ini::DefaultFalse, LM_DIRTYDETAILS},
};

bool ReadBoolean(const char* key, const char* defaultText, bool (*rule)(const char*),
                 const char* iniPath) {
  // Longer text is cut to BooleanLength characters before the rule sees it.
  char value[ini::BooleanLength + 1];
  GetPrivateProfileString(ini::Global, key, defaultText, value, sizeof value, iniPath);
  return rule(value);
}

}  // namespace

RStartupSettings ReadStartupSettings(const char* iniPath) {
  // The braces zero LogMask, which the second loop only adds bits to.
  RStartupSettings settings{};
  for (const BooleanRow& row : kBooleans)
    settings.*row.Target = ReadBoolean(row.Key, row.Default, row.Rule, iniPath);
  for (const LogBitRow& row : kLogBits)
    if (ReadBoolean(row.Key, row.Default, ini::IsTrue, iniPath)) settings.LogMask |= row.Bit;
  return settings;
}
