// Address rules of IP-ACCESS and the IP homes of IP-HOMES, loaded at construction and Reload.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/profile.h"
#include "server/ftp_security.h"
#include "server/ini_keys.h"
#include "server/ini_lists.h"
#include "server/security_text.h"

namespace {

// One rule component against the address component at the same place.
bool ComponentMatches(const std::string& rule, const std::string& address) {
  if (rule == "*") return true;
  int64_t value = 0;
  if (!security_text::ReadInteger(address.c_str(), &value)) return false;
  const size_t dash = rule.find('-');
  if (dash != std::string::npos) {
    int64_t low = 0, high = 0;
    return security_text::ReadInteger(rule.substr(0, dash).c_str(), &low) &&
           security_text::ReadInteger(rule.c_str() + dash + 1, &high) && low <= value &&
           value <= high;
  }
  int64_t number = 0;
  return security_text::ReadInteger(rule.c_str(), &number) && number == value;
}

// The text, as much of it as the rule key holds, with a "." appended so every component ends in
// one. The whole rule counts: a cut range would widen an Allow rule or never match a Bounce rule.
std::string Dotted(const char* text) {
  std::string copy(text, strnlen(text, ini::RuleLength));
  return copy + '.';
}

}  // namespace

void RFTPSSecurity::LoadIPAccess() {
  char value[ini::RuleLength + 1];
  GetPrivateProfileString(ini::IPAccess, ini::DenyRulesFirst, ini::DefaultTrue, value,
                          sizeof(value), IniPath);
  DenyRulesFirst = ini::IsTrue(value) ? 1 : 0;

  BounceRules.Clear();
  AllowRules.Clear();
  for (auto [base, list] : {std::pair{ini::Bounce, &BounceRules}, std::pair{ini::Allow, &AllowRules}}) {
    for (int n = 1;; ++n) {
      GetPrivateProfileString(ini::IPAccess, ini::NumberedKey(base, n).c_str(), "", value,
                              sizeof(value), IniPath);
      if (!value[0]) break;
      list->Add(std::string(value));
    }
  }
}

int RFTPSSecurity::MatchIPRule(const char* rule, const RSecurityQueryStr& query) {
  const std::string address = Dotted(query.Data);
  const std::string pattern = Dotted(rule);
  size_t a = 0, p = 0;
  for (;;) {
    const size_t addressDot = address.find('.', a);
    const size_t patternDot = pattern.find('.', p);
    if (addressDot == std::string::npos || patternDot == std::string::npos) return 1;
    if (!ComponentMatches(pattern.substr(p, patternDot - p), address.substr(a, addressDot - a)))
      return 0;
    a = addressDot + 1;
    p = patternDot + 1;
  }
}

void RFTPSSecurity::CheckIPAccess(RSecurityQueryStr& query) {
  auto anyMatches = [&](RSimpleList<std::string>& rules) {
    std::string rule;
    for (int more = rules.First(rule); more; more = rules.Next(rule))
      if (MatchIPRule(rule.c_str(), query)) return true;
    return false;
  };
  if (DenyRulesFirst) {
    if (anyMatches(BounceRules)) return;
    if (anyMatches(AllowRules)) {
      query.Result = 1;
      return;
    }
  } else {
    if (anyMatches(AllowRules)) {
      query.Result = 1;
      return;
    }
    if (anyMatches(BounceRules)) return;
  }
  query.Result = AllowRules.Count == 0 ? 1 : 0;
}

void RFTPSSecurity::LoadIPHomes() {
  IPHomes.Clear();
  for (const std::string& name : ini::ReadKeyNames(ini::IPHomes, IniPath)) {
    int homeNr = 0;
    if (!ini::ParseIPHomeKey(name.c_str(), homeNr)) continue;
    char value[ini::IPHomeValueLength + 1];
    GetPrivateProfileString(ini::IPHomes, name.c_str(), "", value, sizeof(value), IniPath);
    uint32_t address = 0;
    if (!ini::ParseAddress(value, address)) continue;
    IPHomes.Add(RHomeIPStr{homeNr, address});
  }
}

// On an IP home's address the user's sections of that home are used, when they exist. The
// suffix is left off where it would not fit the name field.
std::string RFTPSSecurity::AccountSection(const char* user, uint32_t localIP) {
  RSecurityQueryStr query{};
  if (std::strlen(user) >= sizeof query.User) return "";
  std::memcpy(query.User, user, std::strlen(user) + 1);
  query.LocalIP = localIP;
  AddIPHomeSuffix(query);
  const std::string section = ini::UserSection(query.User);
  char keys[64];
  if (!GetPrivateProfileString(section.c_str(), nullptr, "", keys, sizeof keys, IniPath)) return "";
  return section;
}

void RFTPSSecurity::AddIPHomeSuffix(RSecurityQueryStr& query) {
  RHomeIPStr home{0, query.LocalIP};
  if (!IPHomes.Find(home)) return;
  char suffix[16];
  std::snprintf(suffix, sizeof(suffix), "@%d", home.HomeNr);
  const size_t length = std::strlen(query.User);
  if (length + std::strlen(suffix) >= sizeof(query.User)) return;
  std::memcpy(query.User + length, suffix, std::strlen(suffix) + 1);
  char keys[64];
  if (!GetPrivateProfileString(ini::UserSection(query.User).c_str(), nullptr, "", keys,
                               sizeof(keys), IniPath))
    query.User[length] = 0;
}
