// One account section loaded and stored by the editor's model, against a real TARVIX.INI.
#include "ui/user_group_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/profile.h"
#include "server/ftp_security.h"
#include "support/temp_drive.h"

namespace {

using testsupport::TempDrive;

// The lines of one section as the file holds it, header included, or "" when it is missing.
std::string SectionText(const TempDrive& drive, const std::string& header) {
  // The search heeds case, so the header must be given as the file spells it, such as "user=Bob"
  // for a section that Load also finds as "USER=bob".
  const std::string text = drive.ReadIni();
  size_t start = text.find("[" + header + "]");
  if (start == std::string::npos) return "";
  // A section runs up to the next line that begins with a bracket. The + 1 below keeps the line
  // feed before it, so a blank line between two sections counts as part of the first. The last
  // section runs to the end of the file.
  size_t end = text.find("\n[", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

std::string Value(const TempDrive& drive, const char* section, const char* key) {
  char value[1024];
  // The default text tells a missing key from one that is there with an empty value, which the
  // password cases depend on.
  GetPrivateProfileString(section, key, "<missing>", value, sizeof value, drive.IniPath().c_str());
  return value;
}

TEST(UserGroupEntry, HandWrittenSectionSurvivesLoadAndStore) {
  const std::string home = "c:\\" + std::string(500, 'h');  // beyond the old cut at 159
  TempDrive drive(
      "[GLOBAL]\r\nVersion=2.1.0.3\r\n"
      "; the account\r\n"
      "[user=Bob]\r\n"
      "group=Staff\r\n"
      "Pahmvema=ctGTHs4uAxmHa\r\n"
      "HomeDir=" + home + "\r\n"
      "LoginMesFile=C:\\Msg\\Welcome.TXT\r\n"
      "Enable=No\r\n"
      "HideHidden=on\r\n"
      "RelPaths=1\r\n"
      "AlwaysAllowLogin=true\r\n"
      "RatiosEnable=Yes\r\n"
      "Ratios=bytesoverall\r\n"
      "RatioUp=3\r\n"
      "RatioDown=12abc\r\n"
      "RatiosCredit=1000.5\r\n"
      "QuotaEnable=ON\r\n"
      "QuotaMaxCurrent=10000000000,1500\r\n"
      "Access1=C:\\Pub, rl p\r\n"
      "Access2=c:\\a,b\\up,WCR\r\n"
      "\r\n"
      "[USER=Other]\r\nHomeDir=c:\\x\r\n");
  // The flag is true for a user's section and false for a group's, which never gets a Group key.
  RUserGroupSection entry(drive.IniPath().c_str(), true);
  RUserGroupValues values = entry.Load("USER=bob");
  EXPECT_EQ(values.Group, "Staff");
  // The field holds a marker in place of the stored hash. Storing the marker back leaves the
  // Password key as it is.
  EXPECT_EQ(values.Password, PasswordKept);
  EXPECT_EQ(values.HomeDir, home);
  EXPECT_EQ(values.LoginMesFile, "c:\\msg\\welcome.txt");
  // Disable is the reverse of the file's key: Enable=No loads as true. The other switches show
  // that on, 1 and true all count as yes.
  EXPECT_TRUE(values.Disable && values.HideHidden && values.RelPaths && values.AlwaysAllowLogin);
  EXPECT_TRUE(values.RatiosEnable);
  EXPECT_EQ(values.Kind, RRatioKind::BytesOverall);
  EXPECT_EQ(values.RatioUp, "3");
  // The leading digits count and the rest is dropped, so the store below writes 12.
  EXPECT_EQ(values.RatioDown, "12");
  // 1000.5 / 1024 is about 0.98, which rounds to 1.0.
  EXPECT_EQ(values.RatiosCredit, "1.0");  // kilobytes, one decimal
  EXPECT_TRUE(values.QuotaEnable);
  // 10000000000 / 1024 is exactly 9765625, while the 1500 bytes in use are 1.46 kilobytes and show
  // as 1.
  EXPECT_EQ(values.QuotaMax, "9765625");  // 64-bit bytes in whole kilobytes
  EXPECT_EQ(values.QuotaCurrent, "1");
  ASSERT_EQ(values.Rules.size(), 2u);
  EXPECT_EQ(AccessRuleText(values.Rules[0]), "c:\\pub,RLP");
  // The rights are split off at the last comma, since the path has one of its own. They are put in
  // a fixed order, so WCR becomes RWC.
  EXPECT_EQ(AccessRuleText(values.Rules[1]), "c:\\a,b\\up,RWC");

  // The values go back as loaded. Writing the rounded figures would turn the credit of 1000.5 into
  // 1024 and the usage of 1500 into 1024, so a figure nobody changed must keep its text in the
  // file.
  ASSERT_EQ(entry.Store("USER=bob", "bob", values), RUserGroupSection::Stored);
  // Keys in the editor's order and spellings; the credit and quota texts as they were.
  EXPECT_EQ(SectionText(drive, "user=Bob"),
            "[user=Bob]\r\n"
            "Group=Staff\r\n"
            "Pahmvema=ctGTHs4uAxmHa\r\n"
            "HomeDir=" + home + "\r\n"
            "LoginMesFile=c:\\msg\\welcome.txt\r\n"
            "Enable=NO\r\nHideHidden=YES\r\nRelPaths=YES\r\nAlwaysAllowLogin=YES\r\n"
            "RatiosEnable=YES\r\nRatios=BytesOverall\r\nRatioUp=3\r\nRatioDown=12\r\n"
            "RatiosCredit=1000.5\r\n"
            "QuotaEnable=YES\r\nQuotaMaxCurrent=10000000000,1500\r\n"
            "Access1=c:\\pub,RLP\r\nAccess2=c:\\a,b\\up,RWC\r\n"
            "\r\n");
  // The comment line above the header and the section that follows must come through the rewrite
  // untouched.
  EXPECT_NE(drive.ReadIni().find("; the account\r\n[user=Bob]"), std::string::npos);
  EXPECT_NE(drive.ReadIni().find("[USER=Other]\r\nHomeDir=c:\\x\r\n"), std::string::npos);
}

TEST(UserGroupEntry, DefaultsLeaveNoSection) {
  TempDrive drive("[GLOBAL]\r\nVersion=2.1.0.3\r\n[GROUP=staff]\r\nEnable=yes\r\n");
  RUserGroupSection entry(drive.IniPath().c_str(), false);
  RUserGroupValues values = entry.Load("GROUP=staff");
  // Enable=yes is what a missing key means too, so the loaded values equal fresh ones. The store
  // then has no key to write and removes the whole section, header included.
  EXPECT_EQ(values, RUserGroupValues());
  ASSERT_EQ(entry.Store("GROUP=staff", "staff", values), RUserGroupSection::Stored);
  EXPECT_EQ(drive.ReadIni(), "[GLOBAL]\r\nVersion=2.1.0.3\r\n");
  // A group never gets a Group key, whatever the field held.
  values.Group = "other";
  values.HomeDir = "c:\\data";
  ASSERT_EQ(entry.Store("GROUP=staff", "staff", values), RUserGroupSection::Stored);
  EXPECT_EQ(SectionText(drive, "GROUP=staff"), "[GROUP=staff]\r\nHomeDir=c:\\data\r\n");
}

// Each case loads a section, may change the password field, stores it and reads the key again. An
// empty value and a missing key are different results: an untouched "Password=" stays, while
// emptying the field over a hash removes the key.
TEST(UserGroupEntry, PasswordCases) {
  struct Case {
    const char* Name;
    const char* Stored;     // the Password line of the file, or null for none
    const char* User;
    const char* Field;      // the password field at the store; null: as loaded
    const char* Expected;   // the Password value after the store; "<missing>", or "*" for new
  } cases[] = {
      {"untouched hash", "Pahmvema=ctGTHs4uAxmHa", "bob", nullptr, "abNANd1rDfiNc"},
      {"changed", "Pahmvema=ctGTHs4uAxmHa", "bob", " s3cret ", "*"},
      {"emptied", "Pahmvema=ctGTHs4uAxmHa", "bob", "", "<missing>"},
      {"empty password untouched", "Password=", "bob", nullptr, ""},
      {"empty password given one", "Password=", "bob", "pw", "*"},
      {"none stays none", nullptr, "bob", nullptr, "<missing>"},
      {"anonymous never has one", "Pahmvema=ctGTHs4uAxmHa", "Anonymous", "typed", "<missing>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string section = std::string("USER=") + c.User;
    TempDrive drive("[" + section + "]\r\nHomeDir=c:\\\r\n" +
                    (c.Stored ? std::string(c.Stored) + "\r\n" : std::string()));
    RUserGroupSection entry(drive.IniPath().c_str(), true);
    RUserGroupValues values = entry.Load(section);
    // A null Field keeps what Load gave, as when the operator never touches the field.
    if (c.Field) values.Password = c.Field;
    // The name is passed beside the section because it matters here: for Anonymous the key goes,
    // even with a text typed.
    ASSERT_EQ(entry.Store(section, c.User, values), RUserGroupSection::Stored);
    const std::string stored = Value(drive, section.c_str(), "Password");
    if (std::strcmp(c.Expected, "*") == 0) {
      // A fresh DES hash of the trimmed text, salted with two lower-case letters.
      ASSERT_EQ(stored.size(), 13u);
      EXPECT_TRUE(stored[0] >= 'a' && stored[0] <= 'z' && stored[1] >= 'a' && stored[1] <= 'z');
      std::string typed = c.Field;
      // Only the blanks at both ends go: " s3cret " is hashed as "s3cret".
      typed.erase(0, typed.find_first_not_of(' '));
      typed.erase(typed.find_last_not_of(' ') + 1);
      // The salt is random, so the expected hash can't be written down. It is computed again with
      // the salt taken from the stored text.
      EXPECT_EQ(CryptPassword(typed.c_str(), stored.substr(0, 2).c_str()), stored);
    } else {
      EXPECT_EQ(stored, c.Expected);
    }
  }
}

// The answer is neither null nor a hash, so Store has to look at the text itself to see that
// hashing failed.
const char* RefusingHasher(const char*, const char*) { return "*0"; }

TEST(UserGroupEntry, FailedStoresLeaveTheFileAsItWas) {
  const std::string before = "[USER=bob]\r\nPahmvema=ctGTHs4uAxmHa\r\nHomeDir=c:\\\r\n";
  struct Case {
    const char* Name;
    bool ReadOnly;
    bool RefuseHash;
    RUserGroupSection::TStoreResult Result;
  } cases[] = {
      {"read-only file", true, false, RUserGroupSection::WriteFailed},
      {"hash refused", false, true, RUserGroupSection::HashRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDrive drive(before);
    RUserGroupSection entry(drive.IniPath().c_str(), true);
    RUserGroupValues values = entry.Load("USER=bob");
    values.Password = "new";
    // Two fields are changed, so in the read-only case a store that wrote just one of them would
    // show in the comparison.
    values.HomeDir = "c:\\elsewhere";
    if (c.RefuseHash) entry.SetHasher(&RefusingHasher);
    // The file is locked only after Load, as when it becomes read-only while the editor is open.
    if (c.ReadOnly) chmod(drive.IniPath().c_str(), 0444);
    EXPECT_EQ(entry.Store("USER=bob", "bob", values), c.Result);
    // Delete has to come after Store, since it removes the section where the file can be written.
    // That is why the text is compared only in the read-only case.
    EXPECT_EQ(entry.Delete("USER=bob"), !c.ReadOnly) << "delete is checked the same way";
    if (c.ReadOnly) {
      EXPECT_EQ(drive.ReadIni(), before);
    }
    chmod(drive.IniPath().c_str(), 0600);
  }
}

// The order is the point: Load, then the server's write, then the operator's change, then Store.
// Store must look at the file again and write only the figures the operator changed. With 4096,100
// loaded, 4096,3000 written by the server and a new maximum of 8 kilobytes, the result is
// 8192,3000.
TEST(UserGroupEntry, ServerFiguresWrittenMeanwhileStay) {
  struct Case {
    const char* Name;
    const char* Section;   // keys besides HomeDir
    // The two values are parted by a bar, and an empty half leaves its key alone: "9|" writes a
    // credit only.
    const char* ServerWrites;  // RatiosCredit and QuotaMaxCurrent the server writes meanwhile
    std::function<void(RUserGroupValues&)> Operator;
    const char* Credit;    // after the store; "<missing>" for none
    const char* Quota;
  } cases[] = {
      {"record untouched: the server's figures stay",
       "RatiosEnable=YES\r\nRatiosCredit=2.000000\r\nQuotaEnable=YES\r\nQuotaMaxCurrent=4096,100\r\n",
       "3.000000|4096,2148", [](RUserGroupValues& v) { v.HomeDir = "c:\\new"; }, "3.000000",
       "4096,2148"},
      {"enabled through the group: the server's keys are kept",
       "", "7.000000|1024,5", [](RUserGroupValues& v) { v.HomeDir = "c:\\new"; }, "7.000000",
       "1024,5"},
      {"credit changed by the operator",
       "RatiosEnable=YES\r\nRatiosCredit=2\r\n", "9|", [](RUserGroupValues& v) { v.RatiosCredit = "5"; },
       "5.000000", "<missing>"},
      {"kilobyte kind: a changed credit counts in kilobytes",
       "RatiosEnable=YES\r\nRatios=BytesPerSession\r\nRatiosCredit=1000\r\n", "",
       [](RUserGroupValues& v) { v.RatiosCredit = "2"; }, "2048.000000", "<missing>"},
      {"unit changed, the text kept: counted anew",
       "RatiosEnable=YES\r\nRatiosCredit=5\r\n", "",
       [](RUserGroupValues& v) { v.Kind = RRatioKind::BytesOverall; }, "5120.000000", "<missing>"},
      {"maximum changed: the server's usage stays",
       "QuotaEnable=YES\r\nQuotaMaxCurrent=4096,100\r\n", "|4096,3000",
       [](RUserGroupValues& v) { v.QuotaMax = "8"; }, "<missing>", "8192,3000"},
      {"quota switched on with its figures", "", "",
       [](RUserGroupValues& v) {
         v.QuotaEnable = true;
         // 4000000 * 1024 = 4096000000, more than a signed 32-bit number holds. The usage of a new
         // quota starts at 0.
         v.QuotaMax = "4000000";
       },
       "<missing>", "4096000000,0"},
      {"enabled without figures stays without", "QuotaEnable=YES\r\nRatiosEnable=YES\r\n", "",
       [](RUserGroupValues& v) { v.HomeDir = "c:\\new"; }, "<missing>", "<missing>"},
      {"credit texts that are not plain decimals count as 0",
       "RatiosEnable=YES\r\n", "", [](RUserGroupValues& v) { v.RatiosCredit = "inf"; },
       "0", "<missing>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDrive drive(std::string("[USER=bob]\r\nHomeDir=c:\\\r\n") + c.Section);
    RUserGroupSection entry(drive.IniPath().c_str(), true);
    RUserGroupValues values = entry.Load("USER=bob");
    const std::string writes = c.ServerWrites;
    if (!writes.empty()) {
      const size_t bar = writes.find('|');
      const std::string credit = writes.substr(0, bar), quota = writes.substr(bar + 1);
      if (!credit.empty())
        WritePrivateProfileString("USER=bob", "RatiosCredit", credit.c_str(), drive.IniPath().c_str());
      if (!quota.empty())
        WritePrivateProfileString("USER=bob", "QuotaMaxCurrent", quota.c_str(), drive.IniPath().c_str());
    }
    c.Operator(values);
    ASSERT_EQ(entry.Store("USER=bob", "bob", values), RUserGroupSection::Stored);
    // For the byte kinds the field counts in kilobytes and the file in bytes, so 2 becomes
    // 2048.000000. With no Ratios key a 5 is written as 5.000000, and switching that 5 to
    // BytesOverall makes it 5120.000000.
    EXPECT_EQ(Value(drive, "USER=bob", "RatiosCredit"), c.Credit);
    EXPECT_EQ(Value(drive, "USER=bob", "QuotaMaxCurrent"), c.Quota);
  }
}

// A process locale whose decimal point is a comma (Qt sets the process locale from the
// environment), made from the system's locale sources into a folder of the test's own.
bool UseCommaLocale(const std::string& folder) {
  const std::string command = "localedef -i de_DE -f UTF-8 " + folder +
                              "/de_DE.UTF-8 >/dev/null 2>&1";
  // A failed command ends here with false, and the test then names what the machine has to have
  // installed.
  if (std::system(command.c_str()) != 0) return false;
  // The C library looks in LOCPATH for its locales, so it must be set before setlocale asks for
  // this one.
  setenv("LOCPATH", folder.c_str(), 1);
  // The decimal point is checked as well, because under a locale that uses a point the test would
  // prove nothing.
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr &&
         std::string(std::localeconv()->decimal_point) == ",";
}

TEST(UserGroupEntry, NumbersInTheCLocaleWhateverTheProcessLocale) {
  TempDrive drive(
      "[USER=bob]\r\nRatiosEnable=YES\r\nRatios=BytesOverall\r\nRatiosCredit=1536.5\r\n"
      "QuotaEnable=YES\r\nQuotaMaxCurrent=2048,1024\r\n");
  // The name is copied into a string, since a later setlocale call may overwrite the text its
  // pointer shows.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_TRUE(UseCommaLocale(drive.Folder())) << "localedef and the locales package are needed";
  RUserGroupSection entry(drive.IniPath().c_str(), true);
  RUserGroupValues values = entry.Load("USER=bob");
  // 1536.5 / 1024 is about 1.5, shown with a point although the process locale would print a
  // comma.
  EXPECT_EQ(values.RatiosCredit, "1.5");
  // A reader that follows the locale would stop at the point and take this as 2, giving 2048 and
  // not 2560.
  values.RatiosCredit = "2.5";
  values.QuotaMax = "3";
  // The result is kept and checked only after the locale is back, because a failing ASSERT would
  // leave the comma locale to the tests that follow.
  const RUserGroupSection::TStoreResult result = entry.Store("USER=bob", "bob", values);
  unsetenv("LOCPATH");
  std::setlocale(LC_ALL, before.c_str());
  ASSERT_EQ(result, RUserGroupSection::Stored);
  EXPECT_EQ(Value(drive, "USER=bob", "RatiosCredit"), "2560.000000");
  // The new maximum is 3 * 1024 = 3072, and the usage stays at the 1024 of the file.
  EXPECT_EQ(Value(drive, "USER=bob", "QuotaMaxCurrent"), "3072,1024");
}

TEST(UserGroupEntry, ReadsRulesAndFlagsAsTheServerDoes) {
  TempDrive drive(
      "[USER=bob]\r\nEnable=\r\nAccess1=c:\\pub\r\nAccess2=\r\nAccess3=c:\\x,R\r\n");
  RUserGroupSection entry(drive.IniPath().c_str(), true);
  RUserGroupValues values = entry.Load("USER=bob");
  EXPECT_FALSE(values.Disable) << "an empty Enable counts as missing";
  ASSERT_EQ(values.Rules.size(), 1u) << "the list ends at the first empty key";
  // A rule without a comma is kept as a path with no rights, and its text gains the comma.
  EXPECT_EQ(AccessRuleText(values.Rules[0]), "c:\\pub,");
  ASSERT_EQ(entry.Store("USER=bob", "bob", values), RUserGroupSection::Stored);
  // Store writes only the rules that Load found, so the Access3 behind the empty key is gone, and
  // so are the two empty keys.
  EXPECT_EQ(SectionText(drive, "USER=bob"), "[USER=bob]\r\nAccess1=c:\\pub,\r\n");
}

// The name becomes part of a section header, where a bracket or a line break would spoil the line.
// The at sign, the tab and the byte 7F are refused too, while blanks and letters beyond ASCII
// pass.
TEST(UserGroupEntry, StorableNames) {
  struct Case {
    const char* Name;
    bool Storable;
  } cases[] = {
      {"bob", true},       {"Bob Smith", true}, {"bøb", true},  {"", false},
      {"[bob", false},     {"bob@1", false},    {"b]ob", false}, {"bo\tb", false},
      {"bob\r\n", false},  {"b\x7f", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsStorableName(c.Name), c.Storable) << c.Name;
}

}  // namespace
