// Client verification libraries: loaded from EXTERNAL ClientCheckDLL<n>, asked whenever the
// configuration file's own answer is no.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/library.h"
#include "platform/profile.h"
#include "server/ftp_security.h"
#include "server/ini_keys.h"

namespace {

// The CE_ code of a question; 0 for codes that no library is asked about.
int ClientEventOf(uint32_t type) {
  switch (type) {
    case SQ_LOGIN_MES_FILE: return CE_LOGIN_MES_FILE;
    case SQ_HOME_DIR: return CE_HOME_DIR;
    case SQ_PASSWORD: return CE_PASSWORD;
    case SQ_IP_ACCESS: return CE_IP_ACCESS;
    case SQ_WRITE_FILE: return CE_WRITE_FILE;
    case SQ_READ_FILE: return CE_READ_FILE;
    case SQ_DELETE_FILE: return CE_DELETE_FILE;
    case SQ_EXECUTE: return CE_EXECUTE;
    case SQ_LIST: return CE_LIST;
    case SQ_CHANGE_DIR: return CE_CHANGE_DIR;
    case SQ_REMOVE_DIR: return CE_REMOVE_DIR;
    case SQ_MAKE_DIR: return CE_MAKE_DIR;
    case SQ_HIDE_HIDDEN: return CE_HIDE_HIDDEN;
    case SQ_REL_PATHS: return CE_REL_PATHS;
    case SQ_RATIOS: return CE_RATIOS;
    case SQ_RATIO_DOWN: return CE_RATIO_DOWN;
    case SQ_RATIO_UP: return CE_RATIO_UP;
    case SQ_RATIOS_CREDIT: return CE_RATIOS_CREDIT;
    case SQ_FREE_FILE: return CE_FREE_FILE;
    case SQ_QUOTA_ENABLE: return CE_QUOTA_ENABLE;
    case SQ_QUOTA_CURRENT: return CE_QUOTA_CURRENT;
    case SQ_QUOTA_MAX: return CE_QUOTA_MAX;
    case SQ_ALWAYS_ALLOW_LOGIN: return CE_ALWAYS_ALLOW_LOGIN;
    default: return 0;
  }
}

}  // namespace

void RFTPSSecurity::ScreenLine(StringEntry<const char*> entry, const char* name) {
  char line[512];
  FormatString(line, sizeof line, entry, name);
  LogLine(LK_SCREEN, line);
}

void RFTPSSecurity::LoadClientDLLs() {
  FreeClientDLLs();
  // A bare library name is looked up beside the program, then beside the configuration file.
  const char* slash = std::strrchr(IniPath, '/');
  platform::SetLibraryFolders("", slash ? std::string(IniPath, slash - IniPath) : std::string());
  for (int n = 1;; ++n) {
    char name[ini::ClientCheckDLLLength + 1];
    GetPrivateProfileString(ini::External, ini::NumberedKey(ini::ClientCheckDLL, n).c_str(), "",
                            name, sizeof(name), IniPath);
    if (!name[0]) return;
    HMODULE module = LoadLibrary(name);
#ifdef TARVIX20
    // The 16-bit loader's failure values lie below 32.
    if (reinterpret_cast<uintptr_t>(module) < 32) module = nullptr;
#endif
    if (!module) {
      ScreenLine(IDS_LOG_DLL_NOT_LOADED, name);
      continue;
    }
    FARPROC entry = GetProcAddress(module, "HandleClientEvent");
    if (!entry) {
      ScreenLine(IDS_LOG_DLL_NO_ENTRY, name);
      FreeLibrary(module);
      continue;
    }
    ClientLibs.Add(RClientLibStr{module, reinterpret_cast<HandleClientEventProc>(entry)});
    ScreenLine(IDS_LOG_DLL_LOADED, name);
  }
}

void RFTPSSecurity::FreeClientDLLs() {
  RClientLibStr library{};
  for (int more = ClientLibs.First(library); more; more = ClientLibs.Next(library))
    FreeLibrary(library.Module);
  ClientLibs.Clear();
}

// Libraries can only widen what the file allows: they are asked after a no, in load order,
// until one returns non-zero; each sees what the earlier ones left in the record.
void RFTPSSecurity::AskClientDLLs(RSecurityQueryStr& query) {
  const int event = ClientEventOf(query.Type);
  if (!event) return;
  RClientEventStr record{};
  record.Event = static_cast<RClientEventInt>(event);
  record.Result = 0;
  std::memcpy(record.User, query.User, strnlen(query.User, sizeof(record.User) - 1));
  std::memcpy(record.Data, query.Data, sizeof(record.Data));
  const uint32_t ip = query.LocalIP;
  std::snprintf(record.IP, sizeof(record.IP), "%u.%u.%u.%u", (ip >> 24) & 0xFF, (ip >> 16) & 0xFF,
                (ip >> 8) & 0xFF, ip & 0xFF);

  RClientLibStr library{};
  for (int more = ClientLibs.First(library); more; more = ClientLibs.Next(library))
    if (library.EventProc(&record)) break;

  query.Result = record.Result;
  std::memcpy(query.Data, record.Data, sizeof(query.Data));
  // A library may leave Data unterminated; everything downstream reads it as text.
  query.Data[sizeof(query.Data) - 1] = 0;
}
