// Reading the numbered key families of the configuration file (ini_keys.h) through the profile
// functions, so every part stops at the same gap.
#pragma once

#include <string>
#include <vector>

namespace ini {

// base1, base2, ... of section, each cut to `length` characters.
// Text lists (SignOn, SignOff, Free): an empty value is an entry; the list ends at the first
// missing key (read with the default DefText, which also ends it when written literally).
std::vector<std::string> ReadTextList(const char* section, const char* base, int length,
                                      const char* iniPath);
// Rule lists (Access, Allow, Bounce, ClientCheckDLL): the list ends at the first key that is
// missing or empty.
std::vector<std::string> ReadRuleList(const char* section, const char* base, int length,
                                      const char* iniPath);
// Every key name of section, in file order, however long the list: a list cut short would lose
// the keys beyond it (IP-HOMES, where every IP<n> counts, is rewritten from what was read).
std::vector<std::string> ReadKeyNames(const char* section, const char* iniPath);

// The entries of a whole section as WritePrivateProfileSection takes them: "key=value" and a 0
// each; the caller ends the list with one more 0.
void AppendEntry(std::string& section, const std::string& key, const std::string& value);
// base1=values[0], base2=values[1], ...
void AppendNumberedEntries(std::string& section, const char* base,
                           const std::vector<std::string>& values);

}  // namespace ini
