// The upload/download ratio accountant of one session: a download is charged against a credit
// before it starts and given back when it fails; a successful upload earns credit by the factor
// RatioDown / RatioUp. Credit counts files or bytes, for the session only or over all sessions;
// the stored credit (RatiosCredit) is read and changed only through the account database.
#pragma once

#include <cstdint>

#include "messages/messages.h"
#include "platform/windows.h"

enum {
  RATIO_FILES_PER_SESSION = 0,
  RATIO_BYTES_PER_SESSION = 1,
  RATIO_FILES_OVERALL = 2,
  RATIO_BYTES_OVERALL = 3,
};

class RFTPRatios {
 public:
  explicit RFTPRatios(HWND target);

  // After every login: ratios on when the account database says so.
  void Load(const char* userName, uint32_t localIP);

  // 1 allowed (and charged), 0 refused for lack of credit.
  int ChargeDownload(const char* localPath);
  // Gives the last download charge back once (a failed, aborted or never started download).
  void RefundDownload();
  // Credit for a successful upload of `transferBytes` bytes (the bytes of this transfer, not the
  // whole file's size); an empty upload earns nothing.
  void CreditUpload(uint64_t transferBytes);

  static int64_t FileSize(const char* localPath);
  double GetCredit();
  uint32_t GetRatioUp();
  uint32_t GetRatioDown();
  int IsEnabled() const { return Enabled; }
  int GetType() const { return Type; }

 private:
  int Ask(int type, const char* data);
  double ReadStoredCredit();
  int ChangeStoredCredit(double delta);  // 1 when the new credit was stored
  uint32_t AskFactor(int type);
  static int IsByteType(int type) {
    return type == RATIO_BYTES_PER_SESSION || type == RATIO_BYTES_OVERALL;
  }

  HWND Target;
  NativeInt Enabled;
  NativeInt Type;
  double Factor;
  double Credit;
  uint64_t LastCharge;
  RSecurityQueryStr Query;
};
