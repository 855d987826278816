// The disk quota accountant of one session: every received chunk is charged before it is written,
// and the bytes of a file deleted, replaced or thrown away are given back. The lasting figure
// (QuotaMaxCurrent) lives in the configuration file; it is read and changed only by asking the
// account database through the main frame.
#pragma once

#include <cstdint>

#include "messages/messages.h"
#include "platform/windows.h"

class RFTPQuota {
 public:
  explicit RFTPQuota(HWND target);

  // After every login: quota on when the user's QuotaEnable is true.
  void Load(const char* userName, uint32_t localIP);

  // Negative delta takes space, positive gives it back. 1 allowed, 0 refused (over quota).
  int Adjust(int64_t delta);
  // Gives back the change the last accepted Adjust made (if any) and forgets it.
  void UndoAdjust();
  // Gives the file's bytes back to the quota (a file about to be deleted or replaced).
  void AdjustByFile(const char* localPath);

  // Whether a charge of -delta bytes passes the maximum as the record stands now: tells a
  // refusal over quota from one whose record could not be written.
  bool WouldExceed(int64_t delta);

  static int64_t FileSize(const char* localPath);
  uint64_t GetCurrent();
  uint64_t GetMax();
  int IsEnabled() const { return Enabled; }

 private:
  int Ask(int type, const char* data);

  HWND Target;
  NativeInt Enabled;
  int64_t LastDelta;
  RSecurityQueryStr Query;
};
