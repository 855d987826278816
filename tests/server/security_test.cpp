// The account database's own answers: passwords, home directories, login message files and
// flags through the user, group and USER=ALL look-up; IP homes; refused user names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "security_fixture.h"

using securitytest::Address;
using securitytest::kLoopback;
using securitytest::SecurityDatabase;

namespace {

// DES hashes: "secret" with salt ab, "password" with xy, "groupPW" with gr, "homepw" with hm.
const char* const kAccounts =
    "[GLOBAL]\r\n"
    "Version=2.1.0.3\r\n"
    "[IP-HOMES]\r\n"
    "IP1=192.168.0.2\r\n"
    "[USER=BOB]\r\n"
    "Password=abNANd1rDfiNc\r\n"
    "HomeDir=c:\\ftp\\bob\r\n"
    "HideHidden=On\r\n"
    "RelPaths=2\r\n"
    "[USER=BOB@1]\r\n"
    "Password=hmBHRtg5Rn/s6\r\n"
    "HomeDir=c:\\home1\\bob\r\n"
    "[USER=DES]\r\n"
    "Password=xyAjYtmfRYx/.\r\n"
    "[USER=EMPTY]\r\n"
    "Password=\r\n"
    "HomeDir=\r\n"
    "[USER=NOPASS]\r\n"
    "HomeDir=c:\\nopass\r\n"
    "[USER=STAFFER]\r\n"
    "Group=STAFF\r\n"
    "[GROUP=STAFF]\r\n"
    "Password=grNpGbeMh0GQg\r\n"
    "HomeDir=c:\\staff\r\n"
    "LoginMesFile=c:\\staff\\welcome.txt\r\n"
    "[USER=OFF]\r\n"
    "Password=\r\n"
    "Enable=NO\r\n"
    "[USER=ON]\r\n"
    "Password=\r\n"
    "Enable=yes\r\n"
    "[USER=STAR]\r\n"
    "Password=*0\r\n"
    "[USER=SHORT]\r\n"
    "Password=a\r\n"
    "[USER=Anonymous]\r\n"
    "HomeDir=c:\\pub\r\n"
    "[USER=ALL]\r\n"
    "HomeDir=c:\\ftp\r\n"
    "LoginMesFile=c:\\ftp\\all.msg\r\n"
    "AlwaysAllowLogin=YES\r\n";

struct PasswordCase {
  const char* User;
  const char* Typed;
  uint32_t LocalIP;
  int Expected;
};

TEST(SecurityPasswords, CheckedThroughUserGroupAndCatchAll) {
  SecurityDatabase database(kAccounts);
  const uint32_t home1 = Address(192, 168, 0, 2);
  const PasswordCase cases[] = {
      {"BOB", "secret", kLoopback, 1},
      {"BOB", "Secret", kLoopback, 0},  // case counts
      {"BOB", "", kLoopback, 0},
      {"bob", "secret", kLoopback, 1},  // section names match without case
      // DES looks at the first eight characters only.
      {"DES", "password", kLoopback, 1},
      {"DES", "password123", kLoopback, 1},
      {"DES", "passwor", kLoopback, 0},
      {"EMPTY", "anything", kLoopback, 1},  // an empty password takes any text
      {"EMPTY", "", kLoopback, 1},
      {"NOPASS", "", kLoopback, 0},        // no Password anywhere: no login
      {"CAROL", "", kLoopback, 0},         // no section, USER=ALL has no Password
      {"STAFFER", "groupPW", kLoopback, 1},
      {"STAFFER", "secret", kLoopback, 0},
      {"OFF", "", kLoopback, 0},  // Enable=NO refuses even the empty password
      {"ON", "x", kLoopback, 1},
      // A failed hashing is no match, whatever the stored text.
      {"STAR", "", kLoopback, 0},
      {"STAR", "*0", kLoopback, 0},
      {"SHORT", "a", kLoopback, 0},
      // On IP home 1 BOB has an account of his own.
      {"BOB", "homepw", home1, 1},
      {"BOB", "secret", home1, 0},
      {"BOB", "homepw", kLoopback, 0},
      // Without a home section of their own users keep theirs on the home's address.
      {"STAFFER", "groupPW", home1, 1},
  };
  for (const PasswordCase& c : cases) {
    const RSecurityQueryStr answer = database.Ask(SQ_PASSWORD, c.User, c.Typed, c.LocalIP);
    EXPECT_EQ(answer.Result, c.Expected) << c.User << " / " << c.Typed;
    EXPECT_STREQ(answer.User, c.User) << "the name comes back without a home suffix";
  }
}

TEST(SecurityPasswords, CatchAllPasswordServesUsersWithoutSection) {
  SecurityDatabase database(
      "[USER=ALL]\r\nPassword=\r\nHomeDir=c:\\pub\r\n"
      "[USER=BOB]\r\nHomeDir=c:\\bob\r\n");
  EXPECT_EQ(database.Allowed(SQ_PASSWORD, "CAROL", "whatever"), 1);
  EXPECT_EQ(database.Allowed(SQ_PASSWORD, "BOB", "whatever"), 1);
  EXPECT_STREQ(database.Ask(SQ_HOME_DIR, "CAROL").Data, "c:\\pub");
  EXPECT_STREQ(database.Ask(SQ_HOME_DIR, "BOB").Data, "c:\\bob");
}

TEST(SecurityPasswords, OperatorSentinelTextCountsAsMissing) {
  SecurityDatabase database("[USER=BOB]\r\nPassword=$DEF_PASS$\r\n[USER=ALL]\r\nPassword=\r\n");
  // BOB's own value reads as missing, so USER=ALL's empty password applies.
  EXPECT_EQ(database.Allowed(SQ_PASSWORD, "BOB", "x"), 1);
}

TEST(SecurityPasswords, CryptPasswordIsTraditionalDes) {
  EXPECT_STREQ(CryptPassword("secret", "ab"), "abNANd1rDfiNc");
  EXPECT_STREQ(CryptPassword("password", "xy"), "xyAjYtmfRYx/.");
  EXPECT_EQ(std::strlen(CryptPassword("anything", "qz")), 13u);
}

struct AnonymousCase {
  int Check;
  const char* Typed;
  int Expected;
};

TEST(SecurityPasswords, AnonymousEmailCheck) {
  SecurityDatabase database(kAccounts);
  const AnonymousCase cases[] = {
      {1, "a@b.cdef", 1},    // eight characters, "@" second, a dot after it
      {1, "a@b.cde", 0},     // seven
      {1, "@ab.cdef", 0},    // "@" first
      {1, "@a@b.cdef", 0},   // the first "@" counts
      {1, "ab@cdefgh", 0},   // no dot
      {1, "abc.defgh", 0},   // no "@"
      {1, "x.y@zzzzz", 1},   // the dot may come first
      {0, "", 1},
      {0, "@", 1},
  };
  for (const AnonymousCase& c : cases) {
    RFTPSSecurity::SetCheckAnonPass(c.Check);
    EXPECT_EQ(database.Allowed(SQ_PASSWORD, "ANONYMOUS", c.Typed), c.Expected)
        << c.Check << " / " << c.Typed;
  }
  RFTPSSecurity::SetCheckAnonPass(0);
}

TEST(SecurityPasswords, DisabledAnonymousAccountHasNoHome) {
  SecurityDatabase database(
      "[USER=Anonymous]\r\nEnable=NO\r\nHomeDir=c:\\pub\r\n"
      "[USER=BOB]\r\nEnable=NO\r\nHomeDir=c:\\bob\r\n");
  EXPECT_EQ(database.Allowed(SQ_HOME_DIR, "ANONYMOUS"), 0);
  EXPECT_EQ(database.Allowed(SQ_PASSWORD, "ANONYMOUS", "a@b.cdef"), 0);
  // A named user's home is answered; his password question refuses him.
  EXPECT_EQ(database.Allowed(SQ_HOME_DIR, "BOB"), 1);
}

struct ValueCase {
  uint32_t Type;
  const char* User;
  uint32_t LocalIP;
  int Result;
  const char* Data;
};

TEST(SecurityValues, HomeDirAndLoginMessageInherit) {
  SecurityDatabase database(kAccounts);
  const uint32_t home1 = Address(192, 168, 0, 2);
  const ValueCase cases[] = {
      {SQ_HOME_DIR, "BOB", kLoopback, 1, "c:\\ftp\\bob"},
      {SQ_HOME_DIR, "BOB", home1, 1, "c:\\home1\\bob"},
      {SQ_HOME_DIR, "EMPTY", kLoopback, 1, "c:\\ftp"},  // an empty value counts as missing
      {SQ_HOME_DIR, "STAFFER", kLoopback, 1, "c:\\staff"},
      {SQ_HOME_DIR, "CAROL", kLoopback, 1, "c:\\ftp"},
      {SQ_HOME_DIR, "ANONYMOUS", kLoopback, 1, "c:\\pub"},
      {SQ_LOGIN_MES_FILE, "STAFFER", kLoopback, 1, "c:\\staff\\welcome.txt"},
      {SQ_LOGIN_MES_FILE, "BOB", kLoopback, 1, "c:\\ftp\\all.msg"},
      // The anonymous account has only its own section.
      {SQ_LOGIN_MES_FILE, "ANONYMOUS", kLoopback, 0, "unchanged"},
  };
  for (const ValueCase& c : cases) {
    const RSecurityQueryStr answer = database.Ask(c.Type, c.User, "unchanged", c.LocalIP);
    EXPECT_EQ(answer.Result, c.Result) << c.Type << " " << c.User;
    EXPECT_STREQ(answer.Data, c.Data) << c.Type << " " << c.User;
  }
}

struct FlagCase {
  uint32_t Type;
  const char* User;
  int Result;
  int Flag;
};

TEST(SecurityValues, FlagsAnswerAsBinaryBytes) {
  SecurityDatabase database(kAccounts);
  const FlagCase cases[] = {
      {SQ_HIDE_HIDDEN, "BOB", 1, 1},  // On
      {SQ_REL_PATHS, "BOB", 1, 0},    // 2 is not a true spelling
      {SQ_HIDE_HIDDEN, "STAFFER", 0, -1},
      {SQ_ALWAYS_ALLOW_LOGIN, "BOB", 1, 1},  // from USER=ALL
      {SQ_ALWAYS_ALLOW_LOGIN, "ANONYMOUS", 0, -1},
      {SQ_QUOTA_ENABLE, "BOB", 0, -1},
  };
  for (const FlagCase& c : cases) {
    const RSecurityQueryStr answer = database.Ask(c.Type, c.User, "zz");
    EXPECT_EQ(answer.Result, c.Result) << c.Type << " " << c.User;
    if (c.Flag >= 0) {
      EXPECT_EQ(answer.Data[0], c.Flag) << c.Type << " " << c.User;
      EXPECT_EQ(answer.Data[1], 0);
    } else {
      EXPECT_STREQ(answer.Data, "zz");
    }
  }
}

TEST(SecurityValues, CodesWithoutRuleAnswerNo) {
  SecurityDatabase database(kAccounts);
  for (uint32_t type : {0u, 17u, 18u, 19u, 22u, 34u, 1000u}) {
    const RSecurityQueryStr answer = database.Ask(type, "BOB", "keep me");
    EXPECT_EQ(answer.Result, 0) << type;
    EXPECT_STREQ(answer.Data, "keep me") << type;
  }
}

// Section names are built from the typed name: "BOB@1" would reach IP home 1's account from any
// address, "]" and control characters would build other section lines.
TEST(SecurityUserNames, NamesThatCouldReachOtherSectionsAreRefused) {
  SecurityDatabase database(kAccounts + std::string("[USER=ODD@1]\r\nPassword=\r\n"));
  for (const char* user : {"BOB@1", "ODD@1", "BOB@", "[USER=BOB", "BOB]", "BO\tB", "BOB\r", "\x7f"}) {
    EXPECT_EQ(database.Allowed(SQ_PASSWORD, user, "homepw"), 0) << user;
    EXPECT_EQ(database.Allowed(SQ_PASSWORD, user, ""), 0) << user;
    // USER=ALL would otherwise give every name a home.
    EXPECT_EQ(database.Allowed(SQ_HOME_DIR, user), 0) << user;
  }
  EXPECT_EQ(database.Allowed(SQ_HOME_DIR, "CAROL"), 1);
}

TEST(SecurityUserNames, HomeSuffixIsLeftOffWhereItDoesNotFit) {
  const std::string fits(47, 'F');   // 47 + "@1" fills the 49 characters
  const std::string tooLong(48, 'L');
  SecurityDatabase database("[IP-HOMES]\r\nIP1=10.0.0.5\r\n"
                            "[USER=" + fits + "]\r\nHomeDir=c:\\plain\r\n"
                            "[USER=" + fits + "@1]\r\nHomeDir=c:\\home\r\n"
                            "[USER=" + tooLong + "]\r\nHomeDir=c:\\plain\r\n"
                            "[USER=" + tooLong + "@1]\r\nHomeDir=c:\\home\r\n");
  const uint32_t home = Address(10, 0, 0, 5);
  RSecurityQueryStr answer = database.Ask(SQ_HOME_DIR, fits, "", home);
  EXPECT_STREQ(answer.Data, "c:\\home");
  EXPECT_EQ(answer.User, fits);

  answer = database.Ask(SQ_HOME_DIR, tooLong, "", home);
  EXPECT_STREQ(answer.Data, "c:\\plain");
  EXPECT_EQ(answer.User, tooLong);
  EXPECT_EQ(answer.LocalIP, home) << "the suffix must not run into the next field";
  EXPECT_NE(std::memchr(answer.User, 0, sizeof(answer.User)), nullptr);
}

TEST(SecurityFile, UnreadableFileAnswersNoAndTellsTheFrame) {
  SecurityDatabase database(kAccounts);
  EXPECT_EQ(database.TakeIniFileErrors(), 0);
  EXPECT_EQ(database.Allowed(SQ_PASSWORD, "EMPTY", ""), 1);
  ASSERT_EQ(std::remove(database.Drive().IniPath().c_str()), 0);
  WritePrivateProfileString(nullptr, nullptr, nullptr, database.Drive().IniPath().c_str());
  EXPECT_EQ(database.Allowed(SQ_PASSWORD, "EMPTY", ""), 0);
  EXPECT_EQ(database.Allowed(SQ_IP_ACCESS, "", "127.0.0.1"), 0);
  EXPECT_EQ(database.TakeIniFileErrors(), 2) << "one notice per failed opening";
  database.Open();
  EXPECT_EQ(database.TakeIniFileErrors(), 1) << "construction tests the file too";
}

TEST(SecurityFile, EditsCountAtTheNextQuestion) {
  SecurityDatabase database("[USER=BOB]\r\nPassword=abNANd1rDfiNc\r\n");
  EXPECT_EQ(database.Allowed(SQ_PASSWORD, "BOB", "secret"), 1);
  database.Drive().WriteIni("[USER=BOB]\r\nPassword=abNANd1rDfiNc\r\nEnable=No\r\n");
  EXPECT_EQ(database.Allowed(SQ_PASSWORD, "BOB", "secret"), 0);
}

}  // namespace
