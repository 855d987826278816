// The users and groups setup's entry lines, read from a real TARVIX.INI.
#include "ui/user_group_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_drive.h"

namespace {

using testsupport::TempDrive;

// Checks the functions that turn the USER and GROUP section headers of an INI file into list
// lines, and that translate between those lines and IP homes. The first test reads a file written
// to a temporary drive; the second works on strings and a home list alone. Both build their homes
// with this helper, which cuts an address too long for IPText and keeps it terminated.
RIPHomeStr Home(int number, const char* address) {
  RIPHomeStr home{};
  home.HomeNr = number;
  std::snprintf(home.IPText, sizeof home.IPText, "%s", address);
  return home;
}

TEST(UserGroupList, LinesOfTheSectionsOfOneKind) {
  const std::string longName(300, 'n');
  TempDrive drive(
      "[GLOBAL]\r\n"
      "[user=bob]\r\n"
      "  \t[USER=Indented]\r\n"
      "x [USER=NotAHeader]\r\n"
      "[USER=NoClose\r\n"
      "[USER=bob@2]\r\n"
      "[USER=bob@7]\r\n"
      "[USER=bob@x]\r\n"
      "[USER=bob@02]\r\n"
      "[USER=ALL]\r\n[USER=Anonymous]\r\n"
      "[USER=BOB]\r\n"
      "[USER=" + longName + "]\r\n"
      "[GROUP=staff]\n[group=Staff@2]\n");
  struct Case {
    const char* Name;
    bool Users;
    bool Homes;
    std::vector<std::string> Lines;
  } cases[] = {
      {"users with homes", true, true,
       {"bob", "Indented", "NoClose", "[10.0.0.1] bob", "[??? (7) ???] bob", "bob@x", "bob@02",
        "ALL", "Anonymous", "BOB", longName}},
      {"users without homes list home sections whole", true, false,
       {"bob", "Indented", "NoClose", "bob@2", "bob@7", "bob@x", "bob@02", "ALL", "Anonymous",
        "BOB", longName}},
      {"groups never get home lines", false, true, {"staff", "Staff@2"}},
  };
  for (const Case& c : cases) {
    RIPHomeList homes;
    if (c.Homes) homes.Add(Home(2, "10.0.0.1"));
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadEntryLines(drive.IniPath().c_str(), c.Users, homes, lines)) << c.Name;
    EXPECT_EQ(lines, c.Lines) << c.Name;
  }
  RIPHomeList homes;
  // A failed read must also empty the vector, so it starts with a line that would otherwise
  // survive.
  std::vector<std::string> lines{"stale"};
  EXPECT_FALSE(ReadEntryLines((drive.Folder() + "/MISSING.INI").c_str(), true, homes, lines));
  EXPECT_TRUE(lines.empty());
}

TEST(UserGroupList, HomeIPTextsNameTheirHomes) {
  RIPHomeList homes;
  homes.Add(Home(2, "10.0.0.1"));
  homes.Add(Home(5, "127.0.0.2"));
  struct Case {
    const char* Text;
    // Unbound text means all homes. Brackets that match no home still bind, with -1 as the number,
    // so homeNr is compared only when Bound is true.
    bool Bound;
    int HomeNr;
  } cases[] = {
      {"", false, 0},          {"  ", false, 0},          {"<<all ip homes>>", false, 0},
      {"[10.0.0.1]", true, 2}, {" [127.0.0.2] ", true, 5}, {"[10.9.9.9]", true, -1},
      {"[??? (7) ???]", true, 7}, {"[??? (x) ???]", true, -1},
  };
  for (const Case& c : cases) {
    int homeNr = 0;
    EXPECT_EQ(HomeOfText(c.Text, homes, homeNr), c.Bound) << c.Text;
    if (c.Bound) {
      EXPECT_EQ(homeNr, c.HomeNr) << c.Text;
    }
  }
  EXPECT_EQ(HomeText(homes, 5), "[127.0.0.2]");
  EXPECT_EQ(HomeText(homes, 9), "[??? (9) ???]");

  struct Split {
    const char* Line;
    const char* Home;
    const char* Name;
  } splits[] = {
      {"[10.0.0.1] bob", "[10.0.0.1]", "bob"},
      {"[??? (7) ???] bob", "[??? (7) ???]", "bob"},
      {"[nobracket", "", "[nobracket"},
      {"bob@x", "", "bob@x"},
  };
  for (const Split& s : splits) {
    std::string home, name;
    SplitEntryLine(s.Line, home, name);
    EXPECT_EQ(home, s.Home) << s.Line;
    EXPECT_EQ(name, s.Name) << s.Line;
  }
}

}  // namespace
