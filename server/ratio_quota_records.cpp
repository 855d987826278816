// The answering side of the ratio and quota questions: settings through the user look-up, the
// stored credit and usage written back into the user's own section, and the free files.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/text_helpers.h"
#include "platform/profile.h"
#include "server/ftp_security.h"
#include "server/ini_keys.h"
#include "server/security_text.h"

namespace {

using security_text::CopyText;

constexpr char kChargeRefused[] = "charge refused";

}  // namespace

// Writes go to the question's own user section, the IP-home suffix included.
int RFTPSSecurity::WriteUserValue(const RSecurityQueryStr& query, const char* key,
                                  const char* value, const char* lost) {
  // A file without any write bit is read-only, also for root: the write refuses it.
  if (WritePrivateProfileString(ini::UserSection(query.User).c_str(), key, value, IniPath))
    return 1;
  // Without the write-back the stored figure would never move: a charge is refused, and what
  // could not be given back is named so that the operator can mend the record.
  char line[700];
  std::snprintf(line, sizeof(line),
                "PROBLEM: Cannot write %s of user %s to the configuration file - %s", key,
                query.User, lost);
  LogLine(LK_SECURITY, line);
  return 0;
}

void RFTPSSecurity::QueryRatios(RSecurityQueryStr& query) {
  switch (query.Type) {
    case SQ_RATIOS:
      if (!GetUserValue(query, ini::RatiosEnable) || !IsValueTrue()) return;
      CopyText(query.Data, sizeof(query.Data),
               GetUserValue(query, ini::RatiosKind) ? Value : ini::DefaultRatiosKind);
      query.Result = 1;
      return;
    case SQ_RATIO_DOWN:
    case SQ_RATIO_UP:
      if (!GetUserValue(query, query.Type == SQ_RATIO_DOWN ? ini::RatioDown : ini::RatioUp))
        return;
      CopyText(query.Data, sizeof(query.Data), Value);
      query.Result = 1;
      return;
    case SQ_RATIOS_CREDIT: ChangeRatiosCredit(query); return;
    case SQ_FREE_FILE:
      if (IsFreeFile(query.Data)) query.Result = 1;
      return;
    default: return;
  }
}

// Credits are plain decimals: "inf", "nan" or hexadecimal texts count as 0, so no stored or sent
// text can make downloads unlimited.
void RFTPSSecurity::ChangeRatiosCredit(RSecurityQueryStr& query) {
  if (!GetUserValue(query, ini::RatiosEnable) || !IsValueTrue()) return;
  double credit = 0;
  if (!GetUserValue(query, ini::RatiosCredit) ||
      !security_text::ReadPlainDecimal(Value, &credit))
    credit = 0;
  double delta = 0;
  if (!security_text::ReadPlainDecimal(query.Data, &delta)) delta = 0;
  const double total = credit + delta;
  if (!std::isfinite(total)) return;
  char text[sizeof(query.Data)];
  security_text::PrintDecimal(total, text, sizeof(text));
  std::string lost = delta < 0 ? std::string(kChargeRefused)
                                : "credit " + std::string(query.Data) + " not recorded";
  if (delta != 0 && !WriteUserValue(query, ini::RatiosCredit, text, lost.c_str())) return;
  CopyText(query.Data, sizeof(query.Data), text);
  query.Result = 1;
}

void RFTPSSecurity::LoadFreeFiles() {
  FreeFiles.Clear();
  for (int n = 1;; ++n) {
    char pattern[ini::FreeLength + 1];
    GetPrivateProfileString(ini::Ratios, ini::NumberedKey(ini::Free, n).c_str(), ini::DefText,
                            pattern, sizeof(pattern), IniPath);
    if (std::strcmp(pattern, ini::DefText) == 0) return;
    FreeFiles.Add(std::string(pattern));
  }
}

int RFTPSSecurity::IsFreeFile(const char* path) {
  std::string pattern;
  for (int more = FreeFiles.First(pattern); more; more = FreeFiles.Next(pattern)) {
    const char* subject = nullptr;
    if (pattern.find('\\') != std::string::npos) {
      subject = path;
      // "\pub\*.zip" serves every drive.
      if (pattern.size() > 2 && pattern[0] == '\\') subject = std::strchr(path, '\\');
    } else if (const char* last = std::strrchr(path, '\\')) {
      subject = last + 1;
    }
    if (subject && MatchWildcard(subject, pattern.c_str())) return 1;
  }
  return 0;
}

// Usage and maximum are 64-bit byte figures. A charge is refused while the usage is at or
// above the maximum (the operator may have lowered it), and whenever it would pass it.
void RFTPSSecurity::QueryQuota(RSecurityQueryStr& query) {
  if (!GetUserValue(query, ini::QuotaEnable) || !IsValueTrue()) return;
  if (!GetUserValue(query, ini::QuotaMaxCurrent)) return;
  uint64_t max = 0, current = 0;
  const char* rest = nullptr;
  if (!security_text::ReadUnsigned64(Value, &max, &rest) || *rest != ',' ||
      !security_text::ReadUnsigned64(rest + 1, &current))
    max = current = 0;

  if (query.Type == SQ_QUOTA_MAX) {
    std::snprintf(query.Data, sizeof(query.Data), "%" PRIu64, max);
    query.Result = 1;
    return;
  }
  int64_t delta = 0;
  if (!security_text::ReadSigned64(query.Data, &delta)) delta = 0;
  if (delta == 0) {
    std::snprintf(query.Data, sizeof(query.Data), "%" PRIu64, current);
    query.Result = 1;
    return;
  }
  if (delta < 0) {
    const uint64_t taken = 0 - static_cast<uint64_t>(delta);
    if (current >= max || taken > max - current) return;
    current += taken;
  } else {
    const uint64_t given = static_cast<uint64_t>(delta);
    current -= given > current ? current : given;
  }
  char record[64];
  std::snprintf(record, sizeof(record), "%" PRIu64 ",%" PRIu64, max, current);
  std::string lost = delta < 0 ? std::string(kChargeRefused)
                                : std::to_string(delta) + " bytes not given back";
  if (!WriteUserValue(query, ini::QuotaMaxCurrent, record, lost.c_str())) return;
  std::snprintf(query.Data, sizeof(query.Data), "%" PRIu64, current);
  query.Result = 1;
}
