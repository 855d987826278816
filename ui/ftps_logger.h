// The server's log: filters each request by its kind and the mask, stamps it with its level and
// the local time, shows it on screen and appends it to the log file.
#pragma once

#include <cstdio>

#include "platform/windows.h"
#include "ui/logger.h"

class RFTPSLogger : public RLogger {
 public:
  // logFile may be null (screen only).
  RFTPSLogger(TWindow* parent, int id, const char* logFile, int mask);

  // One WM_LogMessage: for LK_SETMASK the value is the mask, else a pointer to the text.
  void Log(WPARAM kind, LPARAM value);

  const char* GetLogFile() const { return LogFile; }
  int GetMask() const { return Mask; }

  // The level printed for a kind, and its filter bit (0 for none).
  static int LevelOf(int kind);
  static int FilterBitOf(int kind);
  // "%a %d%b%y %X" of the time in the C locale.
  static void FormatTime(time_t when, char* buffer, int size);
  // Without a screen, every line shown in the screen log is also written here (null: nowhere).
  static void SetEcho(FILE* stream);

 private:
  void ShowLine(const char* line);
  TWindow* Owner;
  char LogFile[512];
  int Mask;
};
