// Reading and writing one account section for the user and group editor.
#include "ui/user_group_entry.h"

#include <sys/random.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/profile.h"
#include "server/ftp_security.h"
#include "server/ini_keys.h"
#include "server/security_text.h"
#include "ui/path_text.h"

namespace {

using TKeys = std::vector<std::pair<std::string, std::string>>;

constexpr unsigned kRatioLimit = 999999;  // a ratio reads only below this
constexpr uint64_t kKilobyte = 1024;

// The byte kinds keep their credit in bytes in the file and in kilobytes in the field, so Load
// divides by 1024 and BuildKeys multiplies back. The file kinds use one number for both.
bool IsByteKind(RRatioKind kind) {
  return kind == RRatioKind::BytesPerSession || kind == RRatioKind::BytesOverall;
}

struct KindName {
  RRatioKind Kind;
  const char* Name;
};
// Read both ways: Load looks a kind up by its text without regard to case, KindText finds the text
// for a kind. A new kind needs a row here, or KindText writes it as FilesPerSession.
constexpr KindName kKindNames[] = {
    {RRatioKind::FilesPerSession, ini::FilesPerSession},
    {RRatioKind::BytesPerSession, ini::BytesPerSession},
    {RRatioKind::FilesOverall, ini::FilesOverall},
    {RRatioKind::BytesOverall, ini::BytesOverall},
};

const char* KindText(RRatioKind kind) {
  for (const KindName& entry : kKindNames)
    if (entry.Kind == kind) return entry.Name;
  return ini::FilesPerSession;
}

std::string Decimal(uint64_t value) { return std::to_string(value); }

// "%.1f" in the C locale.
std::string OneDecimal(double value) {
  // The largest double has 309 digits before the point; with sign, point and one decimal that is
  // 312 characters, so 400 is enough.
  char buffer[400];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

// "%lu,%lu" of the quota record, both read or neither.
bool ReadQuotaPair(const std::string& text, uint64_t& max, uint64_t& current) {
  // rest is followed only after the first number was read. max may already be set when the result
  // is false, so callers use the figures only on true.
  const char* rest = nullptr;
  return security_text::ReadUnsigned64(text.c_str(), &max, &rest) && *rest == ',' &&
         security_text::ReadUnsigned64(rest + 1, &current);
}

// A kilobyte field read as "%lu", in bytes; unreadable counts as 0.
uint64_t KilobytesToBytes(const std::string& text) {
  uint64_t kilobytes = 0;
  if (!security_text::ReadUnsigned64(text.c_str(), &kilobytes)) return 0;
  // Clamps instead of wrapping round. The result is the largest multiple of 1024 that fits, so it
  // divides back to a whole kilobyte figure.
  if (kilobytes > UINT64_MAX / kKilobyte) return UINT64_MAX / kKilobyte * kKilobyte;
  return kilobytes * kKilobyte;
}

// Two lower-case letters from the host's random source.
bool DrawSalt(char salt[3]) {
  for (int i = 0; i < 2;) {
    unsigned char byte = 0;
    if (getrandom(&byte, 1, 0) != 1) return false;
    // 26 * 9 is 234. Taking 234 to 255 as well would give the first 22 letters one more chance
    // than the last four. A rejected byte leaves i alone and another is drawn.
    if (byte >= 26 * 9) continue;  // keeps every letter equally likely
    salt[i++] = static_cast<char>('a' + byte % 26);
  }
  salt[2] = 0;
  return true;
}

// A traditional crypt hash has 13 characters and starts with its two salt letters; a failure shows
// as null or a text starting with "*". Anything else must not reach the file as a password.
bool IsUsableHash(const char* hash, const char* salt) {
  return hash != nullptr && hash[0] != '*' && std::strlen(hash) == 13 &&
         std::strncmp(hash, salt, 2) == 0;
}

}  // namespace

// The comma is written even when no right is set. A path that itself holds a comma then still
// reads back whole, since ParseAccessRule splits at the last one.
std::string AccessRuleText(const RAccessStr& rule) {
  std::string text = rule.Path + ",";
  const std::pair<bool, char> letters[] = {
      {rule.Read, 'R'},   {rule.Write, 'W'}, {rule.Delete, 'M'},  {rule.Make, 'C'},
      {rule.Remove, 'D'}, {rule.List, 'L'},  {rule.Execute, 'E'}, {rule.Inherit, 'P'},
  };
  for (const auto& [set, letter] : letters)
    if (set) text += letter;
  return text;
}

RAccessStr ParseAccessRule(const std::string& value) {
  // Lower-casing covers the rights as well as the path, which is why the letters below are looked
  // up in lower case although AccessRuleText writes capitals.
  std::string text = LowerAscii(value);
  if (!text.empty() && (text[0] == ' ' || text[0] == '\t')) text.erase(0, 1);
  RAccessStr rule;
  size_t comma = text.rfind(',');
  // Without a comma the whole text is the path and the rule grants no right.
  if (comma == std::string::npos) {
    rule.Path = text;
    return rule;
  }
  // "/pub/a,b,RL" gives the path "/pub/a,b" with Read and List set. Letters not looked up below
  // are ignored.
  rule.Path = text.substr(0, comma);
  const std::string letters = text.substr(comma + 1);
  auto has = [&](char letter) { return letters.find(letter) != std::string::npos; };
  rule.Read = has('r');
  rule.Write = has('w');
  rule.Delete = has('m');
  rule.Make = has('c');
  rule.Remove = has('d');
  rule.List = has('l');
  rule.Execute = has('e');
  rule.Inherit = has('p');
  return rule;
}

bool IsStorableName(const std::string& name) {
  if (name.empty() || name[0] == '[') return false;
  // Unsigned, so that bytes from 0x80 up are not taken for negative values below 0x20 and refused.
  for (unsigned char c : name)
    if (c == '@' || c == ']' || c < 0x20 || c == 0x7f) return false;
  return true;
}

RUserGroupSection::RUserGroupSection(const char* iniPath, bool usersMode)
    : IniPath(iniPath), UsersMode(usersMode), Hasher(&CryptPassword) {}

std::string RUserGroupSection::ReadKey(const std::string& section, const char* key,
                                       bool& present) const {
  char value[ini::AccountValueLength + 1];
  // ini::DefPass serves as the default that marks a missing key, which tells it apart from a key
  // that is there but empty. A stored value equal to that marker also counts as missing.
  GetPrivateProfileString(section.c_str(), key, ini::DefPass, value, sizeof value,
                          IniPath.c_str());
  present = std::strcmp(value, ini::DefPass) != 0;
  return present ? std::string(value) : std::string();
}

RUserGroupValues RUserGroupSection::Clear() {
  LoadedSection.clear();
  StoredHash.clear();
  PasswordPresent = CreditPresent = QuotaPresent = false;
  LoadedCredit.clear();
  LoadedQuota.clear();
  Loaded = RUserGroupValues();
  return Loaded;
}

RUserGroupValues RUserGroupSection::Load(const std::string& section) {
  // Drops the previous entry's hash, credit and quota first, so nothing of it can be written into
  // the next one.
  Clear();
  LoadedSection = section;
  // Declared before the first read and alive until the return, so it spans all the key reads
  // below.
  platform::ProfileReadsAtOnce oneLook;
  RUserGroupValues values;
  bool present = false;
  // Each call overwrites present, so a caller that needs it later must copy it before the next
  // read, as PasswordPresent does.
  auto text = [&](const char* key) { return ReadKey(section, key, present); };
  // An empty flag counts as missing, as the server reads it.
  auto flag = [&](const char* key, bool missing) {
    std::string value = text(key);
    return present && !value.empty() ? ini::IsTrue(value.c_str()) : missing;
  };

  if (UsersMode) values.Group = text(ini::Group);
  StoredHash = text(ini::Password);
  PasswordPresent = present;
  values.Password = StoredHash.empty() ? "" : PasswordKept;
  values.HomeDir = LowerAscii(text(ini::HomeDir));
  values.LoginMesFile = LowerAscii(text(ini::LoginMesFile));
  // The file stores the opposite sense: a missing or empty Enable key means the account is
  // enabled.
  values.Disable = !flag(ini::Enable, true);
  values.RelPaths = flag(ini::RelPaths, false);
  values.HideHidden = flag(ini::HideHidden, false);
  values.AlwaysAllowLogin = flag(ini::AlwaysAllowLogin, false);

  values.RatiosEnable = flag(ini::RatiosEnable, false);
  const std::string kind = text(ini::RatiosKind);
  // An unknown or missing text matches no row and leaves the default, FilesPerSession.
  for (const KindName& entry : kKindNames)
    if (security_text::EqualNoCase(kind.c_str(), entry.Name)) values.Kind = entry.Kind;
  auto ratio = [&](const char* key) {
    uint64_t number = 0;
    std::string value = text(key);
    // 999998 is the highest ratio taken. A missing, unreadable or larger one shows as "1".
    bool reads = present && security_text::ReadUnsigned64(value.c_str(), &number) &&
                 number < kRatioLimit;
    return reads ? Decimal(number) : std::string("1");
  };
  values.RatioUp = ratio(ini::RatioUp);
  values.RatioDown = ratio(ini::RatioDown);
  LoadedCredit = text(ini::RatiosCredit);
  CreditPresent = present;
  // Kind must be known by now because it sets the unit: 1536 shows as "1.5" for a byte kind and
  // "1536.0" for a file kind. An unreadable credit shows as "0", while LoadedCredit keeps the
  // text.
  double credit = 0;
  if (CreditPresent && security_text::ReadPlainDecimal(LoadedCredit.c_str(), &credit))
    values.RatiosCredit = OneDecimal(IsByteKind(values.Kind) ? credit / kKilobyte : credit);

  values.QuotaEnable = flag(ini::QuotaEnable, false);
  LoadedQuota = text(ini::QuotaMaxCurrent);
  QuotaPresent = present;
  uint64_t max = 0, current = 0;
  if (QuotaPresent && ReadQuotaPair(LoadedQuota, max, current)) {
    // The division drops the remainder, so 1537 bytes show as "1". LoadedQuota keeps the exact
    // text for a store that leaves the figure alone.
    values.QuotaMax = Decimal(max / kKilobyte);
    values.QuotaCurrent = Decimal(current / kKilobyte);
  }

  // The first missing or empty number ends the list: with Access1 and Access3 but no Access2, one
  // rule is loaded.
  for (int n = 1;; ++n) {
    std::string rule = text(ini::NumberedKey(ini::Access, n).c_str());
    if (!present || rule.empty()) break;
    values.Rules.push_back(ParseAccessRule(rule));
  }
  // The baseline against which BuildKeys decides what the operator changed.
  Loaded = values;
  return values;
}

std::string RUserGroupSection::KeptText(const std::string& section, const char* key,
                                        const std::string& loaded, bool& present) const {
  // Storing under the loaded name reads the file again, because the server may have moved the
  // figure since the load. Under another name the loaded text is carried over and present stays as
  // the caller set it, so the caller must pass in the loaded flag.
  if (!LoadedSection.empty() && security_text::EqualNoCase(section.c_str(), LoadedSection.c_str()))
    return ReadKey(section, key, present);
  return loaded;
}

// The store replaces the whole section, so a key that is not added here is gone afterwards. A new
// setting has to be handled both here and in Load.
bool RUserGroupSection::BuildKeys(const std::string& section, const std::string& name,
                                  const RUserGroupValues& values, TKeys& keys) {
  const bool anonymous = UsersMode && security_text::EqualNoCase(name.c_str(), "anonymous");
  auto add = [&](const char* key, const std::string& value) { keys.emplace_back(key, value); };

  const std::string group = TrimmedText(values.Group);
  if (UsersMode && !anonymous && !group.empty()) add(ini::Group, group);

  if (!anonymous) {
    const std::string typed = TrimmedText(values.Password);
    // Three cases write a password: a new text is hashed, the untouched placeholder keeps the
    // stored hash, and an empty password that was already there stays. Clearing the field of an
    // entry that had a hash adds no key.
    if (!typed.empty() && typed != PasswordKept) {
      char salt[3];
      if (!DrawSalt(salt)) return false;
      const char* hash = Hasher(typed.c_str(), salt);
      if (!IsUsableHash(hash, salt)) return false;
      add(ini::Password, hash);
    } else if (!StoredHash.empty() && !typed.empty()) {
      add(ini::Password, StoredHash);
    } else if (PasswordPresent && StoredHash.empty() && typed.empty() &&
               TrimmedText(Loaded.Password).empty()) {
      add(ini::Password, "");  // the empty password, left untouched
    }
  }

  const std::string home = TrimmedText(values.HomeDir);
  if (!home.empty()) add(ini::HomeDir, home);
  const std::string message = TrimmedText(values.LoginMesFile);
  if (!message.empty()) add(ini::LoginMesFile, message);
  if (values.Disable) add(ini::Enable, ini::FlagNo);
  if (values.HideHidden) add(ini::HideHidden, ini::FlagYes);
  if (values.RelPaths) add(ini::RelPaths, ini::FlagYes);
  if (values.AlwaysAllowLogin) add(ini::AlwaysAllowLogin, ini::FlagYes);

  // The credit as the file holds it now, unless the operator changed it (or its unit).
  bool creditPresent = CreditPresent;
  const std::string keptCredit =
      KeptText(section, ini::RatiosCredit, LoadedCredit, creditPresent);
  // 1550 bytes show as "1.5"; left alone, 1550 is written back, not 1536. A switch between file
  // and byte kinds counts as a change, since the same digits then mean another amount.
  const bool creditUnchanged = values.RatiosCredit == Loaded.RatiosCredit &&
                               IsByteKind(values.Kind) == IsByteKind(Loaded.Kind);
  // With ratios off, the kind and both ratios are not written and load as defaults next time.
  if (values.RatiosEnable) {
    add(ini::RatiosEnable, ini::FlagYes);
    add(ini::RatiosKind, KindText(values.Kind));
    add(ini::RatioUp, values.RatioUp);
    add(ini::RatioDown, values.RatioDown);
    // Ratios that were already on with no credit key stay without one. Switching them on, or
    // changing kind or credit, writes the field's figure, "0" if it cannot be read.
    const bool recordUnchanged = values.RatiosEnable == Loaded.RatiosEnable &&
                                 values.Kind == Loaded.Kind && creditUnchanged;
    if (creditUnchanged && creditPresent) {
      add(ini::RatiosCredit, keptCredit);
    } else if (!(recordUnchanged && !creditPresent)) {
      double credit = 0;
      char text[64] = "0";
      if (security_text::ReadPlainDecimal(values.RatiosCredit.c_str(), &credit))
        security_text::PrintDecimal(IsByteKind(values.Kind) ? credit * kKilobyte : credit, text,
                                    sizeof text);
      add(ini::RatiosCredit, text);
    }
  } else if (creditPresent) {
    // Ratios may be switched on by the group or USER=ALL: the server's credit stays.
    add(ini::RatiosCredit, keptCredit);
  }

  bool quotaPresent = QuotaPresent;
  const std::string keptQuota = KeptText(section, ini::QuotaMaxCurrent, LoadedQuota, quotaPresent);
  uint64_t keptMax = 0, keptCurrent = 0;
  const bool keptReads = quotaPresent && ReadQuotaPair(keptQuota, keptMax, keptCurrent);
  if (values.QuotaEnable) {
    add(ini::QuotaEnable, ini::FlagYes);
    const bool maxUnchanged = values.QuotaMax == Loaded.QuotaMax;
    const bool currentUnchanged = values.QuotaCurrent == Loaded.QuotaCurrent;
    // With neither figure changed, the file's text goes back as it is, even if it does not read as
    // a pair.
    if (maxUnchanged && currentUnchanged && quotaPresent) {
      add(ini::QuotaMaxCurrent, keptQuota);
    } else if (!(maxUnchanged && currentUnchanged && Loaded.QuotaEnable && !quotaPresent)) {
      // Each half is decided alone. If the file holds "1536000,1537" and the maximum is changed
      // from 1500 to 2000, "2048000,1537" is written and the exact usage survives.
      const uint64_t max = maxUnchanged && keptReads ? keptMax : KilobytesToBytes(values.QuotaMax);
      const uint64_t current =
          currentUnchanged && keptReads ? keptCurrent : KilobytesToBytes(values.QuotaCurrent);
      add(ini::QuotaMaxCurrent, Decimal(max) + "," + Decimal(current));
    }
  } else if (quotaPresent) {
    // Quota may be switched on by the group or USER=ALL: the server's usage stays.
    add(ini::QuotaMaxCurrent, keptQuota);
  }

  // Rules are renumbered from 1 without gaps, because Load stops at the first gap.
  for (size_t i = 0; i < values.Rules.size(); ++i)
    add(ini::NumberedKey(ini::Access, static_cast<int>(i) + 1).c_str(),
        AccessRuleText(values.Rules[i]));
  return true;
}

RUserGroupSection::TStoreResult RUserGroupSection::Store(const std::string& section,
                                                         const std::string& name,
                                                         const RUserGroupValues& values) {
  TKeys keys;
  // The keys are complete before the file is touched, so a refused hash changes nothing.
  if (!BuildKeys(section, name, values, keys)) return HashRefused;
  std::string list;
  for (const auto& [key, value] : keys) {
    // A null character would end the entry early and turn the rest of the value into a separate
    // line of the section.
    if (value.find('\0') != std::string::npos) return WriteFailed;
    list += key + "=" + value + '\0';
  }
  // The list is a run of null-terminated "key=value" texts; the terminator of c_str() adds the
  // second null that ends it. Without keys, the null key name deletes the section.
  const BOOL written =
      keys.empty()
          ? WritePrivateProfileString(section.c_str(), nullptr, nullptr, IniPath.c_str())
          : WritePrivateProfileSection(section.c_str(), list.c_str(), IniPath.c_str());
  if (!written) return WriteFailed;

  // The fields now match the file.
  LoadedSection = section;
  Loaded = values;
  // Rebuilt from the keys just written, so a password or figure that was left out no longer counts
  // as present at the next store.
  PasswordPresent = CreditPresent = QuotaPresent = false;
  StoredHash.clear();
  for (const auto& [key, value] : keys) {
    if (key == ini::Password) {
      PasswordPresent = true;
      StoredHash = value;
    } else if (key == ini::RatiosCredit) {
      CreditPresent = true;
      LoadedCredit = value;
    } else if (key == ini::QuotaMaxCurrent) {
      QuotaPresent = true;
      LoadedQuota = value;
    }
  }
  return Stored;
}

// A null key name removes the whole section. The loaded state is not reset; that takes Clear or
// Load.
bool RUserGroupSection::Delete(const std::string& section) {
  return WritePrivateProfileString(section.c_str(), nullptr, nullptr, IniPath.c_str()) != FALSE;
}
