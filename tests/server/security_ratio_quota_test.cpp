// Ratio settings and credit, files free of ratios, quota records, and their write-backs into
// the user's own section.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "security_fixture.h"

using securitytest::Address;
using securitytest::SecurityDatabase;

namespace {

// Asks the account database about ratios, credit, free files and quotas and compares the answers
// with what ends up in the INI file. A question carries its input in Data; for ratio settings,
// credit and quotas the same field then holds the answer, while the tests of refused charges and
// switched-off features expect the input back. Value reads a key straight from the file, with
// <missing> for an absent one, so a write-back is checked apart from the database that made it.
// Credit and quota questions carry a signed delta, and steps on one database build on the figures
// stored before.
std::string Value(const std::string& section, const std::string& key, const std::string& ini) {
  char value[600];
  GetPrivateProfileString(section.c_str(), key.c_str(), "<missing>", value, sizeof(value),
                          ini.c_str());
  return value;
}

struct RatioCase {
  const char* Ini;
  uint32_t Type;
  int Result;
  const char* Data;
};

TEST(Ratios, SettingsAnswered) {
  // The word "in" is what Ask sends, so finding it again shows that a no left Data alone. The
  // first row gives no Ratios key and gets FilesPerSession as the default.
  const RatioCase cases[] = {
      {"[USER=BOB]\r\nRatiosEnable=ON\r\n", SQ_RATIOS, 1, "FilesPerSession"},
      {"[USER=BOB]\r\nRatiosEnable=yes\r\nRatios=BytesOverall\r\n", SQ_RATIOS, 1, "BytesOverall"},
      {"[USER=BOB]\r\nGroup=G\r\n[GROUP=G]\r\nRatiosEnable=1\r\nRatios=FilesOverall\r\n",
       SQ_RATIOS, 1, "FilesOverall"},
      {"[USER=BOB]\r\nRatiosEnable=OFF\r\nRatios=BytesOverall\r\n", SQ_RATIOS, 0, "in"},
      {"[USER=BOB]\r\nRatios=BytesOverall\r\n", SQ_RATIOS, 0, "in"},
      // RatioUp and RatioDown are passed on as text, whether ratios are on or not.
      {"[USER=BOB]\r\nRatioDown=3\r\n", SQ_RATIO_DOWN, 1, "3"},
      {"[USER=ALL]\r\nRatioUp=2\r\n", SQ_RATIO_UP, 1, "2"},
      {"[USER=BOB]\r\nRatioDown=3\r\n", SQ_RATIO_UP, 0, "in"},
  };
  SecurityDatabase database("[GLOBAL]\r\n");
  for (const RatioCase& c : cases) {
    database.Rewrite(c.Ini);
    const RSecurityQueryStr answer = database.Ask(c.Type, "BOB", "in");
    EXPECT_EQ(answer.Result, c.Result) << c.Ini;
    EXPECT_STREQ(answer.Data, c.Data) << c.Ini;
  }
}

TEST(Ratios, CreditIsAddedAndWrittenToTheUsersOwnSection) {
  SecurityDatabase database("[USER=BOB]\r\nRatiosEnable=ON\r\n");
  const std::string before = database.Ini();
  RSecurityQueryStr answer = database.Ask(SQ_RATIOS_CREDIT, "BOB", "0");
  EXPECT_EQ(answer.Result, 1);
  EXPECT_STREQ(answer.Data, "0.000000");
  EXPECT_EQ(database.Ini(), before) << "a delta of 0 only reads";

  answer = database.Ask(SQ_RATIOS_CREDIT, "BOB", "2");
  EXPECT_STREQ(answer.Data, "2.000000");
  EXPECT_EQ(Value("USER=BOB", "RatiosCredit", database.Drive().IniPath()), "2.000000");
  answer = database.Ask(SQ_RATIOS_CREDIT, "BOB", "-0.5");
  EXPECT_STREQ(answer.Data, "1.500000");
  EXPECT_EQ(Value("USER=BOB", "RatiosCredit", database.Drive().IniPath()), "1.500000");
}

TEST(Ratios, InheritedCreditStartsTheUsersOwn) {
  SecurityDatabase database(
      "[USER=BOB]\r\nPassword=\r\n[USER=ALL]\r\nRatiosEnable=ON\r\nRatiosCredit=5\r\n");
  // BOB has no credit of his own, so the 5 from USER=ALL is the base: 5 + 1 = 6 goes into
  // USER=BOB, and USER=ALL keeps its 5 for the other users.
  EXPECT_STREQ(database.Ask(SQ_RATIOS_CREDIT, "BOB", "1").Data, "6.000000");
  const std::string ini = database.Drive().IniPath();
  EXPECT_EQ(Value("USER=BOB", "RatiosCredit", ini), "6.000000");
  EXPECT_EQ(Value("USER=ALL", "RatiosCredit", ini), "5");
}

TEST(Ratios, RatiosOffNeitherAnswersNorWrites) {
  SecurityDatabase database("[USER=BOB]\r\nRatiosCredit=5\r\n");
  const std::string before = database.Ini();
  const RSecurityQueryStr answer = database.Ask(SQ_RATIOS_CREDIT, "BOB", "3");
  EXPECT_EQ(answer.Result, 0);
  EXPECT_STREQ(answer.Data, "3");
  EXPECT_EQ(database.Ini(), before);
}

// Only plain decimals count: "%lf" would read "inf" as unlimited credit and hexadecimal or
// exponent forms as large numbers.
TEST(Ratios, StoredCreditIsPlainDecimalOnly) {
  static const std::string tooLarge(400, '9');
  // Reading stops at the first character that does not fit a decimal and keeps what came before:
  // "1e3" gives 1, "4,5" gives 4 and "0x10" gives 0. The answer is rounded to six places,
  // 12.3456789 to 12.345679.
  const struct {
    const char* Stored;
    const char* Answer;
  } cases[] = {
      {"abc", "0.000000"},         {"inf", "0.000000"},     {"INFINITY", "0.000000"},
      {"nan", "0.000000"},         {"0x10", "0.000000"},    {"1e3", "1.000000"},
      {" -2.5", "-2.500000"},      {"+3", "3.000000"},      {"7.", "7.000000"},
      {".25", "0.250000"},         {"4,5", "4.000000"},     {"", "0.000000"},
      {"12.3456789", "12.345679"}, {tooLarge.c_str(), "0.000000"},
  };
  SecurityDatabase database("[GLOBAL]\r\n");
  for (const auto& c : cases) {
    database.Rewrite(std::string("[USER=BOB]\r\nRatiosEnable=ON\r\nRatiosCredit=") + c.Stored +
                     "\r\n");
    EXPECT_STREQ(database.Ask(SQ_RATIOS_CREDIT, "BOB", "0").Data, c.Answer) << c.Stored;
  }
}

TEST(Ratios, DeltaIsPlainDecimalOnly) {
  SecurityDatabase database("[USER=BOB]\r\nRatiosEnable=ON\r\nRatiosCredit=1\r\n");
  const std::string before = database.Ini();
  // Text without a readable number, or with only a leading 0, counts as a delta of 0, so the
  // question is still answered yes with the credit of 1.
  for (const char* delta : {"inf", "-inf", "nan", "0x1p4", "", "x"}) {
    const RSecurityQueryStr answer = database.Ask(SQ_RATIOS_CREDIT, "BOB", delta);
    EXPECT_EQ(answer.Result, 1) << delta;
    EXPECT_STREQ(answer.Data, "1.000000") << delta;
  }
  EXPECT_EQ(database.Ini(), before) << "a delta that does not read changes nothing";
}

TEST(Ratios, HomeUserWritesIntoTheHomeSection) {
  SecurityDatabase database(
      "[IP-HOMES]\r\nIP1=192.168.0.2\r\n"
      "[USER=BOB]\r\nRatiosEnable=ON\r\nRatiosCredit=10\r\n"
      "[USER=BOB@1]\r\nRatiosEnable=ON\r\nQuotaEnable=ON\r\nQuotaMaxCurrent=100,0\r\n");
  const uint32_t home = Address(192, 168, 0, 2);
  // The address is IP home 1, so BOB is looked up as BOB@1. That section has no credit; an answer
  // of 1 instead of 11 shows that the 10 in USER=BOB is not inherited.
  EXPECT_STREQ(database.Ask(SQ_RATIOS_CREDIT, "BOB", "1", home).Data, "1.000000");
  EXPECT_STREQ(database.Ask(SQ_QUOTA_CURRENT, "BOB", "-40", home).Data, "40");
  const std::string ini = database.Drive().IniPath();
  EXPECT_EQ(Value("USER=BOB@1", "RatiosCredit", ini), "1.000000");
  EXPECT_EQ(Value("USER=BOB@1", "QuotaMaxCurrent", ini), "100,40");
  EXPECT_EQ(Value("USER=BOB", "RatiosCredit", ini), "10");
}

struct FreeCase {
  const char* Path;
  int Expected;
};

TEST(FreeFiles, PatternsAgainstNameOrPath) {
  // A pattern without a backslash is held against the file name, one with a backslash against the
  // path. Free2 names no drive and still matches on d:, whereas Free4 names d: and so does not
  // match the same path on e:.
  SecurityDatabase database(
      "[USER=BOB]\r\nPassword=\r\n"
      "[RATIOS]\r\n"
      "Free1=*.txt\r\n"
      "Free2=\\pub\\*.zip\r\n"
      "Free3=readme\r\n"
      "Free4=d:\\whole\\?.bin\r\n"
      "Free6=*.never\r\n");
  const FreeCase cases[] = {
      {"c:\\pub\\readme.txt", 1},
      {"c:\\other\\notes.TXT", 1},
      {"d:\\pub\\a.zip", 1},
      {"d:\\pub\\sub\\a.zip", 1},  // the star does not stop at a backslash
      {"d:\\pub\\a.exe", 0},
      {"c:\\x\\readme", 1},
      {"c:\\x\\readme.doc", 0},
      {"d:\\whole\\a.bin", 1},
      {"e:\\whole\\a.bin", 0},
      {"c:\\x\\a.never", 0},  // Free5 is missing: the list ends at Free4
      {"readme", 0},          // no backslash, no file name
  };
  for (const FreeCase& c : cases)
    EXPECT_EQ(database.Allowed(SQ_FREE_FILE, "BOB", c.Path), c.Expected) << c.Path;
}

TEST(FreeFiles, EmptyPatternIsAnEntry) {
  // A key with an empty value does not end the list as a missing one does; otherwise Free2 would
  // not be reached.
  SecurityDatabase database("[RATIOS]\r\nFree1=\r\nFree2=*.txt\r\n");
  EXPECT_EQ(database.Allowed(SQ_FREE_FILE, "BOB", "c:\\a.txt"), 1);
}

struct QuotaStep {
  const char* Delta;
  int Result;
  const char* Data;
  const char* Stored;  // QuotaMaxCurrent afterwards
};

// One database serves all steps in turn, so each starts from the record the last one left. A
// negative delta charges usage, a positive one gives it back.
void RunQuota(const char* ini, const std::vector<QuotaStep>& steps, const char* user = "BOB") {
  SecurityDatabase database(ini);
  for (const QuotaStep& step : steps) {
    const RSecurityQueryStr answer = database.Ask(SQ_QUOTA_CURRENT, user, step.Delta);
    EXPECT_EQ(answer.Result, step.Result) << ini << " delta " << step.Delta;
    EXPECT_STREQ(answer.Data, step.Data) << ini << " delta " << step.Delta;
    EXPECT_EQ(Value(std::string("USER=") + user, "QuotaMaxCurrent", database.Drive().IniPath()),
              step.Stored)
        << ini << " delta " << step.Delta;
  }
}

TEST(Quota, ChargesAndRefunds) {
  // 900 + 100 fills the maximum of 1000 exactly and is allowed, one more is not. After 400 are
  // given back, 600 + 401 = 1001 is refused, while a refund of 5000 stops at 0 instead of going
  // below.
  RunQuota("[USER=BOB]\r\nQuotaEnable=YES\r\nQuotaMaxCurrent=1000,900\r\n",
           {{"0", 1, "900", "1000,900"},
            {"-100", 1, "1000", "1000,1000"},
            {"-1", 0, "-1", "1000,1000"},
            {"400", 1, "600", "1000,600"},
            {"-401", 0, "-401", "1000,600"},
            {"5000", 1, "0", "1000,0"},
            {"abc", 1, "0", "1000,0"}});
}

TEST(Quota, ReadsThroughGroupAndWritesToUser) {
  SecurityDatabase database(
      "[USER=BOB]\r\nGroup=G\r\n[GROUP=G]\r\nQuotaEnable=ON\r\nQuotaMaxCurrent=500,100\r\n");
  EXPECT_STREQ(database.Ask(SQ_QUOTA_MAX, "BOB").Data, "500");
  // The 100 used comes from the group; 100 + 50 = 150 is written together with the maximum into
  // USER=BOB, and the group's own record stays at 100.
  EXPECT_STREQ(database.Ask(SQ_QUOTA_CURRENT, "BOB", "-50").Data, "150");
  EXPECT_EQ(Value("USER=BOB", "QuotaMaxCurrent", database.Drive().IniPath()), "500,150");
  EXPECT_EQ(Value("GROUP=G", "QuotaMaxCurrent", database.Drive().IniPath()), "500,100");
}

TEST(Quota, OffOrWithoutRecordAnswersNo) {
  for (const char* ini : {"[USER=BOB]\r\nQuotaEnable=YES\r\n",
                          "[USER=BOB]\r\nQuotaEnable=NO\r\nQuotaMaxCurrent=10,0\r\n",
                          "[USER=BOB]\r\nQuotaMaxCurrent=10,0\r\n"}) {
    SecurityDatabase database(ini);
    for (uint32_t type : {SQ_QUOTA_CURRENT, SQ_QUOTA_MAX}) {
      const RSecurityQueryStr answer = database.Ask(type, "BOB", "-1");
      EXPECT_EQ(answer.Result, 0) << ini;
      EXPECT_STREQ(answer.Data, "-1") << ini;
    }
  }
}

// 32-bit arithmetic let a usage above the maximum wrap the free space round to almost 4 GiB.
TEST(Quota, UsageAboveTheMaximumRefusesEveryCharge) {
  // 1000 - 1500 is -500, which in unsigned 32 bits is 4294966796, just the charge of the second
  // step. Refunds are taken even while the usage stays above the maximum, 1500 to 1400; charges
  // work again once it is below, 900 + 100 = 1000.
  RunQuota("[USER=BOB]\r\nQuotaEnable=YES\r\nQuotaMaxCurrent=1000,1500\r\n",
           {{"-1", 0, "-1", "1000,1500"},
            {"-4294966796", 0, "-4294966796", "1000,1500"},
            {"100", 1, "1400", "1000,1400"},
            {"-1", 0, "-1", "1000,1400"},
            {"500", 1, "900", "1000,900"},
            {"-100", 1, "1000", "1000,1000"}});
}

TEST(Quota, FiguresBeyondFourGigabytes) {
  // 4294967000 + 1000 passes 2^32 = 4294967296. The last delta is the lowest signed 64-bit number,
  // whose negation does not fit the same type, so it cannot simply be turned into a positive
  // charge.
  RunQuota("[USER=BOB]\r\nQuotaEnable=YES\r\nQuotaMaxCurrent=10000000000,4294967000\r\n",
           {{"-1000", 1, "4294968000", "10000000000,4294968000"},
            {"-5705032000", 1, "10000000000", "10000000000,10000000000"},
            {"-1", 0, "-1", "10000000000,10000000000"},
            {"9223372036854775807", 1, "0", "10000000000,0"},
            {"-9223372036854775808", 0, "-9223372036854775808", "10000000000,0"}});
}

TEST(Quota, UnreadableRecordCountsAsZero) {
  // A record needs two unsigned numbers with a comma between them, and the maximum in the last one
  // is 2^64, one too large for 64 bits. With a maximum of 0 even a charge of 1 is refused.
  for (const char* record : {"abc", "1000", "1000;5", "-5,0", "18446744073709551616,0"}) {
    SecurityDatabase database(std::string("[USER=BOB]\r\nQuotaEnable=YES\r\nQuotaMaxCurrent=") +
                              record + "\r\n");
    EXPECT_STREQ(database.Ask(SQ_QUOTA_MAX, "BOB").Data, "0") << record;
    EXPECT_EQ(database.Allowed(SQ_QUOTA_CURRENT, "BOB", "-1"), 0) << record;
  }
}

// A charge whose write-back fails would leave the stored figure where it was, so quota and
// credit would never advance: it is refused and logged.
TEST(WriteBack, FailedWriteRefusesTheCharge) {
  SecurityDatabase database(
      "[USER=BOB]\r\nRatiosEnable=ON\r\nRatiosCredit=3\r\n"
      "QuotaEnable=YES\r\nQuotaMaxCurrent=1000,0\r\n");
  ASSERT_EQ(chmod(database.Drive().IniPath().c_str(), 0444), 0);
  const std::string before = database.Ini();

  // 100 of 1000 would be allowed by the figures, so the no can only come from the failed write.
  RSecurityQueryStr answer = database.Ask(SQ_QUOTA_CURRENT, "BOB", "-100");
  EXPECT_EQ(answer.Result, 0);
  EXPECT_TRUE(database.LogHolds("QuotaMaxCurrent", LK_SECURITY));
  answer = database.Ask(SQ_RATIOS_CREDIT, "BOB", "-1");
  EXPECT_EQ(answer.Result, 0);
  EXPECT_TRUE(database.LogHolds("RatiosCredit", LK_SECURITY));
  EXPECT_EQ(database.Ini(), before);

  // Reading needs no write.
  EXPECT_STREQ(database.Ask(SQ_QUOTA_CURRENT, "BOB", "0").Data, "0");
  EXPECT_STREQ(database.Ask(SQ_RATIOS_CREDIT, "BOB", "0").Data, "3.000000");
  chmod(database.Drive().IniPath().c_str(), 0644);
}

}  // namespace
