/*
 * Charges downloads against a credit and adds to it for uploads. Load picks the credit type and
 * factor for the user; ChargeDownload then records what it took in LastCharge, which
 * RefundDownload returns. Per-session types work on the Credit member alone, while the overall
 * types read and change the stored credit through Ask. Each answer replaces the previous one in
 * the shared Query.Data.
 */
#include "session/ratios.h"

#include <cstring>
#include <strings.h>

#include "messages/security_question.h"
#include "session/local_files.h"
#include "session/number_text.h"

RFTPRatios::RFTPRatios(HWND target)
    : Target(target), Enabled(0), Type(RATIO_FILES_PER_SESSION), Factor(1.0), Credit(0),
      LastCharge(0) {
  std::memset(&Query, 0, sizeof Query);
}

int RFTPRatios::Ask(int type, const char* data) {
  return AskSecurityQuestion(Target, Query, type, data, 0);
}

double RFTPRatios::ReadStoredCredit() {
  double value = 0;
  // The same question reads and changes the credit: a delta of "0" only reads it. A failed
  // question or an unreadable answer counts as no credit.
  if (!Ask(SQ_RATIOS_CREDIT, "0") || !ParseDouble(Query.Data, value)) return 0;
  return value;
}

int RFTPRatios::ChangeStoredCredit(double delta) {
  char text[64];
  FormatCredit(text, sizeof text, delta);
  return Ask(SQ_RATIOS_CREDIT, text);
}

uint32_t RFTPRatios::AskFactor(int type) {
  if (!Enabled) return 1;
  uint64_t value = 0;
  // A missing, unreadable or zero answer becomes 1, a neutral value for the division in Load.
  if (!Ask(type, nullptr) || !ParseUnsigned(Query.Data, value) || value == 0) return 1;
  return static_cast<uint32_t>(value);
}

void RFTPRatios::Load(const char* userName, uint32_t localIP) {
  Enabled = 0;
  LastCharge = 0;
  if (!SetQuestioner(Query, userName, localIP)) return;
  if (!Ask(SQ_RATIOS, nullptr)) return;
  // Must be set before the factors are asked for, because AskFactor returns 1 without asking while
  // Enabled is 0.
  Enabled = 1;
  if (strcasecmp(Query.Data, RatiosBytesPerSession) == 0)
    Type = RATIO_BYTES_PER_SESSION;
  else if (strcasecmp(Query.Data, RatiosBytesOverall) == 0)
    Type = RATIO_BYTES_OVERALL;
  else if (strcasecmp(Query.Data, RatiosFilesOverall) == 0)
    Type = RATIO_FILES_OVERALL;
  else
    Type = RATIO_FILES_PER_SESSION;
  double down = GetRatioDown();
  double up = GetRatioUp();
  // With down 3 and up 1 the factor is 3, so one uploaded file earns three downloads.
  Factor = down / up;
  // A per-session credit starts from the stored one and is never written back.
  if (Type == RATIO_FILES_PER_SESSION || Type == RATIO_BYTES_PER_SESSION)
    Credit = ReadStoredCredit();
}

int RFTPRatios::ChargeDownload(const char* localPath) {
  if (!Enabled) return 1;
  LastCharge = 0;
  // A free file passes with LastCharge still 0, so a later refund gives nothing back.
  if (Ask(SQ_FREE_FILE, localPath)) return 1;
  switch (Type) {
    case RATIO_FILES_PER_SESSION:
      // The margin below 1 absorbs rounding in fractional credits, such as three uploads at a
      // factor of 1/3.
      if (Credit < 0.99) return 0;
      LastCharge = 1;
      Credit -= 1;
      return 1;
    case RATIO_BYTES_PER_SESSION: {
      int64_t size = FileSize(localPath);
      // One byte of tolerance: a file of 1000 bytes passes with a credit of 999 and leaves -1.
      if (static_cast<double>(size - 1) > Credit) return 0;
      LastCharge = static_cast<uint64_t>(size);
      Credit -= static_cast<double>(size);
      return 1;
    }
    case RATIO_FILES_OVERALL:
    case RATIO_BYTES_OVERALL: {
      // Read afresh for each charge, since the stored credit outlives this session and may have
      // changed since the last reading.
      Credit = ReadStoredCredit();
      uint64_t amount = Type == RATIO_BYTES_OVERALL ? static_cast<uint64_t>(FileSize(localPath)) : 1;
      if (static_cast<double>(amount) > Credit + 0.01) return 0;
      // A charge the account database could not write back is no charge: refuse the download.
      if (!ChangeStoredCredit(-static_cast<double>(amount))) return 0;
      LastCharge = amount;
      return 1;
    }
    default:
      return 0;
  }
}

void RFTPRatios::RefundDownload() {
  if (!Enabled || LastCharge == 0) return;
  if (Type == RATIO_FILES_PER_SESSION || Type == RATIO_BYTES_PER_SESSION)
    Credit += static_cast<double>(LastCharge);
  else
    ChangeStoredCredit(static_cast<double>(LastCharge));
  // Given back once: a second refund of the same charge would create credit.
  LastCharge = 0;
}

void RFTPRatios::CreditUpload(uint64_t transferBytes) {
  if (!Enabled || transferBytes == 0) return;
  // A file type earns for one file whatever its size; a byte type earns per byte, so 1000 bytes at
  // factor 3 give 3000.
  double amount = IsByteType(Type) ? static_cast<double>(transferBytes) : 1.0;
  double credit = Factor * amount;
  if (Type == RATIO_FILES_PER_SESSION || Type == RATIO_BYTES_PER_SESSION)
    Credit += credit;
  else
    ChangeStoredCredit(credit);
}

int64_t RFTPRatios::FileSize(const char* localPath) { return DriveFileSize(localPath); }

double RFTPRatios::GetCredit() {
  if (Type == RATIO_FILES_PER_SESSION || Type == RATIO_BYTES_PER_SESSION) return Credit;
  if (Type == RATIO_FILES_OVERALL || Type == RATIO_BYTES_OVERALL) {
    // Refreshes the member too, so Credit is just the latest reading for the overall types.
    Credit = ReadStoredCredit();
    return Credit;
  }
  return 0;
}

uint32_t RFTPRatios::GetRatioUp() { return AskFactor(SQ_RATIO_UP); }
uint32_t RFTPRatios::GetRatioDown() { return AskFactor(SQ_RATIO_DOWN); }
