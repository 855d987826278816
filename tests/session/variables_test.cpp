// %-variables and message files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <regex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/drives.h"
#include "session/session_fixture.h"

namespace {

// Checks what ExpandVariables makes of each %-variable and what SendMesFile sends. The tests fill
// in account first and call LogIn next, then write straight into the live session's fields, so the
// expected texts follow from known numbers.
class VariablesTest : public sessiontest::SessionTest {
 protected:
  void LogIn() {
    drive.MakeDir("ftp/pub");
    account.Home = "c:\\ftp";
    ConnectAndLogin(client);
    ASSERT_NE(Session(), nullptr);
  }

  // ExpandVariables rewrites the buffer it is given, so the text is first copied into a writable
  // one, whose size also limits the result. The returned text becomes a std::string before the
  // buffer goes out of scope.
  std::string Expand(const std::string& text) {
    char buffer[512];
    snprintf(buffer, sizeof buffer, "%s", text.c_str());
    return Session()->ExpandVariables(buffer, sizeof buffer);
  }

  // The lines a message file sends, read up to the reply of a NOOP after it.
  std::vector<std::string> MessageLines(const char* name, int* result) {
    *result = Session()->SendMesFile(name, "230");
    // SendMesFile is called directly, not through a client command, and may send nothing at all.
    // The NOOP reply gives the reading a definite end in that case too.
    std::vector<std::string> lines = client.CommandLines("NOOP");
    if (!lines.empty()) lines.pop_back();  // "200 Command OK"
    return lines;
  }

  // Formats with its own C locale object, so the expected text does not depend on what setlocale
  // has set for the process.
  static std::string LocalText(time_t when, const char* format) {
    struct tm local;
    localtime_r(&when, &local);
    char text[100];
    locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    size_t length = strftime_l(text, sizeof text, format, &local, c);
    freelocale(c);
    return std::string(text, length);
  }

  sessiontest::FtpClient client;
};

TEST_F(VariablesTest, EveryVariable) {
  account.RatioKind = "FilesPerSession";
  account.RatioUp = 2;
  account.RatioDown = 3;
  // The fraction is dropped, not rounded: 1.9 has to come out as 1.
  account.StoredCredit = 1.9;
  account.QuotaOn = true;
  // Quota values are given in bytes and expanded in kilobytes: 2048 gives 2, 10240 gives 10, and
  // the 8192 left give 8.
  account.QuotaUsed = 2048;
  account.QuotaMax = 10240;
  RFTPSComInterp::SetMaxUsers(7, 3);
  LogIn();
  // %time, %tconm and %tcons are compared with values worked out from the clock beforehand, so it
  // must not move on in between.
  platform::SetManualClock(true);
  RFTPSComInterp* s = Session();
  s->FilesUp = 3;
  s->FilesDown = 4;
  // 6143 bytes, one short of 6 KB, must still expand to 5.
  s->BytesUp = 5 * 1024 + 1023;
  s->BytesDown = 6 * 1024;
  // 125 seconds are 2 minutes and 5 seconds, hence 2 for %tconm and 5 for %tcons.
  s->ConnectTime = platform::ClockTime() - 125;
  snprintf(s->CurDir, sizeof s->CurDir, "c:\\ftp\\pub");
  // The hourly counts belong to the class, not to one session, so the expected %u24h is added up
  // here instead of being a fixed number.
  long sum = 0;
  for (NativeInt count : RFTPSComInterp::HourlyConnections) sum += count;
  time_t now = platform::ClockTime();

  struct Case {
    const char* text;
    std::string value;
  } cases[] = {
      {"%time", LocalText(now, "%H:%M:%S")},
      {"%date", LocalText(now, "%A %d %B, %Y")},
      {"%unow", std::to_string(RFTPSComInterp::NrSessions)},
      {"%fup", "3"},
      {"%fdown", "4"},
      {"%ftot", "7"},
      {"%bup", "5"},
      {"%bdown", "6"},
      {"%btot", "11"},  // the sum is divided, not its parts
      {"%ip", "127.0.0.1"},
      {"%tconm", "2"},
      {"%tcons", "5"},
      {"%disk", "C"},
      {"%dir", "/c:/ftp/pub"},
      {"%name", "BOB"},
      {"%uall", std::to_string(static_cast<unsigned>(RFTPSComInterp::NextSessionNo - 1))},
      {"%u24h", std::to_string(sum)},
      {"%MaxUsers", "7"},
      {"%MaxAnonymous", "3"},
      {"%RatioCredit", "1"},
      {"%RatioUp", "2"},
      {"%RatioDown", "3"},
      {"%QuotaUsed", "2"},
      {"%QuotaLeft", "8"},
      {"%QuotaMax", "10"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.value) << c.text;

  // The table compares %date with a text from strftime_l. This pattern checks its shape
  // independently of that helper.
  EXPECT_TRUE(std::regex_match(Expand("%date"),
                               std::regex("[A-Z][a-z]+day \\d\\d [A-Z][a-z]+, \\d{4}")));
  std::string free = Expand("%dfree");
  ASSERT_TRUE(std::regex_match(free, std::regex("\\d+"))) << free;
  // Free space can change between the two readings, so the check allows one percent plus 1024 KB.
  // With 1000000 KB expected, that is 11024 KB either way.
  double expected = static_cast<double>(platform::DriveFreeBytes("c:\\ftp\\pub") >> 10);
  EXPECT_NEAR(std::stod(free), expected, expected / 100 + 1024);

  // The same variable gave the address in the table above; once the name is marked as known, it
  // takes the place of the address.
  s->IPNameKnown = 1;
  snprintf(s->IPName, sizeof s->IPName, "client.example");
  EXPECT_EQ(Expand("%ip"), "client.example");
}

// Names match in any case and need no separator after them, so %uallx is %uall followed by an x.
// Unknown names stay as written, and a doubled percent sign is no escape: %%name keeps both signs
// and is not expanded.
TEST_F(VariablesTest, NamesCaseAndPlainText) {
  LogIn();
  RFTPSComInterp* s = Session();
  snprintf(s->CurDir, sizeof s->CurDir, "c:\\ftp");
  std::string all = std::to_string(static_cast<unsigned>(RFTPSComInterp::NextSessionNo - 1));
  struct Case {
    const char* text;
    std::string value;
  } cases[] = {
      {"%UALL", all},
      {"%Uall", all},
      {"%uallx", all + "x"},
      {"%dirx", "/c:/ftpx"},
      {"%DISK:", "C:"},
      {"%NAME and %Name", "BOB and BOB"},
      {"%zzz", "%zzz"},
      {"100%", "100%"},
      {"%", "%"},
      {"%%name", "%%name"},
      {"a%%", "a%%"},
      {"%fup%fdown", "00"},
      {"no variables", "no variables"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.value) << c.text;
}

// A session exists as soon as the client connects. With no user yet, %name becomes empty while
// %time already works.
TEST_F(VariablesTest, BeforeLogin) {
  Connect(client);
  ASSERT_NE(Session(), nullptr);
  std::string text = Expand("[%name] %time");
  EXPECT_TRUE(std::regex_match(text, std::regex("\\[\\] \\d\\d:\\d\\d:\\d\\d"))) << text;
}

// With BytesPerSession the credit is shown in kilobytes, 5000 >> 10 being 4, whereas
// FilesPerSession shows the number itself.
TEST_F(VariablesTest, RatioCreditInKilobytesAndQuotaOverdrawn) {
  account.RatioKind = "BytesPerSession";
  account.StoredCredit = 5000;
  account.QuotaOn = true;
  account.QuotaMax = 1024;
  LogIn();
  // Set after LogIn, so the login is over before this answer applies. The same Data field carries
  // the question "0" in and the 3072 used bytes out; every other query goes to the account. 1024 -
  // 3072 wraps to 2^64 - 2048, which shifted by 10 is 18014398509481982.
  frame.Answerer = [this](RSecurityQueryStr& query) {
    if (query.Type == SQ_QUOTA_CURRENT && strcmp(query.Data, "0") == 0) {
      query.Result = 1;
      snprintf(query.Data, sizeof query.Data, "3072");
      return;
    }
    account.Answer(query);
  };
  EXPECT_EQ(Expand("%RatioCredit"), "4");
  // More used than allowed: the unsigned difference.
  EXPECT_EQ(Expand("%QuotaLeft"), std::to_string((uint64_t{1024} - uint64_t{3072}) >> 10));
}

// The program runs in whatever locale Qt sets; the texts clients get stay in the C locale.
TEST_F(VariablesTest, TextsStayInTheCLocale) {
  char folder[] = "/tmp/tarvix-locale-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // German has other day and month names, so a %date that followed the process locale would fail
  // the pattern below. Building the locale in a temporary folder avoids relying on an installed
  // one.
  std::string build = std::string("localedef -i de_DE -f UTF-8 ") + folder +
                      "/de_DE.UTF-8 >/dev/null 2>&1";
  const char* previous = getenv("LOCPATH");
  // Copied because a later setenv may invalidate the text getenv returned; after that, previous
  // only tells whether the variable was set.
  std::string saved = previous ? previous : "";
  bool haveLocale = system(build.c_str()) == 0;
  if (haveLocale) {
    setenv("LOCPATH", folder, 1);
    haveLocale = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  if (!haveLocale) {
    system((std::string("rm -rf ") + folder).c_str());
    GTEST_SKIP() << "no second locale can be made here";
  }
  account.RatioKind = "FilesPerSession";
  account.StoredCredit = 1.9;
  LogIn();
  // Both texts are made while the German locale is active, but checked only after the locale,
  // LOCPATH and the folder are dealt with.
  std::string credit = Expand("%RatioCredit");
  std::string date = Expand("%date");
  setlocale(LC_ALL, "C");
  if (previous) {
    setenv("LOCPATH", saved.c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
  system((std::string("rm -rf ") + folder).c_str());
  EXPECT_EQ(credit, "1");
  EXPECT_TRUE(std::regex_match(date, std::regex("[A-Z][a-z]+day \\d\\d [A-Z][a-z]+, \\d{4}")))
      << date;
}

TEST_F(VariablesTest, ExpansionStaysInsideItsBuffer) {
  LogIn();
  // Each %dir grows from 4 to 104 characters, so five of them with four spaces need 524, far more
  // than the 160 allowed.
  snprintf(Session()->CurDir, sizeof Session()->CurDir, "c:\\%s", std::string(100, 'd').c_str());
  char buffer[160 + 32];
  memset(buffer, '#', sizeof buffer);
  snprintf(buffer, 160, "%s", "%dir %dir %dir %dir %dir");
  Session()->ExpandVariables(buffer, 160);
  // The size passed includes the closing zero, which leaves 159 characters.
  EXPECT_EQ(strlen(buffer), 159u);
  // The 32 bytes past the stated size still hold their filler unless the expansion wrote beyond
  // its limit.
  for (size_t i = 160; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << "byte " << i;
}

TEST_F(VariablesTest, MessageFiles) {
  LogIn();
  // The bare file names below are looked up in the session's current directory.
  snprintf(Session()->CurDir, sizeof Session()->CurDir, "c:\\ftp\\pub");
  drive.WriteFile("ftp/pub/three.txt", "one\r\n\r\nthree for %name\r\n");
  drive.WriteFile("ftp/pub/empty.txt", "");
  drive.WriteFile("ftp/pub/long.txt", std::string(200, 'x') + "\n");
  drive.WriteFile("etc/motd", "outside\n");

  // Neither of the two possible results, so the first check cannot pass by chance.
  int result = -1;
  EXPECT_EQ(MessageLines("three.txt", &result),
            (std::vector<std::string>{"230-one", "230-", "230-three for BOB"}));
  EXPECT_EQ(result, 1);
  // An empty file sends no line yet counts as sent, unlike a missing one.
  EXPECT_TRUE(MessageLines("empty.txt", &result).empty());
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(MessageLines("missing.txt", &result).empty());
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(MessageLines(nullptr, &result).empty());
  EXPECT_EQ(result, 0);
  // A directory is no message file.
  EXPECT_TRUE(MessageLines("c:\\ftp", &result).empty());
  EXPECT_EQ(result, 0);
  // Read in pieces of 159 characters.
  EXPECT_EQ(MessageLines("long.txt", &result),
            (std::vector<std::string>{"230-" + std::string(159, 'x'),
                                      "230-" + std::string(41, 'x')}));
  // A confined user's message file may lie outside the home.
  Session()->RelPaths = 1;
  EXPECT_EQ(MessageLines("c:\\etc\\motd", &result), std::vector<std::string>{"230-outside"});
  EXPECT_EQ(result, 1);
}

}  // namespace
