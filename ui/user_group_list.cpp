// The entry list of the users and groups setup, read from TARVIX.INI as text.
#include "ui/user_group_list.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "server/ini_keys.h"
#include "server/security_text.h"
#include "ui/path_text.h"

namespace {

// The number of "[??? (n) ???]".
bool ReadUnknownHome(const std::string& text, int& homeNr) {
  // The result counts only the converted number, so the text behind it decides nothing. A text
  // that ends before a number leaves homeNr unset, which is why the caller puts -1 there on
  // failure.
  return std::sscanf(text.c_str(), "[??? (%d) ???]", &homeNr) == 1;
}

// A home suffix is the number as the server prints it into a section name, nothing else.
bool ReadHomeSuffix(const std::string& suffix, int& homeNr) {
  int32_t number = 0;
  if (!ini::ParseSigned(suffix.c_str(), number)) return false;
  // Printing the number again rejects every other spelling: "07" parses to 7, whose text "7"
  // differs, so USER=joe@07 is listed by its whole name and not as a user of home 7.
  if (std::to_string(number) != suffix) return false;
  homeNr = number;
  return true;
}

}  // namespace

std::string HomeText(RIPHomeList& homes, int homeNr) {
  RIPHomeStr home;
  for (NativeInt more = homes.First(home); more; more = homes.Next(home))
    if (home.HomeNr == homeNr) return std::string("[") + home.IPText + "]";
  char text[40];
  std::snprintf(text, sizeof text, "[??? (%d) ???]", homeNr);
  return text;
}

bool ReadEntryLines(const char* iniPath, bool usersMode, RIPHomeList& homes,
                    std::vector<std::string>& lines) {
  lines.clear();
  std::ifstream file(iniPath, std::ios::binary);
  if (!file) return false;
  const std::string prefix = usersMode ? ini::UserPrefix : ini::GroupPrefix;
  const bool withHomes = usersMode && homes.GetCount() > 0;
  std::string line;
  while (std::getline(file, line)) {
    // Binary mode keeps the carriage return of a CRLF line, and getline removes only the newline.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] != '[') continue;
    std::string header = line.substr(start + 1);
    if (header.size() < prefix.size() ||
        !security_text::PrefixEqualNoCase(header.c_str(), prefix.c_str(), prefix.size()))
      continue;
    std::string name = header.substr(prefix.size());
    name = name.substr(0, name.find(']'));
    // The first '@' splits the name. For "USER=joe@2" the suffix is "2" and the line becomes home
    // 2's text, a blank and "joe"; for "a@b@2" it is "b@2", no number, and the name stays whole.
    const size_t at = name.find('@');
    int homeNr = 0;
    if (withHomes && at != std::string::npos && ReadHomeSuffix(name.substr(at + 1), homeNr))
      name = HomeText(homes, homeNr) + " " + name.substr(0, at);
    lines.push_back(name);
  }
  return true;
}

bool HomeOfText(const std::string& text, RIPHomeList& homes, int& homeNr) {
  const std::string home = TrimmedText(text);
  if (home.empty() || security_text::EqualNoCase(home.c_str(), AllIPHomes)) return false;
  homeNr = -1;
  if (home.size() > 1 && home[1] == '?') {
    if (!ReadUnknownHome(home, homeNr)) homeNr = -1;
    return true;
  }
  // The address is the run of digits and dots behind the bracket, or from the start when there is
  // none: "[12.3]" gives first 1, end 5 and "12.3". Whatever follows the run is ignored.
  size_t first = home.find('[');
  first = first == std::string::npos ? 0 : first + 1;
  size_t end = home.find_first_not_of("0123456789.", first);
  const std::string address = home.substr(first, end == std::string::npos ? end : end - first);
  RIPHomeStr entry;
  for (NativeInt more = homes.First(entry); more; more = homes.Next(entry)) {
    if (address == entry.IPText) {
      homeNr = entry.HomeNr;
      break;
    }
  }
  return true;
}

void SplitEntryLine(const std::string& line, std::string& homeText, std::string& name) {
  homeText.clear();
  name = line;
  if (line.empty() || line[0] != '[') return;
  const size_t close = line.find(']');
  if (close == std::string::npos) return;
  homeText = line.substr(0, close + 1);
  // The name starts behind the bracket and one blank: in "[abc] joe" close is 4 and the name
  // begins at 6. The size test keeps substr from throwing when the line ends at the bracket.
  name = close + 2 <= line.size() ? line.substr(close + 2) : std::string();
}
