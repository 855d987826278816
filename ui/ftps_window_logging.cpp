// Setup > Logging...: the log file, its switch and the log filter in GLOBAL, applied at once:
// the logger's file and mask, the File menu's Logging item, the reverse name look-up and the
// socket call trace.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "foundation/text_helpers.h"
#include "net/win_socket.h"
#include "platform/owl/menu.h"
#include "platform/owl/message_box.h"
#include "platform/profile.h"
#include "server/ini_keys.h"
#include "session/ftp_session.h"
#include "ui/ftps_window.h"
#include "ui/log_mask.h"
#include "ui/logging_dialog.h"
#include "ui/menu_ids.h"

namespace {

// The eight switches of the record with their keys, defaults and filter bits, in the order
// they are written.
struct LogSwitch {
  // A member pointer lets one row serve for loading the key, comparing with the loaded record,
  // writing the key and building the mask.
  NativeUInt RSetupLoggingStr::*Field;
  const char* Key;
  const char* Default;
  int Bit;
};
const LogSwitch kSwitches[] = {
    {&RSetupLoggingStr::LogGETs, ini::LogGETs, ini::DefaultTrue, LM_GETS},
    {&RSetupLoggingStr::LogPUTs, ini::LogPUTs, ini::DefaultTrue, LM_PUTS},
    {&RSetupLoggingStr::LogSystemMes, ini::LogSystemMes, ini::DefaultTrue, LM_SYSTEMMES},
    {&RSetupLoggingStr::LogSecurityMes, ini::LogSecurityMes, ini::DefaultTrue, LM_SECURITYMES},
    {&RSetupLoggingStr::LogFTPCommands, ini::LogFTPCommands, ini::DefaultFalse, LM_FTPCOMMANDS},
    {&RSetupLoggingStr::LogFTPReplies, ini::LogFTPReplies, ini::DefaultFalse, LM_FTPREPLIES},
    {&RSetupLoggingStr::LogIPNames, ini::LogIPNames, ini::DefaultTrue, LM_IPNAMES},
    {&RSetupLoggingStr::LogDirtyDetails, ini::LogDirtyDetails, ini::DefaultFalse, LM_DIRTYDETAILS},
};

}  // namespace

// Loads the current settings into a record, lets the dialog edit it, and applies the result only
// after OK. Cancel leaves both the running server and the file untouched. A failed write undoes
// nothing: the new settings stay in force for this run.
void RFTPSWindow::CmSetupLogging() {
  WritePrivateProfileString(nullptr, nullptr, nullptr, IniPath);
  RSetupLoggingStr record{};
  // The File menu's Logging item does not touch FileLogging, so file logging paused there still
  // appears as on here.
  record.Logging = FileLogging ? 1 : 0;
  std::snprintf(record.Logfile, sizeof record.Logfile, "%s", LogFile);
  for (const LogSwitch& entry : kSwitches) {
    char value[ini::BooleanLength + 1];
    GetPrivateProfileString(ini::Global, entry.Key, entry.Default, value, sizeof value, IniPath);
    record.*entry.Field = ini::IsTrue(value) ? 1 : 0;
  }

  // The dialog changes record in place through the transfer buffer; this copy keeps the switches
  // as loaded, to tell later whether one changed.
  const RSetupLoggingStr loaded = record;

  RFTPSetupLoggingDialog dialog(this);
  dialog.SetTransferBuffer(&record);
  if (dialog.Execute() != IDOK) return;

  bool written = true;
  // Remembers a failure without stopping, so the remaining keys are still tried and one box at the
  // end reports them together.
  auto write = [&](const char* key, const char* value) {
    if (!WritePrivateProfileString(ini::Global, key, value, IniPath)) written = false;
  };
  TMenu* menu = GetMenu();
  TrimBlanks(record.Logfile);
  const bool nameChanged = strcasecmp(record.Logfile, LogFile) != 0;
  if (nameChanged) {
    std::snprintf(LogFile, sizeof LogFile, "%s", record.Logfile);
    SendMessage(GetHandle(), WM_LogMessage, LK_SETFILE, reinterpret_cast<LPARAM>(LogFile));
    write(ini::Logfile, LogFile);
    // Without a name there is nothing to switch on, so the item is grayed. A name only enables it;
    // the check mark is set further down, and only if logging is on.
    if (!LogFile[0]) {
      menu->CheckMenuItem(CM_LOGGING, MF_BYCOMMAND | MF_UNCHECKED);
      menu->EnableMenuItem(CM_LOGGING, MF_BYCOMMAND | MF_GRAYED);
    } else {
      menu->EnableMenuItem(CM_LOGGING, MF_BYCOMMAND | MF_ENABLED);
    }
  }
  const bool loggingChanged = (record.Logging != 0) != (FileLogging != 0);
  // A new name comes through here even with the switch unchanged, because the logger was just
  // given that name. If logging is off, the empty name sent below takes it away again, so nothing
  // is written to the new file.
  if (loggingChanged || nameChanged) {
    if (record.Logging) {
      FileLogging = 1;
      SendMessage(GetHandle(), WM_LogMessage, LK_SETFILE, reinterpret_cast<LPARAM>(LogFile));
      write(ini::Logging, ini::LogOn);
      // With the switch on but no name, FileLogging stays 1 and is stored as on, while the logger
      // holds an empty name and writes to the screen only.
      if (LogFile[0]) {
        menu->CheckMenuItem(CM_LOGGING, MF_BYCOMMAND | MF_CHECKED);
        char text[700];
        FormatString(text, sizeof text, IDS_LOG_LOGGING_TO_FILE, LogFile);
        LogScreen(text);
      } else {
        LogScreenString(IDS_LOG_NO_LOGFILE);
      }
    } else {
      FileLogging = 0;
      menu->CheckMenuItem(CM_LOGGING, MF_BYCOMMAND | MF_UNCHECKED);
      // An empty name is how the logger is told to stop writing a file. LogFile keeps the real
      // name, so logging can be switched on again later.
      SendMessage(GetHandle(), WM_LogMessage, LK_SETFILE, reinterpret_cast<LPARAM>(""));
      LogScreenString(IDS_LOG_SCREEN_ONLY);
      write(ini::Logging, ini::LogOff);
    }
  }

  // The switches are written together, all eight as ON or OFF, when the operator changed
  // anything; an OK that changed nothing keeps the file as it is.
  bool changed = loggingChanged || nameChanged;
  for (const LogSwitch& entry : kSwitches)
    changed = changed || (record.*entry.Field != 0) != (loaded.*entry.Field != 0);
  // The mask is rebuilt from zero even when nothing changed. With only the GET and PUT switches on
  // it is LM_GETS | LM_PUTS, and the logger drops the other kinds that have a filter bit.
  int mask = 0;
  for (const LogSwitch& entry : kSwitches) {
    const bool on = record.*entry.Field != 0;
    if (changed) write(entry.Key, on ? ini::LogOn : ini::LogOff);
    if (on) mask |= entry.Bit;
  }
  RFTPSComInterp::LookupIPNames = record.LogIPNames ? 1 : 0;
  RWinSocket::EnableTrace(record.LogDirtyDetails ? 1 : 0);
  SendMessage(GetHandle(), WM_LogMessage, LK_SETMASK, mask);

  if (!written)
    StringMessageBox(Instance, GetHandle(), IDS_BOX_CANNOT_WRITE_LOGGING,
                     MB_OK | MB_ICONEXCLAMATION, IniPath);
}
