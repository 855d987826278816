// RFTPSSecurity: the account database. It answers every access question of the server from the
// configuration file: addresses, passwords, home directories, flags, per-path rights, ratios and
// quotas, and hands what the file answers no to the client verification libraries.
//
// Users, groups, passwords, flags and access rules are read at every question, so edits count at
// once; the IP homes, free files, IP rules and libraries are loaded at construction and Reload.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/simple_list.h"
#include "messages/messages.h"
#include "resources/string_table.h"
#include "server/client_event.h"

// A loaded client verification library.
struct RClientLibStr {
  HINSTANCE Module;
  HandleClientEventProc EventProc;
  bool operator==(const RClientLibStr& other) const { return Module == other.Module; }
};

// One IP home: the n of IP-HOMES IP<n> and its local address (host order).
struct RHomeIPStr {
  int32_t HomeNr;
  uint32_t IPAddr;
  bool operator==(const RHomeIPStr& other) const { return IPAddr == other.IPAddr; }
};

class RFTPSSecurity {
 public:
  // Opens the file once to test it (posting WM_IniFileError to the frame when it cannot), then
  // loads the lists. iniPath is a host path.
  RFTPSSecurity(HWND mainWindow, const char* iniPath, HINSTANCE instance);
  ~RFTPSSecurity();

  // Re-reads the client libraries, IP homes, free files and IP rules, in that order.
  void Reload();
  // Re-reads the IP rules alone (a rule just written from the console counts at once).
  void ReloadIPRules() { LoadIPAccess(); }

  // Answers one question in place: Result 1 yes / found, 0 no; Data as the question's code says.
  void Query(RSecurityQueryStr& query);

  // The section a user's account is read from at that local address: an IP home's
  // USER=name@n where it exists, else USER=name; empty when neither exists.
  std::string AccountSection(const char* user, uint32_t localIP);

  // The anonymous password check (an e-mail address), process-wide.
  static void SetCheckAnonPass(int on);
  static int GetCheckAnonPass();

  // Exposed for the tests of the rules; each works on the question as Query has prepared it.
  int MatchAccessEntry(char* rule, RSecurityQueryStr& query);
  int MatchIPRule(const char* rule, const RSecurityQueryStr& query);
  int IsFreeFile(const char* path);

  // The loaded lists, for the tests and the setups (the list's cursor moves as it is read).
  RSimpleList<RHomeIPStr>& GetIPHomes() { return IPHomes; }
  unsigned GetClientLibCount() const { return ClientLibs.Count; }
  int GetDenyRulesFirst() const { return DenyRulesFirst; }

 private:
  // Account values.
  // Whether the configuration file can be opened for reading; WM_IniFileError when not.
  bool IniReadable();
  int GetUserValue(const RSecurityQueryStr& query, const char* key);
  int IsValueTrue();
  void GetFlag(RSecurityQueryStr& query, const char* key);
  void GetHomeDir(RSecurityQueryStr& query);
  void GetLoginMesFile(RSecurityQueryStr& query);
  void CheckPassword(RSecurityQueryStr& query);
  int ReadPassword(const RSecurityQueryStr& query, char* stored, int size);
  int CheckAnonymousPassword(const char* typed);
  void Dispatch(RSecurityQueryStr& query);
  void LogLine(int kind, const char* text);

  // Access rights.
  void CheckAccess(RSecurityQueryStr& query);
  int ScanAccessRules(const char* section, RSecurityQueryStr& query);

  // IP rules and IP homes.
  void LoadIPAccess();
  void CheckIPAccess(RSecurityQueryStr& query);
  void LoadIPHomes();
  void AddIPHomeSuffix(RSecurityQueryStr& query);

  // Ratios, free files and quota.
  void LoadFreeFiles();
  void QueryRatios(RSecurityQueryStr& query);
  void ChangeRatiosCredit(RSecurityQueryStr& query);
  void QueryQuota(RSecurityQueryStr& query);
  // Writes a figure into the question's user section; a failure is logged as a problem line
  // ending in `lost`, what the failed write leaves undone.
  int WriteUserValue(const RSecurityQueryStr& query, const char* key, const char* value,
                     const char* lost);

  // Client verification libraries.
  void LoadClientDLLs();
  void FreeClientDLLs();
  void AskClientDLLs(RSecurityQueryStr& query);
  void ScreenLine(StringEntry<const char*> entry, const char* name);

  HWND HWndMain;
  HINSTANCE HInstance;
  RSimpleList<RClientLibStr> ClientLibs;
  RSimpleList<RHomeIPStr> IPHomes;
  char IniPath[512];
  int Anonymous = 0;
  RSimpleList<std::string> FreeFiles;
  RSimpleList<std::string> AllowRules;
  RSimpleList<std::string> BounceRules;
  int DenyRulesFirst = 1;
  char Value[512];

  static int CheckAnonPass;
};

// The traditional DES crypt(3) of password with a two-character salt: the 13-character hash,
// valid until the next call. Null, or a text starting with "*", when the hashing failed.
const char* CryptPassword(const char* password, const char* salt);
