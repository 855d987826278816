// The configuration file's value forms: boolean spellings per key family, numbers as scanf
// reads them, addresses, numbered keys and account section names.
#include <gtest/gtest.h>

#include "server/ini_keys.h"
#include "server/ini_lists.h"
#include "support/temp_drive.h"

namespace {

// The families differ in what they do with a spelling they don't recognise. Security goes off only
// for an explicit false, no, 0 or off, so "maybe", "2" and an empty value leave it on, while the
// other two need a recognised yes. Blanks are not trimmed: " yes" counts as unrecognised, giving
// true, false, false.
TEST(IniKeys, BooleanSpellingsPerFamily) {
  const struct {
    const char* value;
    bool security, start, other;
  } cases[] = {
      {"TRUE", true, true, true},   {"yes", true, true, true},    {"1", true, true, true},
      {"On", true, false, true},    {"FALSE", false, false, false}, {"no", false, false, false},
      {"0", false, false, false},   {"off", false, false, false},  {"maybe", true, false, false},
      {"", true, false, false},     {" yes", true, false, false},  {"2", true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini::IsSecurityOn(c.value), c.security) << '"' << c.value << '"';
    EXPECT_EQ(ini::IsStartTrue(c.value), c.start) << '"' << c.value << '"';
    EXPECT_EQ(ini::IsTrue(c.value), c.other) << '"' << c.value << '"';
  }
  // A null value is treated like unrecognised text, so security stays on and a plain switch stays
  // off.
  EXPECT_TRUE(ini::IsSecurityOn(nullptr));
  EXPECT_FALSE(ini::IsTrue(nullptr));
}

TEST(IniKeys, NumbersReadAsScanfReadsThem) {
  const struct {
    const char* text;
    bool ok;
    int32_t value;
  } signedCases[] = {
      {"42", true, 42},   {"  -7", true, -7}, {"+3x", true, 3},        {"12abc", true, 12},
      {"abc", false, 0},  {"", false, 0},     {"- 5", false, 0},       {"-", false, 0},
      {"4294967295", true, -1},  // 32 bits
  };
  for (const auto& c : signedCases) {
    // The start value differs from every expected number, so a failed parse that wrote to its
    // output would show. Callers can therefore load a default first and ignore the result.
    int32_t value = 1234;
    EXPECT_EQ(ini::ParseSigned(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 1234) << c.text;
  }
  uint32_t port = 21;
  EXPECT_TRUE(ini::ParseUnsigned("2121", port));
  EXPECT_EQ(port, 2121u);
  // A minus sign is accepted even for an unsigned number and wraps: -1 becomes 4294967295.
  EXPECT_TRUE(ini::ParseUnsigned("-1", port));
  EXPECT_EQ(port, 4294967295u);
  // The wrapped value is still in the variable, so the default is put back before testing that
  // unreadable text keeps it.
  port = 21;
  EXPECT_FALSE(ini::ParseUnsigned("port", port));
  EXPECT_EQ(port, 21u);
}

TEST(IniKeys, AddressesAsFourNumbers) {
  const struct {
    const char* text;
    bool ok;
    uint32_t address;
  } cases[] = {
      {"127.0.0.2", true, 0x7f000002u}, {"192.168.0.10", true, 0xc0a8000au},
      {"10.0.0.5 trailing", true, 0x0a000005u}, {"1.2.3", false, 0}, {"1..2.3", false, 0},
      {"a.b.c.d", false, 0}, {"", false, 0},
      // Every part is 0 to 255; more would spill into the part before it, or wrap in 32 bits.
      {"0.0.0.0", true, 0u}, {"255.255.255.255", true, 0xffffffffu},
      {" 10. 0.0.007", true, 0x0a000007u}, {"300.1.1.1", false, 0}, {"1.256.0.1", false, 0},
      {"1.2.3.256", false, 0}, {"4294967296.0.0.1", false, 0}, {"-1.2.3.4", false, 0},
  };
  for (const auto& c : cases) {
    uint32_t address = 99;
    EXPECT_EQ(ini::ParseAddress(c.text, address), c.ok) << c.text;
    EXPECT_EQ(address, c.ok ? c.address : 99u) << c.text;
  }
}

TEST(IniKeys, NumberedKeysAndIPHomeKeys) {
  EXPECT_EQ(ini::NumberedKey(ini::SignOn, 1), "SignOn1");
  EXPECT_EQ(ini::NumberedKey(ini::Access, 12), "Access12");
  const struct {
    const char* key;
    bool ok;
    int n;
  } cases[] = {{"IP1", true, 1}, {"ip7", true, 7}, {"Ip12x", true, 12},
               {"IPx", false, 0}, {"IP", false, 0}, {"XIP1", false, 0}};
  for (const auto& c : cases) {
    int n = -5;
    EXPECT_EQ(ini::ParseIPHomeKey(c.key, n), c.ok) << c.key;
    // The number is compared only on success; what a failed parse leaves in it is not pinned down
    // here.
    if (c.ok) {
      EXPECT_EQ(n, c.n) << c.key;
    }
  }
}

TEST(IniKeys, AccountSections) {
  EXPECT_EQ(ini::UserSection("BOB"), "USER=BOB");
  EXPECT_EQ(ini::UserHomeSection("BOB", 2), "USER=BOB@2");
  EXPECT_EQ(ini::GroupSection("STAFF"), "GROUP=STAFF");
  // Building a section name from a special account name must give the same text as the ready-made
  // constant, or the two would address different sections.
  EXPECT_EQ(ini::UserSection(ini::AllName), ini::UserAll);
  EXPECT_EQ(ini::UserSection(ini::AnonymousName), ini::UserAnonymous);
}

// Keys are followed by number, not by their place in the file, so K1 comes before an earlier k2.
// An empty value is kept as a blank line in a text list but ends a rule list.
TEST(IniLists, NumberedListsEndAtTheirGap) {
  const struct {
    const char* lines;
    bool textList;  // else a rule list
    std::vector<std::string> expected;
  } cases[] = {
      {"K1=Hello\r\nK2=\r\nK3=Bye\r\n", true, {"Hello", "", "Bye"}},
      {"K1=Hello\r\nK3=Bye\r\n", true, {"Hello"}},
      {"K1=Hello\r\nK2=$DEFTEXT$\r\nK3=Bye\r\n", true, {"Hello"}},
      {"k2=late\r\nK1=first\r\n", true, {"first", "late"}},
      {"", true, {}},
      {"K1=c:\\pub,RL\r\nK2=\r\nK3=c:\\x,R\r\n", false, {"c:\\pub,RL"}},
      {"K1=a\r\nK2=b\r\n", false, {"a", "b"}},
  };
  for (const auto& c : cases) {
    testsupport::TempDrive drive(std::string("[LIST]\r\n") + c.lines);
    const char* path = drive.IniPath().c_str();
    // The rule list is asked for in lower case although the file has LIST and K1, so section and
    // key names must match regardless of case.
    std::vector<std::string> list = c.textList ? ini::ReadTextList("LIST", "K", 159, path)
                                               : ini::ReadRuleList("list", "k", 79, path);
    EXPECT_EQ(list, c.expected) << c.lines;
  }
}

TEST(IniLists, LongValuesAreCutToTheirLength) {
  testsupport::TempDrive drive("[SIGNONOFF]\r\nSignOn1=" + std::string(600, 'x') + "\r\n");
  std::vector<std::string> list = ini::ReadTextList(ini::SignOnOff, ini::SignOn,
                                                    ini::SignLineLength, drive.IniPath().c_str());
  // Stops the test before the first element is read from a list that might be empty.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], std::string(159, 'x'));
}

}  // namespace
