// Setup > FTP-Server...: the server settings of GLOBAL, the IP homes and the free files, edited
// in the server setup and applied to the running server at once; a new port restarts it.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/owl/message_box.h"
#include "platform/profile.h"
#include "server/ftp_manager.h"
#include "server/ftp_security.h"
#include "server/ini_keys.h"
#include "server/ini_lists.h"
#include "session/ftp_session.h"
#include "session/links.h"
#include "ui/ftps_window.h"
#include "ui/server_setup_dialog.h"

namespace {

// The GLOBAL settings the dialog edits, as stored.
struct RServerSettings {
  uint32_t PortNr = ini::DefaultPortNr;
  int32_t MaxNrUsers = ini::DefaultMaxNrUsers;
  int32_t MaxNrAnonymous = ini::DefaultMaxNrAnonymous;
  int32_t TimeoutUser = ini::DefaultTimeoutUser;
  int32_t TimeoutAnonymous = ini::DefaultTimeoutAnonymous;
  int CheckAnonPass = 0;
};

// A number replaces its default only when the key gives a text that reads as one.
template <typename Number>
void ReadSetupNumber(const char* key, Number& value, const char* iniPath) {
  char text[ini::SetupNumberLength + 1];
  if (GetPrivateProfileString(ini::Global, key, "", text, sizeof text, iniPath) == 0) return;
  if constexpr (std::is_unsigned_v<Number>)
    ini::ParseUnsigned(text, value);
  else
    ini::ParseSigned(text, value);
}

RServerSettings ReadServerSettings(const char* iniPath) {
  RServerSettings settings;
  ReadSetupNumber(ini::PortNr, settings.PortNr, iniPath);
  ReadSetupNumber(ini::MaxNrUsers, settings.MaxNrUsers, iniPath);
  ReadSetupNumber(ini::MaxNrAnonymous, settings.MaxNrAnonymous, iniPath);
  ReadSetupNumber(ini::TimeoutUser, settings.TimeoutUser, iniPath);
  ReadSetupNumber(ini::TimeoutAnonymous, settings.TimeoutAnonymous, iniPath);
  char text[ini::SetupNumberLength + 1];
  GetPrivateProfileString(ini::Global, ini::CheckAnonPass, ini::DefaultFalse, text, sizeof text,
                          iniPath);
  settings.CheckAnonPass = ini::IsTrue(text) ? 1 : 0;
  return settings;
}

// A limit or time-out: a negative value is shown as an empty field.
void ShowSigned(int32_t value, char (&field)[12]) {
  if (value < 0)
    field[0] = 0;
  else
    std::snprintf(field, sizeof field, "%d", value);
}

// A field the operator left as it was shown keeps the stored value, so a value the dialog cannot
// take is never written back. An edited one: empty means empty; otherwise it must read as a
// number (anything after the number is ignored).
template <typename Number>
bool ReadField(const char* field, const char* shown, Number stored, Number empty, Number& value) {
  if (std::strcmp(field, shown) == 0) {
    value = stored;
    return true;
  }
  if (field[0] == 0) {
    value = empty;
    return true;
  }
  if constexpr (std::is_unsigned_v<Number>)
    return ini::ParseUnsigned(field, value);
  else
    return ini::ParseSigned(field, value);
}

// The port, limits and time-outs the operator left in the record; false when one does not read
// or a changed port lies outside 0 (the system's choice) to 65535.
bool ReadNumbers(const RSetupServerStr& record, const RSetupServerStr& shown,
                 const RServerSettings& old, RServerSettings& now) {
  if (!ReadField(record.PortNr, shown.PortNr, old.PortNr, uint32_t(ini::DefaultPortNr), now.PortNr))
    return false;
  if (now.PortNr != old.PortNr && now.PortNr > 65535) return false;
  return ReadField(record.MaxNrUsers, shown.MaxNrUsers, old.MaxNrUsers, -1, now.MaxNrUsers) &&
         ReadField(record.MaxNrAnonymous, shown.MaxNrAnonymous, old.MaxNrAnonymous, -1,
                   now.MaxNrAnonymous) &&
         ReadField(record.TimeoutUser, shown.TimeoutUser, old.TimeoutUser, -1, now.TimeoutUser) &&
         ReadField(record.TimeoutAnonymous, shown.TimeoutAnonymous, old.TimeoutAnonymous, -1,
                   now.TimeoutAnonymous);
}

// Gives section exactly these key=value entries in one write; with none it goes.
bool ReplaceSection(const char* section, const std::vector<std::string>& entries,
                    const char* iniPath) {
  if (entries.empty()) return WritePrivateProfileString(section, nullptr, nullptr, iniPath);
  std::string block;
  for (const std::string& entry : entries) block.append(entry).push_back('\0');
  block.push_back('\0');
  return WritePrivateProfileSection(section, block.data(), iniPath);
}

// The entries of IP-HOMES and RATIOS for these lists, numbered as they are written.
std::vector<std::string> HomeEntries(RIPHomeList& homes) {
  std::vector<std::string> entries;
  RIPHomeStr home;
  for (NativeUInt i = 0; homes.GetAt(home, i); ++i)
    entries.push_back(ini::NumberedKey(ini::IP, home.HomeNr) + "=" + home.IPText);
  return entries;
}
std::vector<std::string> FreeFileEntries(RSimpleList<std::string>& freeFiles) {
  std::vector<std::string> entries;
  std::string pattern;
  for (NativeUInt i = 0; freeFiles.GetAt(pattern, i); ++i)
    entries.push_back(ini::NumberedKey(ini::Free, int(i) + 1) + "=" + pattern);
  return entries;
}

}  // namespace

void RFTPSWindow::ReadFreeFiles(RSimpleList<std::string>& freeFiles) {
  freeFiles.Clear();
  for (const std::string& pattern : ini::ReadTextList(ini::Ratios, ini::Free, ini::FreeLength, IniPath))
    freeFiles.Add(pattern);
}

void RFTPSWindow::CmSetupServer() {
  // Grayed without a configuration file: nothing could be stored.
  if (!IniPath[0]) return;
  WritePrivateProfileString(nullptr, nullptr, nullptr, IniPath);
  const RServerSettings old = ReadServerSettings(IniPath);

  RSetupServerStr record{};
  std::snprintf(record.PortNr, sizeof record.PortNr, "%u", old.PortNr);
  ShowSigned(old.MaxNrUsers, record.MaxNrUsers);
  ShowSigned(old.MaxNrAnonymous, record.MaxNrAnonymous);
  ShowSigned(old.TimeoutUser, record.TimeoutUser);
  ShowSigned(old.TimeoutAnonymous, record.TimeoutAnonymous);
  record.Security = SecurityOff ? 0 : 1;
  record.CheckAnonPass = NativeUInt(old.CheckAnonPass);
  char* names[] = {record.DirChangeMesFile, record.DirChangeMesFile2, record.LinkFile,
                   record.LinkFile2};
  const char* nameKeys[] = {ini::DirChangeMesFile, ini::DirChangeMesFile2, ini::LinkFile,
                            ini::LinkFile2};
  for (int i = 0; i < 4; ++i)
    GetPrivateProfileString(ini::Global, nameKeys[i], "", names[i], ini::FileNameLength + 1,
                            IniPath);
  const RSetupServerStr shown = record;
  const char* shownNames[] = {shown.DirChangeMesFile, shown.DirChangeMesFile2, shown.LinkFile,
                              shown.LinkFile2};

  RIPHomeList homes;
  ReadIPHomes(homes);
  RSimpleList<std::string> freeFiles;
  ReadFreeFiles(freeFiles);
  const std::vector<std::string> loadedHomes = HomeEntries(homes);
  const std::vector<std::string> loadedFreeFiles = FreeFileEntries(freeFiles);

  RServerSettings now;
  for (;;) {
    RFTPSetupServerDialog dialog(this, &homes, &freeFiles);
    dialog.SetTransferBuffer(&record);
    if (dialog.Execute() != IDOK) return;
    if (ReadNumbers(record, shown, old, now)) break;
    MessageBeep(MB_ICONWARNING);
  }
  now.CheckAnonPass = record.CheckAnonPass ? 1 : 0;

  bool allWritten = true;
  auto write = [&](const char* key, const char* value) {
    const bool written = WritePrivateProfileString(ini::Global, key, value, IniPath);
    allWritten = allWritten && written;
    return written;
  };
  char text[32];

  const bool portChanged = now.PortNr != old.PortNr;
  bool portWritten = false;
  if (portChanged) {
    std::snprintf(text, sizeof text, "%u", now.PortNr);
    portWritten = write(ini::PortNr, text);
  }
  const struct {
    const char* Key;
    int32_t Old, Now;
  } numbers[] = {
      {ini::MaxNrUsers, old.MaxNrUsers, now.MaxNrUsers},
      {ini::MaxNrAnonymous, old.MaxNrAnonymous, now.MaxNrAnonymous},
      {ini::TimeoutUser, old.TimeoutUser, now.TimeoutUser},
      {ini::TimeoutAnonymous, old.TimeoutAnonymous, now.TimeoutAnonymous},
  };
  for (const auto& number : numbers) {
    if (number.Now == number.Old) continue;
    std::snprintf(text, sizeof text, "%d", number.Now);
    write(number.Key, text);
  }
  RFTPSComInterp::SetMaxUsers(now.MaxNrUsers, now.MaxNrAnonymous);
  RFTPSComInterp::SetTimeouts(now.TimeoutUser, now.TimeoutAnonymous);

  // The box shows whether security is on; it was switched when it now says what the flag denies.
  if (record.Security == NativeUInt(SecurityOff)) {
    if (record.Security) {
      if (!Security) Security = new RFTPSSecurity(GetHandle(), IniPath, Instance);
      SecurityOff = 0;
      if (Manager) Manager->SetSecurity(1);
      write(ini::Security, ini::SecurityOnText);
    } else {
      delete Security;
      Security = nullptr;
      SecurityOff = 1;
      if (Manager) Manager->SetSecurity(0);
      LogScreenString(IDS_LOG_SECURITY_OFF);
      write(ini::Security, ini::SecurityOffText);
    }
  }

  if (now.CheckAnonPass != old.CheckAnonPass) {
    write(ini::CheckAnonPass, now.CheckAnonPass ? ini::CheckAnonPassYes : ini::CheckAnonPassNo);
    RFTPSSecurity::SetCheckAnonPass(now.CheckAnonPass);
  }

  for (int i = 0; i < 4; ++i)
    if (strcasecmp(names[i], shownNames[i]) != 0)
      write(nameKeys[i], names[i]);
  RFTPSComInterp::SetDirChangeMesFiles(record.DirChangeMesFile, record.DirChangeMesFile2);
  RLinks::SetLinkFiles(record.LinkFile, record.LinkFile2);

  // A list section is replaced whole, numbered in list order, so a failure leaves it as it was;
  // one the operator left as it was loaded is not written at all.
  const std::vector<std::string> homeEntries = HomeEntries(homes);
  if (homeEntries != loadedHomes)
    allWritten = ReplaceSection(ini::IPHomes, homeEntries, IniPath) && allWritten;
  const std::vector<std::string> freeFileEntries = FreeFileEntries(freeFiles);
  if (freeFileEntries != loadedFreeFiles)
    allWritten = ReplaceSection(ini::Ratios, freeFileEntries, IniPath) && allWritten;

  if (Security) Security->Reload();

  // A port that could not be stored would be lost at the next start: the server keeps its own.
  if (portChanged && portWritten) {
    LogScreenString(IDS_LOG_RESTARTING);
    RFTPSManager* previous = Manager;
    Manager = nullptr;
    delete previous;
    Manager = new RFTPSManager(this, Instance, IniPath, 0);
    Manager->SetSecurity(SecurityOff ? 0 : 1);
  }

  RStatusStr status = {STB_LIMITS, int32_t(RFTPSComInterp::MaxNrUsers),
                       int32_t(RFTPSComInterp::MaxNrAnonymous)};
  SendMessage(GetHandle(), WM_StatusUpdate, 0, reinterpret_cast<LPARAM>(&status));
  status = {STB_USERS, int32_t(RFTPSComInterp::NrSessions), int32_t(RFTPSComInterp::NrAnonymous)};
  SendMessage(GetHandle(), WM_StatusUpdate, 0, reinterpret_cast<LPARAM>(&status));

  if (!allWritten) {
    char box[700];
    FormatString(box, sizeof box,
                 portChanged && !portWritten ? IDS_BOX_CANNOT_STORE_PORT : IDS_BOX_CANNOT_STORE_SERVER,
                 IniPath);
    SplitMessageBox(GetHandle(), box, MB_OK | MB_ICONEXCLAMATION);
  }
}
