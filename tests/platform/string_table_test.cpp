// The string table read through LoadString.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/windows.h"
#include "resources/string_table.h"

namespace {

// The returned count must equal the length of the string left in the buffer, so each load also
// checks that the terminator is written and not counted. Keep size at 600 or less, the buffer's
// real length.
std::string Load(UINT id, int size = 600) {
  char buffer[600];
  int n = LoadString(nullptr, id, buffer, size);
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(buffer));
  return buffer;
}

TEST(StringTable, TextsAsStored) {
  struct Case {
    UINT id;
    const char* text;
  };
  // LoadString does not format, so conversions such as %s are expected literally. Line ends are
  // compared byte for byte too: 3000 holds \r\n, while 4006, 4008 and 4010 hold \n\r.
  const Case cases[] = {
      {1000, "200 Command OK"},
      {1002, "500 Unrecognized command - %s"},
      {1031, "150 %s data connection for %s (%s,%u) (%ld bytes)."},
      {1092, "257 \"%s\" is working directory"},
      {1102, "   USER    PORT    RETR    ALLO    DELE    SITE    XMKD    CDUP"},
      {1117, "200 EXEC successfull (TID=%u)"},
      {1147, "211 End of status"},
      {2000, "CANNOT ACCESS/CREATE TARVIX.INI FILE! - NO FTP ACCESS"},
      {2024, " for user %s (%02d:%02d:%02d connected)"},
      {2042, "(%06u) Too many times wrong password for user \"%s\" - disconnecting"},
      {2050, " (insufficient disk quota)"},
      {3000, "421-Sorry, maximum number of simultaneous users reached (%d)\r\n"
             "421 Please try again later..."},
      {3003, "421-Sorry, server is going down - please try again later..."},
      {4001, "Delete User$Are you sure you want to delete user \"%s\"?"},
      {4006, "Invalid Path$Please specify a full path name\n\rOnly the drive letter is optional!"},
      {4008, "Invalid Filename$The file name must be\n\rabsolute, i.e. containing a\n\r"
             "drive letter and full path\n\rname"},
      {4010, "There is still %d user logged in\n\rAre you sure you want to stop Tarvix?"},
  };
  for (const Case& c : cases) EXPECT_EQ(Load(c.id), c.text) << c.id;
}

TEST(StringTable, IdsAscendOnceEachWithinTheRanges) {
  std::vector<unsigned> ids = StringTableIds();
  // An empty list would let both loops below pass without checking anything.
  ASSERT_FALSE(ids.empty());
  // The comparison is strict, so a repeated id fails just as a descending one does.
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]);
  for (unsigned id : ids) {
    bool inRange = (id >= 1000 && id <= 1199) || (id >= 2000 && id <= 2099) ||
                   (id >= 3000 && id <= 3003) || (id >= 4001 && id <= 4099);
    EXPECT_TRUE(inRange) << id;
    EXPECT_NE(StringTableText(id), nullptr);
  }
  // Every number the replies, logs and boxes use in a contiguous stretch.
  for (unsigned id = 1141; id <= 1147; ++id) EXPECT_NE(StringTableText(id), nullptr) << id;
  for (unsigned id = 2000; id <= 2030; ++id) EXPECT_NE(StringTableText(id), nullptr) << id;
  for (unsigned id = 3000; id <= 3003; ++id) EXPECT_NE(StringTableText(id), nullptr) << id;
}

TEST(StringTable, LoadStringCutsAndReportsMissingIds) {
  // The size includes the terminator: 5 leaves room for the four characters "200 ", and 1 for
  // none.
  EXPECT_EQ(Load(1000, 5), "200 ");
  EXPECT_EQ(Load(1000, 1), "");
  // The buffer starts non-empty so that the empty string expected below proves a missing id still
  // writes a terminator. 1999 lies outside the ranges checked above.
  char buffer[8] = "junk";
  EXPECT_EQ(LoadString(nullptr, 1999, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(LoadString(nullptr, 1000, buffer, 0), 0);
}

}  // namespace
