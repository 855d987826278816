/*
 * Keeps a user's disk quota by putting questions to the account database through Ask. Load
 * prepares Query for the user and decides whether the quota is on. The answers land in the shared
 * Query.Data, so each is parsed before the next question overwrites it. LastDelta remembers one
 * accepted change for UndoAdjust.
 */
#include "session/quota.h"

#include <cstring>

#include "messages/security_question.h"
#include "session/local_files.h"
#include "session/number_text.h"

RFTPQuota::RFTPQuota(HWND target) : Target(target), Enabled(0), LastDelta(0) {
  std::memset(&Query, 0, sizeof Query);
}

int RFTPQuota::Ask(int type, const char* data) {
  return AskSecurityQuestion(Target, Query, type, data, 0);
}

void RFTPQuota::Load(const char* userName, uint32_t localIP) {
  Enabled = 0;
  // A charge remembered from the previous login must not be undone on this account.
  LastDelta = 0;
  if (!SetQuestioner(Query, userName, localIP)) return;
  if (Ask(SQ_QUOTA_ENABLE, nullptr) && static_cast<signed char>(Query.Data[0]) > 0) Enabled = 1;
}

int RFTPQuota::Adjust(int64_t delta) {
  if (!Enabled) return 1;
  LastDelta = 0;
  if (delta == 0) return 1;
  char text[32];
  FormatSigned(text, sizeof text, delta);
  if (!Ask(SQ_QUOTA_CURRENT, text)) return 0;
  // Set only after acceptance, so a refused change leaves nothing to undo.
  LastDelta = delta;
  return 1;
}

void RFTPQuota::UndoAdjust() {
  if (!Enabled || LastDelta == 0) return;
  char text[32];
  FormatSigned(text, sizeof text, -LastDelta);
  Ask(SQ_QUOTA_CURRENT, text);
  LastDelta = 0;
}

void RFTPQuota::AdjustByFile(const char* localPath) {
  // An empty file changes nothing, and a later UndoAdjust must not repeat an older change.
  LastDelta = 0;
  if (!Enabled) return;
  int64_t size = FileSize(localPath);
  if (size != 0) Adjust(size);
}

bool RFTPQuota::WouldExceed(int64_t delta) {
  if (delta >= 0) return false;
  // Negating in unsigned arithmetic also works for the lowest int64_t, whose positive does not
  // fit.
  uint64_t taken = 0 - static_cast<uint64_t>(delta);
  uint64_t max = GetMax();
  uint64_t current = GetCurrent();
  // The first test keeps max - current from wrapping. With max 1000 and current 900, a delta of
  // -200 exceeds: 200 > 100.
  return current >= max || taken > max - current;
}

int64_t RFTPQuota::FileSize(const char* localPath) { return DriveFileSize(localPath); }

uint64_t RFTPQuota::GetCurrent() {
  // A change of "0" leaves the figure alone and just fetches it.
  if (!Ask(SQ_QUOTA_CURRENT, "0")) return 0;
  uint64_t value = 0;
  return ParseUnsigned(Query.Data, value) ? value : 0;
}

uint64_t RFTPQuota::GetMax() {
  if (!Ask(SQ_QUOTA_MAX, nullptr)) return 0;
  uint64_t value = 0;
  return ParseUnsigned(Query.Data, value) ? value : 0;
}
