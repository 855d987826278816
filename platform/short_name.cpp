// 8.3 names and their hashed aliases.

#include "platform/short_name.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// Turns a long file name into an 8.3 name from its text alone. A name that FitsShortName accepts
// is only upper-cased. For others, apart from "." and "..", ShortName joins up to two cleaned
// characters, four hash digits and ~1, then up to three characters of extension.
bool IsShortNameChar(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating NUL, so zero is ruled out first.
  return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Upper case, blanks and dots dropped, anything DOS cannot hold as "_".
std::string Clean(const std::string& part) {
  std::string out;
  for (char c : part) {
    if (c == ' ' || c == '.') continue;
    out += IsShortNameChar(static_cast<unsigned char>(c)) ? Upper(c) : '_';
  }
  return out;
}

// 32-bit FNV-1a, which relies on unsigned wrap-around; a change here changes the aliases.
uint32_t Hash(const std::string& text) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

bool FitsShortName(const std::string& longName) {
  if (longName.empty() || longName[0] == '.') return false;
  size_t dot = longName.find('.');
  std::string base = longName.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : longName.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  // A second dot lands in ext and is refused here: a.b.c gives ext "b.c".
  for (char c : base + ext)
    if (!IsShortNameChar(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string ShortName(const std::string& longName) {
  if (longName == "." || longName == "..") return longName;
  if (FitsShortName(longName)) {
    std::string upper = longName;
    for (char& c : upper) c = Upper(c);
    return upper;
  }
  // Leading dots do not start an extension: .profile is handled as "profile" with an empty ext.
  size_t start = longName.find_first_not_of('.');
  std::string name = start == std::string::npos ? std::string() : longName.substr(start);
  size_t dot = name.rfind('.');
  std::string base = Clean(name.substr(0, dot));
  std::string ext = dot == std::string::npos ? std::string() : Clean(name.substr(dot + 1));
  if (ext.size() > 3) ext.resize(3);
  if (base.size() > 2) base.resize(2);
  char hash[8];
  // Hashes the name as given, so case matters. Four digits keep the base within 2 + 4 + 2 = 8
  // characters.
  std::snprintf(hash, sizeof hash, "%04X", static_cast<unsigned>(Hash(longName) & 0xFFFF));
  std::string alias = base + hash + "~1";
  if (!ext.empty()) alias += "." + ext;
  return alias;
}

}  // namespace platform
