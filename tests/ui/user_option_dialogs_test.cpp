// The miscellaneous, ratio and quota option dialogs over their records, answered by the modal
// runner: what OK takes and refuses, the enabling and unit label, and Cancel.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPainter>
#include <cstring>

#include "owl/operator_input.h"
#include "owl/qt_test_app.h"
#include "platform/owl/beep.h"
#include "platform/owl/button.h"
#include "platform/owl/edit.h"
#include "platform/owl/static.h"
#include "ui/misc_dialog.h"
#include "ui/picture.h"
#include "ui/quota_dialog.h"
#include "ui/ratios_dialog.h"

namespace {

TEdit* Field(TDialog& dialog, int id) { return static_cast<TEdit*>(dialog.ControlWithId(id)); }
QLineEdit* LineOf(TDialog& dialog, int id) {
  return static_cast<QLineEdit*>(dialog.ControlWithId(id)->GetWidget());
}

RUserRatiosStr Ratios(int enable, const char* up, const char* down, const char* credit,
                      int kind = 0) {
  RUserRatiosStr record;
  std::memset(&record, 0, sizeof record);
  record.Enable = static_cast<NativeInt>(enable);
  NativeInt* kinds[] = {&record.FilesPerSession, &record.BytesPerSession, &record.FilesOverall,
                        &record.BytesOverall};
  *kinds[kind] = 1;
  std::strcpy(record.RatioUp, up);
  std::strcpy(record.RatioDown, down);
  std::strcpy(record.RatiosCredit, credit);
  return record;
}

RUserQuotaStr Quota(int enable, const char* max, const char* current) {
  RUserQuotaStr record;
  std::memset(&record, 0, sizeof record);
  record.Enable = static_cast<NativeInt>(enable);
  std::strcpy(record.QuotaMax, max);
  std::strcpy(record.QuotaCurrent, current);
  return record;
}

struct OptionDialogs : ::testing::Test {
  void SetUp() override {
    TestQtApplication();
    owner.Create();
    owner.GetWidget()->show();
    SetBeepHook([this](UINT type) { beeps.push_back(type); });
  }
  void TearDown() override {
    SetModalRunner(nullptr);
    SetBeepHook(nullptr);
  }
  // Presses OK; returns 0 when the dialog closed, else the id of the field that has the focus
  // with its whole text selected.
  int PressOk(TDialog& dialog) {
    beeps.clear();
    dialog.EvCommand(IDOK, nullptr, BN_CLICKED);
    if (!dialog.IsRunning()) return 0;
    QApplication::processEvents();
    EXPECT_EQ(beeps, std::vector<UINT>{MB_ICONEXCLAMATION});
    for (TWindow* child : dialog.GetChildren()) {
      auto* control = dynamic_cast<TControl*>(child);
      auto* line = control ? qobject_cast<QLineEdit*>(control->GetWidget()) : nullptr;
      if (line && line->hasFocus()) {
        EXPECT_EQ(line->selectedText(), line->text());
        return control->GetId();
      }
    }
    return -1;
  }
  // Opens the dialog over a copy of the record and presses OK: it closes, or refuses at the
  // field refusedAt; either way the record keeps its texts as they were typed.
  template <typename Dialog, typename Record>
  void ExpectOkCheck(const Record& given, int refusedAt) {
    Record record = given;
    int seen = -2;
    SetModalRunner([&](TDialog& dialog) {
      seen = PressOk(dialog);
      if (seen) dialog.CmCancel();
    });
    Dialog dialog(&owner);
    dialog.SetTransferBuffer(&record);
    EXPECT_EQ(dialog.Execute(), refusedAt ? IDCANCEL : IDOK);
    EXPECT_EQ(seen, refusedAt);
    EXPECT_EQ(std::memcmp(&record, &given, sizeof record), 0);
  }
  TWindow owner;
  std::vector<UINT> beeps;
};

TEST_F(OptionDialogs, RatioChecksOnOk) {
  struct Case {
    RUserRatiosStr Record;
    int RefusedAt;  // 0: closes with OK
  } cases[] = {
      {Ratios(1, "1", "1", "0"), 0},
      {Ratios(1, "999998", "3", "12.5"), 0},
      {Ratios(1, "0", "1", "0"), 106},
      {Ratios(1, "999999", "1", "0"), 106},
      {Ratios(1, "-1", "1", "0"), 106},
      {Ratios(1, "", "1", "0"), 106},
      {Ratios(1, "12abc", "1", "0"), 0},  // what follows the number is not looked at
      {Ratios(1, "2", "0", "0"), 107},
      {Ratios(1, "2", "x", "0"), 107},
      {Ratios(1, "2", "3", "inf"), 108},
      {Ratios(1, "2", "3", "nan"), 108},
      {Ratios(1, "2", "3", "1e5"), 108},
      {Ratios(1, "2", "3", "0x10"), 108},
      {Ratios(1, "2", "3", ""), 108},
      {Ratios(1, "2", "3", " -4.25 "), 0},
      {Ratios(1, "0", "0", "inf"), 106},  // the first that fails
      {Ratios(0, "", "", ""), 0},          // off: nothing is checked
      {Ratios(0, "0", "x", "nan"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Record.RatioUp) + " / " + c.Record.RatioDown + " credit " +
                 c.Record.RatiosCredit + (c.Record.Enable ? "" : " (off)"));
    ExpectOkCheck<RFTPSetupUDRatios>(c.Record, c.RefusedAt);
  }
}

TEST_F(OptionDialogs, QuotaChecksOnOk) {
  struct Case {
    RUserQuotaStr Record;
    int RefusedAt;
  } cases[] = {
      {Quota(1, "4000000", "0"), 0},   {Quota(1, "0", "4000000"), 0},
      {Quota(1, "4000001", "0"), 102}, {Quota(1, "-1", "0"), 102},
      {Quota(1, "10", "-1"), 103},     {Quota(1, "10", ""), 103},
      {Quota(1, "12kb", "3"), 0},      {Quota(1, "9999999", "x"), 102},
      {Quota(0, "9999999", "x"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Record.QuotaMax) + " " + c.Record.QuotaCurrent);
    ExpectOkCheck<RFTPSetupQuota>(c.Record, c.RefusedAt);
  }
}

TEST_F(OptionDialogs, RatioSwitchAndKindsDriveTheFields) {
  RUserRatiosStr record = Ratios(0, "2", "5", "3.0", 3);
  SetModalRunner([&](TDialog& opened) {
    auto& dialog = static_cast<RFTPSetupUDRatios&>(opened);
    auto enabled = [&](int id) { return dialog.ControlWithId(id)->GetWidget()->isEnabled(); };
    EXPECT_EQ(dialog.GetUnitLabel()->GetText(), "Kb");  // bytes over all sessions
    for (int id : {102, 103, 104, 105, 106, 107, 108}) EXPECT_FALSE(enabled(id)) << id;
    EXPECT_TRUE(enabled(109));

    operator_input::Click(dialog.ControlWithId(101)->GetWidget());
    for (int id : {102, 103, 104, 105, 106, 107, 108}) EXPECT_TRUE(enabled(id)) << id;
    struct Step {
      int Clicked;
      const char* Unit;
    } steps[] = {{102, "Files"}, {103, "Kb"}, {104, "Files"}, {105, "Kb"}};
    for (const Step& step : steps) {
      operator_input::Click(dialog.ControlWithId(step.Clicked)->GetWidget());
      EXPECT_EQ(dialog.GetUnitLabel()->GetText(), step.Unit) << step.Clicked;
      EXPECT_EQ(static_cast<TStatic*>(dialog.ControlWithId(109))->GetText(), step.Unit);
      EXPECT_EQ(Field(dialog, 108)->GetText(), "3.0");  // the dialog does not convert
    }
    operator_input::Click(dialog.ControlWithId(104)->GetWidget());
    operator_input::Click(dialog.ControlWithId(101)->GetWidget());  // off again
    for (int id : {102, 103, 104, 105, 106, 107, 108}) EXPECT_FALSE(enabled(id)) << id;
    EXPECT_EQ(Field(dialog, 106)->GetText(), "2");
    dialog.CmOk();
  });
  RFTPSetupUDRatios dialog(&owner);
  dialog.SetTransferBuffer(&record);
  EXPECT_EQ(dialog.Execute(), IDOK);
  RUserRatiosStr expected = Ratios(0, "2", "5", "3.0", 2);
  EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0);
}

TEST_F(OptionDialogs, QuotaSwitchEnablesBothFieldsAndTabGoesDownTheRows) {
  RUserQuotaStr record = Quota(0, "100", "7");
  SetModalRunner([&](TDialog& dialog) {
    EXPECT_FALSE(dialog.ControlWithId(102)->GetWidget()->isEnabled());
    EXPECT_FALSE(dialog.ControlWithId(103)->GetWidget()->isEnabled());
    operator_input::Click(dialog.ControlWithId(101)->GetWidget());
    EXPECT_TRUE(dialog.ControlWithId(102)->GetWidget()->isEnabled());
    EXPECT_TRUE(dialog.ControlWithId(103)->GetWidget()->isEnabled());
    // Tab goes down the rows: Current, then Maximum.
    dialog.ControlWithId(101)->SetFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), dialog.ControlWithId(101)->GetWidget());
    for (int next : {103, 102}) {
      operator_input::Key(QApplication::focusWidget(), Qt::Key_Tab);
      QApplication::processEvents();
      EXPECT_EQ(QApplication::focusWidget(), dialog.ControlWithId(next)->GetWidget()) << next;
    }
    LineOf(dialog, 102)->selectAll();
    operator_input::Type(LineOf(dialog, 102), "250");
    dialog.CmOk();
  });
  RFTPSetupQuota dialog(&owner);
  dialog.SetTransferBuffer(&record);
  EXPECT_EQ(dialog.Execute(), IDOK);
  EXPECT_EQ(record.Enable, 1);
  EXPECT_STREQ(record.QuotaMax, "250");
  EXPECT_STREQ(record.QuotaCurrent, "7");
}

TEST_F(OptionDialogs, MiscellaneousRoundTripAndCancel) {
  struct Case {
    int Answer;
  } cases[] = {{IDOK}, {IDCANCEL}};
  for (const Case& c : cases) {
    RUserMiscStr record;
    std::memset(&record, 0, sizeof record);
    record.RelPaths = 1;
    std::strcpy(record.LoginMesFile, "c:\\msg\\welcome.txt");
    RUserMiscStr before = record;
    SetModalRunner([&](TDialog& dialog) {
      EXPECT_EQ(dialog.ControlWithId(103)->GetCheck(), 1);
      EXPECT_EQ(Field(dialog, 102)->GetText(), "c:\\msg\\welcome.txt");
      operator_input::Click(dialog.ControlWithId(101)->GetWidget());
      operator_input::Click(dialog.ControlWithId(103)->GetWidget());
      operator_input::Click(dialog.ControlWithId(105)->GetWidget());
      LineOf(dialog, 102)->selectAll();
      operator_input::Type(LineOf(dialog, 102), "D:\\Msg\\Hello.TXT");
      dialog.EvCommand(c.Answer, nullptr, BN_CLICKED);
    });
    RFTPSetupMiscellaneous dialog(&owner);
    dialog.SetTransferBuffer(&record);
    EXPECT_EQ(dialog.Execute(), c.Answer);
    if (c.Answer == IDCANCEL) {
      EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
      continue;
    }
    EXPECT_EQ(record.Disable, 1);
    EXPECT_EQ(record.RelPaths, 0);
    EXPECT_EQ(record.HideHidden, 0);
    EXPECT_EQ(record.AlwaysAllowLogin, 1);
    EXPECT_STREQ(record.LoginMesFile, "d:\\msg\\hello.txt");
  }
}

TEST_F(OptionDialogs, Pictures) {
  std::vector<QPixmap> pictures;
  auto photograph = [&](TDialog& dialog) {
    QApplication::processEvents();
    EXPECT_EQ(CutOffTexts(dialog.GetWidget()), std::vector<std::string>{}) << dialog.GetCaption();
    pictures.push_back(dialog.GetWidget()->grab());
  };
  RUserMiscStr misc{};
  misc.HideHidden = 1;
  std::strcpy(misc.LoginMesFile, "c:\\ftp\\welcome.msg");
  SetModalRunner([&](TDialog& dialog) {
    EXPECT_EQ(dialog.GetCaption(), "User/Group Miscellaneous Setup");
    EXPECT_EQ(dialog.ControlWithId(104)->GetCheck(), 1);
    EXPECT_EQ(LineOf(dialog, 102)->text(), "c:\\ftp\\welcome.msg");
    photograph(dialog);
  });
  RFTPSetupMiscellaneous miscDialog(&owner);
  miscDialog.SetTransferBuffer(&misc);
  miscDialog.Execute();

  RUserRatiosStr ratios = Ratios(1, "1", "3", "250.0", 1);
  SetModalRunner([&](TDialog& dialog) {
    EXPECT_EQ(dialog.GetCaption(), "User/Group Upload/Download Ratios");
    EXPECT_EQ(dialog.ControlWithId(103)->GetCheck(), 1);
    EXPECT_EQ(static_cast<TStatic*>(dialog.ControlWithId(109))->GetText(), "Kb");
    EXPECT_EQ(LineOf(dialog, 108)->text(), "250.0");
    photograph(dialog);
  });
  RFTPSetupUDRatios ratiosDialog(&owner);
  ratiosDialog.SetTransferBuffer(&ratios);
  ratiosDialog.Execute();

  RUserQuotaStr quota = Quota(1, "20480", "1536");
  SetModalRunner([&](TDialog& dialog) {
    EXPECT_EQ(dialog.GetCaption(), "User/Group Disk Quota");
    EXPECT_EQ(LineOf(dialog, 102)->text(), "20480");
    EXPECT_EQ(LineOf(dialog, 103)->text(), "1536");
    EXPECT_LT(dialog.ControlWithId(103)->GetWidget()->y(), dialog.ControlWithId(102)->GetWidget()->y());
    photograph(dialog);
  });
  RFTPSetupQuota quotaDialog(&owner);
  quotaDialog.SetTransferBuffer(&quota);
  quotaDialog.Execute();

  ASSERT_EQ(pictures.size(), 3u);
  int width = 0, height = 0;
  for (const QPixmap& picture : pictures) {
    width += picture.width() + 8;
    height = std::max(height, picture.height());
  }
  QPixmap all(width, height);
  all.fill(Qt::white);
  QPainter painter(&all);
  int x = 0;
  for (const QPixmap& picture : pictures) {
    painter.drawPixmap(x, 0, picture);
    x += picture.width() + 8;
  }
  painter.end();
  EXPECT_TRUE(SavePicture(all, "user-options"));
}

}  // namespace
