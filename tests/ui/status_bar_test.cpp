// The status bar's gadgets: their first texts, the figures' texts and the KBps rounding.
#include <gtest/gtest.h>

#include "owl/qt_test_app.h"
#include "ui/status_bar.h"

namespace {

// Puts a status bar on a bare frame, feeds it status records and compares the texts of its
// gadgets. Send packs a code and up to two values into a record for Update, and GetText reads the
// result. A new sockets maximum shows at once, while new user limits wait for the next users
// record.
struct StatusFixture : ::testing::Test {
  void SetUp() override {
    // Qt needs its application object before the first widget exists, so this call comes before
    // the bar and Create.
    TestQtApplication();
    bar = new RStatusBar(&frame);
    frame.Create();
  }
  // The fixture owns the bar and deletes it here, while the frame, a member, still exists.
  void TearDown() override { delete bar; }
  void Send(int code, int value1, int value2 = 0) {
    RStatusStr status{};
    status.Code = code;
    status.Value1 = value1;
    status.Value2 = value2;
    bar->Update(status);
  }
  TDecoratedFrame frame{nullptr, "Tarvix [0]", nullptr};
  RStatusBar* bar = nullptr;
};

TEST_F(StatusFixture, StartsWithZeroFigures) {
  EXPECT_EQ(bar->GetText(STATUS_GADGET_KBPS), "0.0 KBps");
  EXPECT_EQ(bar->GetText(STATUS_GADGET_SOCKETS), "0 of 0 sockets");
  EXPECT_EQ(bar->GetText(STATUS_GADGET_USERS), "0 (0) of 0 (0) users");
  EXPECT_EQ(bar->GetText(STATUS_GADGET_XFERS), "0 xfers");
}

// A thousand bytes make one K. The hundreds digit becomes the decimal and goes up by one when the
// tens digit is 5 or more, but a 9 stays: 1250 gives 1.3, 1950 gives 1.9 and not 2.0.
TEST(StatusKBps, RoundsOnTheTensDigitExceptBelowANine) {
  struct Case {
    long Bytes;
    const char* Text;
  } cases[] = {
      {0, "0.0 KBps"},      {50, "0.1 KBps"},     {999, "0.9 KBps"},     {1234, "1.2 KBps"},
      {1250, "1.3 KBps"},   {1950, "1.9 KBps"},   {123456, "123.5 KBps"}, {99999, "99.9 KBps"},
      {99950, "99.9 KBps"}, {1000, "1.0 KBps"},   {12345678, "12345.7 KBps"},
  };
  for (const Case& c : cases) EXPECT_EQ(RStatusBar::KBpsText(c.Bytes), c.Text) << c.Bytes;
}

TEST_F(StatusFixture, FiguresAndLimits) {
  Send(STB_MAXSOCKETS, 1024);
  EXPECT_EQ(bar->GetText(STATUS_GADGET_SOCKETS), "0 of 1024 sockets");
  Send(STB_SOCKETS, 3);
  EXPECT_EQ(bar->GetText(STATUS_GADGET_SOCKETS), "3 of 1024 sockets");
  // A maximum of -1 clears the count as well: the 3 sockets shown before become 0.
  Send(STB_MAXSOCKETS, -1);
  EXPECT_EQ(bar->GetText(STATUS_GADGET_SOCKETS), "0 of 0 sockets");
  Send(STB_XFERS, 2);
  EXPECT_EQ(bar->GetText(STATUS_GADGET_XFERS), "2 xfers");
  Send(STB_KBPS, 1250);
  EXPECT_EQ(bar->GetText(STATUS_GADGET_KBPS), "1.3 KBps");

  struct Case {
    int Users, Anonymous;
    const char* Text;
  } limits[] = {
      {-1, -1, "3 (1) users"},
      {10, -1, "3 (1) of 10 users"},
      {-1, 5, "3 (1) of (5) users"},
      {10, 5, "3 (1) of 10 (5) users"},
  };
  for (const Case& c : limits) {
    // This draws the text under the limits of the case before, so the check below can tell whether
    // new limits alone change it.
    Send(STB_USERS, 0, 0);
    std::string before = bar->GetText(STATUS_GADGET_USERS);
    Send(STB_LIMITS, c.Users, c.Anonymous);
    EXPECT_EQ(bar->GetText(STATUS_GADGET_USERS), before);  // limits alone redraw nothing
    Send(STB_USERS, 3, 1);
    EXPECT_EQ(bar->GetText(STATUS_GADGET_USERS), c.Text);
  }
  Send(6, 99);  // no such code
  EXPECT_EQ(bar->GetText(STATUS_GADGET_USERS), "3 (1) of 10 (5) users");
  EXPECT_EQ(bar->GetText(STATUS_GADGET_XFERS), "2 xfers");
}

}  // namespace
