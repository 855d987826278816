// The account database's frame: construction, Reload, the question dispatcher, the user,
// group and USER=ALL look-up, passwords, home directories and flags.
#include <crypt.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/profile.h"
#include "server/ftp_security.h"
#include "server/ini_keys.h"
#include "server/security_text.h"

int RFTPSSecurity::CheckAnonPass = 0;

namespace {

using security_text::CopyText;

// Section names are built from the user name, so a name that could reach another section
// ("BOB@1", "X]", a line break) is refused outright. An unterminated name is refused as well.
bool IsAcceptableUserName(const char* user, size_t size) {
  if (!std::memchr(user, 0, size)) return false;
  for (const char* p = user; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '@' || c == '[' || c == ']' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

RFTPSSecurity::RFTPSSecurity(HWND mainWindow, const char* iniPath, HINSTANCE instance)
    : HWndMain(mainWindow), HInstance(instance) {
  Value[0] = 0;
  CopyText(IniPath, sizeof(IniPath), iniPath ? iniPath : "");
  IniReadable();
  Reload();
}

RFTPSSecurity::~RFTPSSecurity() { FreeClientDLLs(); }

void RFTPSSecurity::Reload() {
  LoadClientDLLs();
  LoadIPHomes();
  LoadFreeFiles();
  LoadIPAccess();
}

void RFTPSSecurity::SetCheckAnonPass(int on) { CheckAnonPass = on; }

int RFTPSSecurity::GetCheckAnonPass() { return CheckAnonPass; }

bool RFTPSSecurity::IniReadable() {
  // Asked before every question: the rights to open it, without opening it.
  bool readable = platform::ProfileFileReadable(IniPath);
  if (!readable) PostMessage(HWndMain, WM_IniFileError, 0, 0);
  return readable;
}

void RFTPSSecurity::LogLine(int kind, const char* text) {
  SendMessage(HWndMain, WM_LogMessage, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(text));
}

void RFTPSSecurity::Query(RSecurityQueryStr& query) {
  query.Result = 0;
  // Data is in and out; a sender's unterminated text ends inside the record.
  query.Data[sizeof(query.Data) - 1] = 0;
  if (!IsAcceptableUserName(query.User, sizeof(query.User))) {
    query.User[sizeof(query.User) - 1] = 0;
    return;
  }
  Anonymous = security_text::EqualNoCase(query.User, "anonymous");

  // The question reads the file's state once, however many values it looks up.
  platform::ProfileReadsAtOnce oneLook;
  if (!IniReadable()) return;

  AddIPHomeSuffix(query);
  Dispatch(query);
  if (char* at = std::strchr(query.User, '@')) *at = 0;

  if (query.Result == 0 && ClientLibs.Count > 0) AskClientDLLs(query);
}

void RFTPSSecurity::Dispatch(RSecurityQueryStr& query) {
  switch (query.Type) {
    case SQ_IP_ACCESS: CheckIPAccess(query); break;
    case SQ_PASSWORD: CheckPassword(query); break;
    case SQ_LOGIN_MES_FILE: GetLoginMesFile(query); break;
    case SQ_HOME_DIR: GetHomeDir(query); break;
    case SQ_HIDE_HIDDEN: GetFlag(query, ini::HideHidden); break;
    case SQ_REL_PATHS: GetFlag(query, ini::RelPaths); break;
    case SQ_RATIOS:
    case SQ_RATIO_DOWN:
    case SQ_RATIO_UP:
    case SQ_RATIOS_CREDIT:
    case SQ_FREE_FILE: QueryRatios(query); break;
    case SQ_QUOTA_ENABLE: GetFlag(query, ini::QuotaEnable); break;
    case SQ_QUOTA_CURRENT:
    case SQ_QUOTA_MAX: QueryQuota(query); break;
    case SQ_ALWAYS_ALLOW_LOGIN: GetFlag(query, ini::AlwaysAllowLogin); break;
    case SQ_WRITE_FILE:
    case SQ_READ_FILE:
    case SQ_DELETE_FILE:
    case SQ_CHANGE_DIR:
    case SQ_REMOVE_DIR:
    case SQ_MAKE_DIR:
    case SQ_EXECUTE:
    case SQ_LIST: CheckAccess(query); break;
    default: break;
  }
}

int RFTPSSecurity::GetUserValue(const RSecurityQueryStr& query, const char* key) {
  Value[0] = 0;
  const std::string userSection = ini::UserSection(query.User);
  GetPrivateProfileString(userSection.c_str(), key, "", Value, sizeof(Value), IniPath);
  if (Value[0]) return 1;
  if (Anonymous) return 0;

  char group[ini::GroupLookupLength + 1];
  GetPrivateProfileString(userSection.c_str(), ini::Group, "", group, sizeof(group), IniPath);
  if (group[0]) {
    GetPrivateProfileString(ini::GroupSection(group).c_str(), key, "", Value, sizeof(Value),
                            IniPath);
    if (Value[0]) return 1;
  }
  GetPrivateProfileString(ini::UserAll, key, "", Value, sizeof(Value), IniPath);
  return Value[0] != 0;
}

int RFTPSSecurity::IsValueTrue() { return ini::IsTrue(Value) ? 1 : 0; }

void RFTPSSecurity::GetFlag(RSecurityQueryStr& query, const char* key) {
  if (!GetUserValue(query, key)) return;
  query.Data[0] = static_cast<char>(IsValueTrue());
  query.Data[1] = 0;
  query.Result = 1;
}

void RFTPSSecurity::GetHomeDir(RSecurityQueryStr& query) {
  if (Anonymous && GetUserValue(query, ini::Enable) && !IsValueTrue()) return;
  if (!GetUserValue(query, ini::HomeDir)) return;
  CopyText(query.Data, sizeof(query.Data), Value);
  query.Result = 1;
}

void RFTPSSecurity::GetLoginMesFile(RSecurityQueryStr& query) {
  if (!GetUserValue(query, ini::LoginMesFile)) return;
  CopyText(query.Data, sizeof(query.Data), Value);
  query.Result = 1;
}

// The stored password of a named user: the user's own section, else the group's, else
// USER=ALL's. An empty value is the empty password; only the sentinel marks a missing key.
int RFTPSSecurity::ReadPassword(const RSecurityQueryStr& query, char* stored, int size) {
  const std::string userSection = ini::UserSection(query.User);
  GetPrivateProfileString(userSection.c_str(), ini::Password, ini::DefPass, stored, size,
                          IniPath);
  if (std::strcmp(stored, ini::DefPass) == 0) {
    char group[512];
    GetPrivateProfileString(userSection.c_str(), ini::Group, ini::DefPass, group, sizeof(group),
                            IniPath);
    if (group[0] && std::strcmp(group, ini::DefPass) != 0)
      GetPrivateProfileString(ini::GroupSection(group).c_str(), ini::Password, ini::DefPass,
                              stored, size, IniPath);
  }
  if (std::strcmp(stored, ini::DefPass) == 0)
    GetPrivateProfileString(ini::UserAll, ini::Password, ini::DefPass, stored, size, IniPath);
  return std::strcmp(stored, ini::DefPass) != 0;
}

int RFTPSSecurity::CheckAnonymousPassword(const char* typed) {
  if (!CheckAnonPass) return 1;
  const char* at = std::strchr(typed, '@');
  return std::strchr(typed, '.') && at && at != typed && std::strlen(typed) >= 8;
}

void RFTPSSecurity::CheckPassword(RSecurityQueryStr& query) {
  if (GetUserValue(query, ini::Enable) && !IsValueTrue()) return;
  if (Anonymous) {
    if (CheckAnonymousPassword(query.Data)) query.Result = 1;
    return;
  }
  char stored[512];
  if (!ReadPassword(query, stored, sizeof(stored))) return;
  if (!stored[0]) {
    query.Result = 1;
    return;
  }
  const char salt[3] = {stored[0], stored[1], 0};
  const char* hash = CryptPassword(query.Data, salt);
  // libxcrypt reports a bad salt with a "*" token, which a stored "*0" would otherwise equal.
  if (!hash || hash[0] == '*') return;
  if (std::strcmp(hash, stored) == 0) query.Result = 1;
}

const char* CryptPassword(const char* password, const char* salt) {
  return crypt(password, salt);
}
