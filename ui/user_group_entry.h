// One account entry of TARVIX.INI as the user and group editor shows it: read from its USER=,
// USER=name@n or GROUP= section, and written back in one write that either replaces the whole
// section or leaves the file as it was.
//
// Values are texts as the editor's fields hold them: paths lower-cased, ratio texts as numbers,
// the credit in files or kilobytes, quota figures in kilobytes. What the operator did not change
// is written back as the file holds it when the store runs, so figures the server keeps up to
// date (ratio credit, quota usage) and stored texts that the fields show rounded are not lost.
#pragma once

#include <string>
#include <vector>

// One access rule: a path and the rights of its letters R W M C D L E P.
struct RAccessStr {
  std::string Path;
  bool Read = false;     // R
  bool Write = false;    // W
  bool Delete = false;   // M: delete, rename and overwrite files
  bool Make = false;     // C: make directories
  bool Remove = false;   // D: remove directories
  bool List = false;     // L
  bool Execute = false;  // E
  bool Inherit = false;  // P: the rule covers sub-directories
  bool operator==(const RAccessStr&) const = default;
};

// "path,LETTERS" as the file holds a rule; ParseAccessRule reads one value of an Access<n> key
// (lower-cased, one leading blank or tab dropped, split at the last comma).
std::string AccessRuleText(const RAccessStr& rule);
RAccessStr ParseAccessRule(const std::string& value);

enum class RRatioKind { FilesPerSession, BytesPerSession, FilesOverall, BytesOverall };

// The editor's fields of one entry.
struct RUserGroupValues {
  std::string Group;     // users only: the user's group
  std::string Password;  // the password field; PasswordKept while the stored hash is kept
  std::string HomeDir;
  // Miscellaneous.
  bool Disable = false;
  bool RelPaths = false;
  bool HideHidden = false;
  bool AlwaysAllowLogin = false;
  std::string LoginMesFile;
  // Upload/download ratios.
  bool RatiosEnable = false;
  RRatioKind Kind = RRatioKind::FilesPerSession;
  std::string RatioUp = "1";
  std::string RatioDown = "1";
  std::string RatiosCredit = "0";  // files, or kilobytes for the byte kinds
  // Disk quota, in kilobytes.
  bool QuotaEnable = false;
  std::string QuotaMax = "0";
  std::string QuotaCurrent = "0";
  std::vector<RAccessStr> Rules;
  bool operator==(const RUserGroupValues&) const = default;
};

// What the password field shows while the stored hash is kept.
inline constexpr char PasswordKept[] = "<<Encrypted>>";

// Whether a user or group name can name a section: not empty, no "[" first, no "@", "]",
// control character or line break.
bool IsStorableName(const std::string& name);

class RUserGroupSection {
 public:
  enum TStoreResult {
    Stored,
    WriteFailed,   // the file could not be written: nothing changed
    HashRefused,   // crypt gave no usable hash for the new password: nothing written
  };
  // The password hashing, replaceable for tests: the 13-character hash, or null / a text starting
  // with "*" when it failed.
  using THasher = const char* (*)(const char* password, const char* salt);

  // iniPath: host path of TARVIX.INI. Users or groups decides the Group key and the Anonymous
  // rules.
  RUserGroupSection(const char* iniPath, bool usersMode);

  // Reads the section (e.g. "USER=bob@1") into the values; a missing one gives the defaults.
  RUserGroupValues Load(const std::string& section);
  // Defaults, and no section loaded.
  RUserGroupValues Clear();

  // Writes the values as section: every key that differs from its default, in the file's
  // order; with none the section is deleted. name is the entry's name without its home suffix
  // (the Anonymous account gets no Password). On success the values become the loaded ones.
  TStoreResult Store(const std::string& section, const std::string& name,
                     const RUserGroupValues& values);
  // Deletes the section; false when the file could not be written.
  bool Delete(const std::string& section);

  void SetHasher(THasher hasher) { Hasher = hasher; }

 private:
  // The key list the store writes, or false when the new password's hash was refused.
  bool BuildKeys(const std::string& section, const std::string& name,
                 const RUserGroupValues& values,
                 std::vector<std::pair<std::string, std::string>>& keys);
  // Read at the store from the section being written when it is the loaded one, else as loaded.
  std::string KeptText(const std::string& section, const char* key, const std::string& loaded,
                       bool& present) const;
  std::string ReadKey(const std::string& section, const char* key, bool& present) const;

  std::string IniPath;
  bool UsersMode;
  THasher Hasher;
  std::string LoadedSection;   // empty when nothing is loaded
  RUserGroupValues Loaded;     // the fields as loaded (or last stored)
  std::string StoredHash;      // the Password value read at load
  bool PasswordPresent = false;
  std::string LoadedCredit;    // RatiosCredit and QuotaMaxCurrent as the file held them
  bool CreditPresent = false;
  std::string LoadedQuota;
  bool QuotaPresent = false;
};
