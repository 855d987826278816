// Per-path access rights: the Access<n> rules of the user's section, then the group's, then
// USER=ALL's; the first rule that applies to the path decides.
#include <cstring>
#include <string>

#include "platform/profile.h"
#include "server/ftp_security.h"
#include "server/ini_keys.h"
#include "server/security_text.h"

namespace {

bool HasLetter(const char* letters, char upper) {
  for (const char* p = letters; *p; ++p)
    if (*p == upper || *p == upper - 'A' + 'a') return true;
  return false;
}

bool Grants(const char* letters, uint32_t type) {
  switch (type) {
    case SQ_READ_FILE: return HasLetter(letters, 'R');
    case SQ_WRITE_FILE: return HasLetter(letters, 'W') || HasLetter(letters, 'M');
    case SQ_DELETE_FILE: return HasLetter(letters, 'M');
    case SQ_MAKE_DIR: return HasLetter(letters, 'C');
    case SQ_REMOVE_DIR: return HasLetter(letters, 'D');
    case SQ_LIST: return HasLetter(letters, 'L');
    case SQ_EXECUTE: return HasLetter(letters, 'E');
    case SQ_CHANGE_DIR:
      for (char right : {'R', 'W', 'M', 'C', 'D', 'L', 'E'})
        if (HasLetter(letters, right)) return true;
      return false;
    default: return false;
  }
}

// Questions about a file, which a rule also covers when the file lies directly in its path.
bool IsFileQuestion(uint32_t type) {
  return type == SQ_WRITE_FILE || type == SQ_READ_FILE || type == SQ_DELETE_FILE ||
         type == SQ_EXECUTE;
}

}  // namespace

int RFTPSSecurity::MatchAccessEntry(char* rule, RSecurityQueryStr& query) {
  char* comma = std::strrchr(rule, ',');
  if (!comma || comma == rule) return 0;
  *comma = 0;
  const char* letters = comma + 1;
  std::string path = rule;

  const char* data = query.Data;
  if (strnlen(data, sizeof(query.Data)) < 3) return 0;
  // A rule without a drive serves every drive.
  const char* local = path[0] == '\\' ? data + 2 : data;
  const size_t localLength = std::strlen(local);
  // Only whole components match: c:\pub must not cover c:\public.
  if (localLength > path.size() && path.back() != '\\') path += '\\';
  const size_t r = path.size();

  bool applies = false;
  if (HasLetter(letters, 'P')) {
    applies = security_text::PrefixEqualNoCase(local, path.c_str(), r) && localLength >= r;
  } else if (localLength == r && security_text::EqualNoCase(local, path.c_str())) {
    applies = true;
  } else if (IsFileQuestion(query.Type)) {
    const char* last = std::strrchr(local, '\\');
    applies = last && r == static_cast<size_t>(last - local) + 1 &&
              security_text::PrefixEqualNoCase(local, path.c_str(), r);
  }
  if (!applies) return 0;
  if (Grants(letters, query.Type)) query.Result = 1;
  return 1;
}

// 1 when one of the section's rules applied (the answer then stands).
int RFTPSSecurity::ScanAccessRules(const char* section, RSecurityQueryStr& query) {
  for (int n = 1;; ++n) {
    char rule[ini::AccountValueLength + 1];
    GetPrivateProfileString(section, ini::NumberedKey(ini::Access, n).c_str(), "", rule,
                            sizeof(rule), IniPath);
    if (!rule[0]) return 0;
    if (MatchAccessEntry(rule, query)) return 1;
  }
}

void RFTPSSecurity::CheckAccess(RSecurityQueryStr& query) {
  const std::string userSection = ini::UserSection(query.User);
  if (ScanAccessRules(userSection.c_str(), query)) return;
  if (Anonymous) return;
  char group[ini::GroupLookupLength + 1];
  GetPrivateProfileString(userSection.c_str(), ini::Group, "", group, sizeof(group), IniPath);
  if (group[0] && ScanAccessRules(ini::GroupSection(group).c_str(), query)) return;
  ScanAccessRules(ini::UserAll, query);
}
