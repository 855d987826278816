/*
 * Reads lists from the configuration file, either as values of keys numbered from 1 or as a
 * section's key names, and builds zero-terminated key=value entries in memory with the same
 * numbering.
 */
#include "server/ini_lists.h"

#include <cstring>

#include "platform/profile.h"
#include "server/ini_keys.h"

namespace ini {

std::vector<std::string> ReadTextList(const char* section, const char* base, int length,
                                      const char* iniPath) {
  std::vector<std::string> list;
  std::vector<char> text(size_t(length) + 1);
  for (int n = 1;; ++n) {
    GetPrivateProfileString(section, NumberedKey(base, n).c_str(), DefText, text.data(),
                            DWORD(text.size()), iniPath);
    // Only a missing key ends the list, so an empty value is kept as an entry; with Free1 and
    // Free3 present, Free3 is never reached.
    if (std::strcmp(text.data(), DefText) == 0) return list;
    list.emplace_back(text.data());
  }
}

std::vector<std::string> ReadRuleList(const char* section, const char* base, int length,
                                      const char* iniPath) {
  std::vector<std::string> list;
  std::vector<char> text(size_t(length) + 1);
  for (int n = 1;; ++n) {
    // Here an empty value ends the list just as a missing key does.
    if (GetPrivateProfileString(section, NumberedKey(base, n).c_str(), "", text.data(),
                                DWORD(text.size()), iniPath) == 0)
      return list;
    list.emplace_back(text.data());
  }
}

std::vector<std::string> ReadKeyNames(const char* section, const char* iniPath) {
  std::vector<char> names(IPHomesKeyListSize);
  for (;;) {
    // A null key asks for all key names of the section, each zero-terminated, with one more zero
    // after the last.
    const DWORD length =
        GetPrivateProfileString(section, nullptr, "", names.data(), DWORD(names.size()), iniPath);
    // A cut list fills the buffer up to its two terminators.
    if (length + 2 < names.size()) break;
    names.resize(names.size() * 2);
  }
  std::vector<std::string> keys;
  for (const char* name = names.data(); *name; name += std::strlen(name) + 1) keys.emplace_back(name);
  return keys;
}

void AppendEntry(std::string& section, const std::string& key, const std::string& value) {
  section += key + "=" + value;
  // The zero is pushed as a character because appending "\0" as text would add nothing.
  section.push_back('\0');
}

void AppendNumberedEntries(std::string& section, const char* base,
                           const std::vector<std::string>& values) {
  int n = 0;
  for (const std::string& value : values) AppendEntry(section, NumberedKey(base, ++n), value);
}

}  // namespace ini
