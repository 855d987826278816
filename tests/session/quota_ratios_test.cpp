// The quota and ratio accountants against a recording answerer: the exact questions they ask
// and what they make of the answers.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "session/quota.h"
#include "session/ratios.h"
#include "session/fake_account.h"
#include "session/session_frame.h"
#include "support/temp_drive.h"

using sessiontest::FakeAccount;
using sessiontest::Question;
using sessiontest::SessionFrame;

namespace {

// Runs RFTPQuota and RFTPRatios against a SessionFrame window and checks both what they ask and
// what they make of the answers. A query is stored in frame.Questions as it was sent and then
// normally answered from account, so a test sees the question and its effect on the stored
// figures. A test sets the account first, builds an accountant on frame.Window() and calls Load,
// which reads the settings. To look at one step alone, it notes frame.Questions.size() before the
// step and passes that to DataOf.
class Accountants : public ::testing::Test {
 protected:
  void SetUp() override {
    account.QuotaOn = true;
    frame.Answerer = [this](RSecurityQueryStr& query) { account.Answer(query); };
    // The sizes 1001 and 1002 lie on the two sides of the byte-credit limit: with a credit of 1000
    // the first is still allowed, the second refused.
    drive.WriteFile("f400.bin", std::string(400, 'x'));
    drive.WriteFile("f1001.bin", std::string(1001, 'x'));
    drive.WriteFile("f1002.bin", std::string(1002, 'x'));
    drive.WriteFile("f5000.bin", std::string(5000, 'x'));
    drive.WriteFile("empty.bin", "");
  }
  // The Data texts of the questions of one type since `from`.
  std::vector<std::string> DataOf(int type, size_t from = 0) const {
    std::vector<std::string> texts;
    for (size_t i = from; i < frame.Questions.size(); ++i)
      if (frame.Questions[i].Type == type) texts.push_back(frame.Questions[i].Data);
    return texts;
  }

  testsupport::TempDrive drive;
  SessionFrame frame;
  FakeAccount account{};
};

using Texts = std::vector<std::string>;

TEST_F(Accountants, QuotaLoadAsksEnableForTheUserWithResultPresetNo) {
  RFTPQuota quota(frame.Window());
  quota.Load("BOB", 0x7f000001);
  ASSERT_EQ(frame.Questions.size(), 1u);
  const Question& question = frame.Questions[0];
  EXPECT_EQ(question.Type, SQ_QUOTA_ENABLE);
  // Preset is the Result field as it arrived, recorded before the answer. Sent as 0, a query that
  // nobody answers comes back as a no.
  EXPECT_EQ(question.Preset, 0);
  EXPECT_EQ(question.User, "BOB");
  EXPECT_EQ(question.LocalIP, 0x7f000001u);
  EXPECT_TRUE(quota.IsEnabled());

  account.QuotaOn = false;
  // The same object is loaded again: the new no has to replace the yes kept from the first Load.
  quota.Load("BOB", 0x7f000001);
  EXPECT_FALSE(quota.IsEnabled());
  EXPECT_EQ(quota.Adjust(-5000), 1) << "a disabled quota allows everything";
  EXPECT_EQ(DataOf(SQ_QUOTA_CURRENT), Texts{}) << "and asks nothing";
}

TEST_F(Accountants, QuotaChargesChunksAndRefusesOverTheLimit) {
  RFTPQuota quota(frame.Window());
  quota.Load("BOB", 0);
  account.QuotaUsed = 900;
  EXPECT_EQ(quota.Adjust(0), 1);
  EXPECT_EQ(DataOf(SQ_QUOTA_CURRENT), Texts{}) << "a zero delta asks nothing";
  // A negative delta is a charge: 900 + 100 is exactly the limit of 1000 and is accepted, so
  // refusal starts with the first byte beyond it.
  EXPECT_EQ(quota.Adjust(-100), 1);
  EXPECT_EQ(quota.Adjust(-1), 0) << "1000 of 1000 used: the next byte is refused";
  EXPECT_EQ(DataOf(SQ_QUOTA_CURRENT), (Texts{"-100", "-1"}));
  quota.UndoAdjust();
  EXPECT_EQ(DataOf(SQ_QUOTA_CURRENT).size(), 2u) << "a refused charge has nothing to undo";
  // The undo after the refused byte must not reach back to the accepted 100 either, or the figure
  // would be 900 here.
  EXPECT_EQ(account.QuotaUsed, 1000);
}

TEST_F(Accountants, UndoGivesBackOnlyTheLastChangeActuallyMade) {
  struct Case {
    const char* name;
    std::function<void(RFTPQuota&)> between;  // after an accepted Adjust(-100)
    Texts undoSends;
  };
  // Whatever comes between replaces the remembered change, even when it changes nothing, so the
  // first 100 can no longer be undone. Giving back the 400-byte file is itself a change of +400,
  // and its undo sends -400.
  const std::vector<Case> cases = {
      {"nothing between", [](RFTPQuota&) {}, {"100"}},
      {"an empty file given back", [](RFTPQuota& q) { q.AdjustByFile("c:\\empty.bin"); }, {}},
      {"a new login (REIN, PASS)", [](RFTPQuota& q) { q.Load("ALICE", 0); }, {}},
      {"a zero adjustment", [](RFTPQuota& q) { q.Adjust(0); }, {}},
      {"a 400-byte file given back", [](RFTPQuota& q) { q.AdjustByFile("c:\\f400.bin"); },
       {"-400"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The quota object is new in each case but the account is shared: the three cases whose undo
    // sends nothing leave their 100 bytes charged on it.
    RFTPQuota quota(frame.Window());
    quota.Load("BOB", 0);
    ASSERT_EQ(quota.Adjust(-100), 1);
    c.between(quota);
    // Counted after the step in between, because that step may send a question of its own.
    size_t from = frame.Questions.size();
    quota.UndoAdjust();
    EXPECT_EQ(DataOf(SQ_QUOTA_CURRENT, from), c.undoSends);
    from = frame.Questions.size();
    quota.UndoAdjust();
    EXPECT_EQ(DataOf(SQ_QUOTA_CURRENT, from), Texts{}) << "an undo is done once";
  }
}

TEST_F(Accountants, QuotaFiguresAreReadIn64Bits) {
  RFTPQuota quota(frame.Window());
  quota.Load("BOB", 0);
  // Both figures need more than 32 bits; cut to 32 bits, 5000000000 would read as 705032704.
  account.QuotaUsed = 5000000000LL;
  account.QuotaMax = 6000000000LL;
  EXPECT_EQ(quota.GetCurrent(), 5000000000ULL);
  EXPECT_EQ(quota.GetMax(), 6000000000ULL);
  EXPECT_EQ(DataOf(SQ_QUOTA_CURRENT), Texts{"0"}) << "reading sends the delta 0";
  // A no to the query must give 0, not whatever the Data field still holds.
  frame.Answerer = [](RSecurityQueryStr& q) { q.Result = 0; };
  EXPECT_EQ(quota.GetCurrent(), 0u);
  EXPECT_EQ(quota.GetMax(), 0u);
  EXPECT_EQ(RFTPQuota::FileSize("c:\\f1001.bin"), 1001);
  EXPECT_EQ(RFTPQuota::FileSize("c:\\missing.bin"), 0);
}

TEST_F(Accountants, RatiosOffAskOnlyWhetherTheyAreOn) {
  RFTPRatios ratios(frame.Window());
  ratios.Load("BOB", 0);
  EXPECT_EQ(ratios.ChargeDownload("c:\\f5000.bin"), 1);
  ratios.RefundDownload();
  ratios.CreditUpload(5000);
  EXPECT_EQ(ratios.GetRatioUp(), 1u);
  EXPECT_EQ(ratios.GetRatioDown(), 1u);
  // Counted after all the calls above, so the one question is the one from Load: charge, refund
  // and credit sent nothing.
  ASSERT_EQ(frame.Questions.size(), 1u);
  EXPECT_EQ(frame.Questions[0].Type, SQ_RATIOS);
  EXPECT_EQ(frame.Questions[0].Preset, 0);
}

TEST_F(Accountants, FilesPerSessionCountsCreditForTheSessionOnly) {
  // Written in lower case here and in mixed case elsewhere: the kind is recognised in either
  // spelling.
  account.RatioKind = "filespersession";
  account.RatioUp = 1;
  account.RatioDown = 3;
  RFTPRatios ratios(frame.Window());
  ratios.Load("BOB", 0);
  EXPECT_EQ(ratios.GetType(), RATIO_FILES_PER_SESSION);
  EXPECT_EQ(ratios.ChargeDownload("c:\\f400.bin"), 0) << "no credit yet";
  ratios.CreditUpload(0);
  EXPECT_EQ(ratios.GetCredit(), 0.0) << "an empty upload earns nothing";
  // One upload earns down / up = 3 / 1 = 3 files, whatever its size above zero. The three
  // downloads below use that up and the fourth is refused.
  ratios.CreditUpload(10);
  EXPECT_DOUBLE_EQ(ratios.GetCredit(), 3.0);
  EXPECT_EQ(ratios.ChargeDownload("c:\\f400.bin"), 1);
  EXPECT_EQ(ratios.ChargeDownload("c:\\f400.bin"), 1);
  EXPECT_EQ(ratios.ChargeDownload("c:\\f400.bin"), 1);
  EXPECT_EQ(ratios.ChargeDownload("c:\\f400.bin"), 0);
  EXPECT_EQ(DataOf(SQ_RATIOS_CREDIT), Texts{"0"}) << "the stored credit is only read at login";
  EXPECT_EQ(account.StoredCredit, 0.0);
}

TEST_F(Accountants, FileCreditThresholdIsJustBelowOne) {
  account.RatioKind = "FilesPerSession";
  // The two values enclose the threshold. Credit made of fractions can end just short of a whole
  // file, as three times 0.333333 gives 0.999999, and should still buy one.
  for (double stored : {0.995, 0.98}) {
    account.StoredCredit = stored;
    RFTPRatios ratios(frame.Window());
    ratios.Load("BOB", 0);
    EXPECT_EQ(ratios.ChargeDownload("c:\\f400.bin"), stored > 0.99 ? 1 : 0) << stored;
  }
}

TEST_F(Accountants, BytesPerSessionChargesTheFileSize) {
  account.RatioKind = "BytesPerSession";
  struct Case {
    const char* file;
    int allowed;
    double creditAfter;
  };
  // Starting from 1000, a file one byte larger is allowed and leaves -1, while two bytes more is
  // refused and leaves the credit untouched. An empty file costs nothing.
  const Case cases[] = {
      {"c:\\f1001.bin", 1, -1},
      {"c:\\f1002.bin", 0, 1000},
      {"c:\\empty.bin", 1, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    account.StoredCredit = 1000;
    RFTPRatios ratios(frame.Window());
    ratios.Load("BOB", 0);
    EXPECT_EQ(ratios.ChargeDownload(c.file), c.allowed);
    EXPECT_DOUBLE_EQ(ratios.GetCredit(), c.creditAfter);
    // Brings -1 back to 1000 after the accepted charge and must add nothing in the other two
    // cases, where nothing was taken.
    ratios.RefundDownload();
    EXPECT_DOUBLE_EQ(ratios.GetCredit(), 1000);
  }
}

TEST_F(Accountants, OverallCreditTravelsAsSixDecimalTextsAndIsRefundedOnce) {
  account.RatioKind = "BytesOverall";
  account.StoredCredit = 5000;
  RFTPRatios ratios(frame.Window());
  ratios.Load("BOB", 0);
  size_t from = frame.Questions.size();
  EXPECT_EQ(ratios.ChargeDownload("c:\\f5000.bin"), 1);
  // An overall charge takes two questions: a delta of 0 reads the credit as it stands now, then
  // the negative delta takes the file's bytes from it.
  EXPECT_EQ(DataOf(SQ_RATIOS_CREDIT, from), (Texts{"0", "-5000.000000"}));
  from = frame.Questions.size();
  ratios.RefundDownload();
  ratios.RefundDownload();
  EXPECT_EQ(DataOf(SQ_RATIOS_CREDIT, from), Texts{"5000.000000"})
      << "a charge is given back once";
  EXPECT_DOUBLE_EQ(account.StoredCredit, 5000);
  EXPECT_EQ(ratios.ChargeDownload("c:\\f5000.bin"), 1);
  EXPECT_EQ(ratios.ChargeDownload("c:\\f400.bin"), 0) << "the stored credit is used up";
}

TEST_F(Accountants, OverallChargeThatCannotBeStoredRefusesTheDownload) {
  for (const char* kind : {"FilesOverall", "BytesOverall"}) {
    account.RatioKind = kind;
    account.StoredCredit = 5000;
    RFTPRatios ratios(frame.Window());
    ratios.Load("BOB", 0);
    // The database answers no to the charge itself (its write-back failed).
    frame.Answerer = [this](RSecurityQueryStr& query) {
      // Only a charge starts with a minus sign. The read before it, sent as 0, still gets its true
      // answer, so the accountant sees enough credit and goes on to charge.
      if (query.Type == SQ_RATIOS_CREDIT && query.Data[0] == '-')
        query.Result = 0;
      else
        account.Answer(query);
    };
    EXPECT_EQ(ratios.ChargeDownload("c:\\f400.bin"), 0) << kind;
    size_t from = frame.Questions.size();
    // A refund here would add credit that was never taken from the account.
    ratios.RefundDownload();
    EXPECT_EQ(DataOf(SQ_RATIOS_CREDIT, from), Texts{}) << kind << ": nothing to give back";
    frame.Answerer = [this](RSecurityQueryStr& query) { account.Answer(query); };
  }
}

TEST_F(Accountants, UploadCreditIsTheTransferredBytesTimesTheFactor) {
  struct Case {
    const char* kind;
    uint64_t bytes;
    Texts sent;
  };
  // With up 1 and down 2 the factor is 2: 300 bytes earn 600 bytes of credit, or one file earns 2
  // files.
  const Case cases[] = {
      {"BytesOverall", 300, {"600.000000"}},  // the bytes of this transfer, not the file's size
      {"BytesOverall", 0, {}},
      {"FilesOverall", 300, {"2.000000"}},
      {"FilesOverall", 0, {}},  // an empty upload earns no file credit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.bytes));
    account.RatioKind = c.kind;
    account.RatioUp = 1;
    account.RatioDown = 2;
    RFTPRatios ratios(frame.Window());
    ratios.Load("BOB", 0);
    size_t from = frame.Questions.size();
    ratios.CreditUpload(c.bytes);
    EXPECT_EQ(DataOf(SQ_RATIOS_CREDIT, from), c.sent);
    from = frame.Questions.size();
    ratios.RefundDownload();
    EXPECT_EQ(DataOf(SQ_RATIOS_CREDIT, from), Texts{}) << "an upload is never refunded";
  }
}

TEST_F(Accountants, LoadAsksDownThenUpAndAFreeFileIsNeverCharged) {
  account.RatioKind = "FilesOverall";
  account.FreeFile = "c:\\f400.bin";
  RFTPRatios ratios(frame.Window());
  ratios.Load("BOB", 0);
  std::vector<int> types;
  for (const Question& q : frame.Questions) types.push_back(q.Type);
  // No credit question is among them: an overall kind reads its credit at each charge, while a
  // per-session kind reads it once in Load.
  EXPECT_EQ(types, (std::vector<int>{SQ_RATIOS, SQ_RATIO_DOWN, SQ_RATIO_UP}));
  size_t from = frame.Questions.size();
  EXPECT_EQ(ratios.ChargeDownload("c:\\f400.bin"), 1);
  EXPECT_EQ(DataOf(SQ_FREE_FILE, from), Texts{"c:\\f400.bin"});
  EXPECT_EQ(DataOf(SQ_RATIOS_CREDIT, from), Texts{});
  // The same account refuses a file that is not free, so the success above was not paid for with
  // credit.
  EXPECT_EQ(ratios.ChargeDownload("c:\\f1001.bin"), 0);
}

// Qt sets the process locale from the environment; the texts that travel must not change.
TEST_F(Accountants, CreditTextsStayInTheCLocaleWhateverTheProcessLocale) {
  std::string folder = drive.Folder() + "/locales";
  std::filesystem::create_directories(folder);
  std::string command = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no de_DE locale can be built here";
  // The C library looks for locales in this folder, so it has to be set before setlocale. The
  // variable and the locale belong to the whole process and are put back on the ways out below.
  setenv("LOCPATH", folder.c_str(), 1);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    unsetenv("LOCPATH");
    GTEST_SKIP() << "de_DE locale not loadable";
  }
  char probe[32];
  // Without this check the test could pass under a locale that still writes a decimal point, and
  // prove nothing.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5") << "the locale really uses a decimal comma";

  // Fixed texts instead of the account's answers, so the decimal point that arrives does not
  // depend on the locale now in force.
  frame.Answerer = [](RSecurityQueryStr& query) {
    query.Result = 1;
    if (query.Type == SQ_RATIOS) std::snprintf(query.Data, sizeof query.Data, "BytesOverall");
    else if (query.Type == SQ_RATIO_UP || query.Type == SQ_RATIO_DOWN)
      std::snprintf(query.Data, sizeof query.Data, "1");
    else if (query.Type == SQ_RATIOS_CREDIT)
      std::snprintf(query.Data, sizeof query.Data, "5000.500000");
    else
      query.Result = 0;
  };
  RFTPRatios ratios(frame.Window());
  ratios.Load("BOB", 0);
  double credit = ratios.GetCredit();
  size_t from = frame.Questions.size();
  int charged = ratios.ChargeDownload("c:\\f5000.bin");
  // The results are already in local variables, so the locale can go back before anything is
  // compared.
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  // A reader that follows the locale would stop at the point and give 5000.
  EXPECT_DOUBLE_EQ(credit, 5000.5);
  EXPECT_EQ(charged, 1);
  EXPECT_EQ(DataOf(SQ_RATIOS_CREDIT, from), (Texts{"0", "-5000.000000"}));
}

}  // namespace
