// RFTPSetupLoggingDialog: Setup > Logging...'s dialog over its RSetupLoggingStr: the log file
// and its switch, and the eight kinds of log lines that pass the filter. OK takes the record
// only with an empty file name or an absolute one (a drive, ":\" and more), both ends trimmed.
#pragma once

#include "platform/owl/dialog.h"
#include "platform/windows.h"
#include "server/ini_keys.h"

class TEdit;

// The dialog's transfer buffer, in the order the dialog makes its controls.
struct RSetupLoggingStr {
  NativeUInt LogGETs;         // check box 103 "Log file GETs (sending)"
  NativeUInt LogPUTs;         // check box 104 "Log file PUTs (receiving)"
  NativeUInt LogSystemMes;    // check box 105 "Log system messages"
  NativeUInt LogSecurityMes;  // check box 106 "Log security messages"
  NativeUInt LogFTPCommands;  // check box 107 "Log FTP commands"
  NativeUInt LogFTPReplies;   // check box 108 "Log FTP replies"
  NativeUInt LogIPNames;      // check box 109 "Log IP Names"
  NativeUInt LogDirtyDetails; // check box 110 "Log WinSock activity"
  NativeUInt Logging;         // check box 101 "Enable logging to file"
  char Logfile[ini::LogfileLength + 1];  // edit 102: as long as the frame's own name
};

class RFTPSetupLoggingDialog : public TDialog {
 public:
  explicit RFTPSetupLoggingDialog(TWindow* parent);
  void SetupWindow() override;
  void CmOk() override;

  TEdit* GetLogfileEdit() const { return LogfileEdit; }

  // An empty name, or one of the form drive, ":\" and at least one character more.
  static bool IsLogfileName(const char* trimmed);

 private:
  TEdit* LogfileEdit;
};
