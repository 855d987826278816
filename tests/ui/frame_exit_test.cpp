// The exit question while clients are connected, the pending exit, and closing.
#include "ui/exit_dialog.h"
#include "ui/frame_fixture.h"
#include "ui/picture.h"

namespace {

// What the exit question showed, kept outside the dialog so that it can be checked after closing.
// Checked stays -1 until a question has been asked.
struct Question {
  int Asked = 0;
  std::string Text;
  int Checked = -1;
};

struct FrameExit : FrameFixture {
  // Answers the exit question: wait (check the box) or not, then OK or Cancel; photographed
  // into photo first when one is named.
  void Answer(Question& seen, bool wait, bool ok, const char* photo = nullptr) {
    // The runner is called after Answer has returned, so it copies its arguments but refers to
    // seen, which must outlive it. It stays installed: one Answer serves each later question until
    // another runner is set.
    SetModalRunner([&seen, wait, ok, photo](TDialog& dialog) {
      // The cast is unchecked, so no dialog but the exit question may open while this runner is
      // set.
      auto& question = static_cast<RFTPExit&>(dialog);
      if (photo) {
        EXPECT_TRUE(SavePicture(dialog.GetWidget(), photo));
        EXPECT_EQ(CutOffTexts(dialog.GetWidget()), std::vector<std::string>());
      }
      ++seen.Asked;
      seen.Text = question.GetText()->GetText();
      // Read before the next line overwrites the box, as this is the state the question opened
      // with.
      seen.Checked = question.GetWaitBox()->GetCheck();
      question.GetWaitBox()->SetCheck(wait ? 1 : 0);
      if (ok) question.CmOk();
      else question.CmCancel();
    });
  }
};

TEST_F(FrameExit, QuestionNamesTheNumberOfClients) {
  struct Case {
    int Clients;
    const char* Text;
  } cases[] = {
      {1, "There is still 1 user logged in\n\rAre you sure you want to stop Tarvix?"},
      {2, "There are still 2 users logged in\n\rAre you sure you want to stop Tarvix?"},
  };
  for (const Case& c : cases) {
    Start();
    for (int i = 0; i < c.Clients; ++i) Connect();
    // The question counts sessions, so the server must have taken up each connection before the
    // window is closed.
    ASSERT_TRUE(WaitForSessions(c.Clients));
    Question seen;
    Answer(seen, false, false, c.Clients == 2 ? "exit-question" : nullptr);
    EXPECT_FALSE(frame->CloseWindow());
    EXPECT_EQ(seen.Asked, 1);
    EXPECT_EQ(seen.Text, c.Text);
    EXPECT_FALSE(frame->IsDestroyed());
    EXPECT_EQ(CountLines("FTP server going down..."), 0);
    Answer(seen, false, true);  // stop now
    EXPECT_TRUE(frame->CloseWindow());
    EXPECT_TRUE(frame->IsDestroyed());
    // Ends this round by hand, so that the next Start finds nothing running.
    TearDown();
  }
}

TEST_F(FrameExit, WaitingTwiceLogsOnceAndCancelWithdraws) {
  Start();
  Connect();
  ASSERT_TRUE(WaitForSessions(1));
  Question seen;
  Answer(seen, true, true);
  // OK with the box checked only postpones: the window stays and the exit becomes pending.
  EXPECT_FALSE(frame->CloseWindow());
  EXPECT_EQ(RFTPSComInterp::ExitPending, 1);
  EXPECT_EQ(seen.Checked, 0);
  EXPECT_FALSE(frame->CloseWindow());
  EXPECT_EQ(seen.Checked, 1);  // the second question shows the pending exit
  EXPECT_EQ(CountLines("Server exit pending - waiting for users to log out"), 1);

  // While the exit is pending a new client is turned away.
  int late = Connect();
  std::string reply;
  // The reply may arrive in pieces, so it is gathered until its line end is there.
  ASSERT_TRUE(RunUntil([&] {
    if (loopback::IsReadable(late)) reply += loopback::ReceiveNow(late);
    return reply.find("\r\n") != std::string::npos;
  }));
  EXPECT_EQ(reply, "421-Sorry, server is going down - please try again later...\r\n");
  // Still one session: the late client was not added.
  ASSERT_TRUE(WaitForSessions(1));

  // The box is left checked, yet Cancel alone withdraws the pending exit.
  Answer(seen, true, false);
  EXPECT_FALSE(frame->CloseWindow());
  EXPECT_EQ(RFTPSComInterp::ExitPending, 0);
  EXPECT_EQ(CountLines("Canceled pending server exit"), 1);
  // Cancel without a pending exit logs nothing more.
  EXPECT_FALSE(frame->CloseWindow());
  EXPECT_EQ(CountLines("Canceled pending server exit"), 1);
  // Two questions answered with OK and two with Cancel.
  EXPECT_EQ(seen.Asked, 4);
}

TEST_F(FrameExit, LastSessionsEndClosesWithoutQuestion) {
  Start();
  int client = Connect();
  ASSERT_TRUE(WaitForSessions(1));
  Question seen;
  Answer(seen, true, true);
  EXPECT_FALSE(frame->CloseWindow());
  Disconnect(client);
  ASSERT_TRUE(RunUntil([&] { return frame->IsDestroyed(); }));
  EXPECT_EQ(seen.Asked, 1);
  // The text is 24 characters long, so finding it at size - 24 means that the last line ends with
  // it, whatever stands in front.
  EXPECT_EQ(ScreenLines().back().find("FTP server going down..."), ScreenLines().back().size() - 24);
}

TEST_F(FrameExit, SessionEndingWhileTheQuestionIsOpenStillCloses) {
  Start();
  int client = Connect();
  ASSERT_TRUE(WaitForSessions(1));
  RFTPSComInterp::ExitPending = 1;  // a pending exit from an earlier question
  int asked = 0;
  SetModalRunner([&](TDialog& dialog) {
    ++asked;
    // The client goes while the question is open; its WM_CLOSE arrives inside the question.
    Disconnect(client);
    RunUntil([&] { return frame->GetManager()->GetSessionCount() == 0; });
    // Gives the close request time to arrive while the question is still open; it must not bring
    // up a second one.
    Settle(100);
    auto& question = static_cast<RFTPExit&>(dialog);
    question.GetWaitBox()->SetCheck(1);
    question.CmOk();
  });
  // The answer was to wait, but no session is left whose end could close the window later, so it
  // has to close now.
  EXPECT_TRUE(frame->CloseWindow());
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(frame->IsDestroyed());
}

TEST_F(FrameExit, NoQuestionWithoutClientsOrWithTheSwitch) {
  Start();
  Question seen;
  Answer(seen, false, false);
  EXPECT_TRUE(frame->CloseWindow());
  EXPECT_EQ(seen.Asked, 0);
  TearDown();

  // With the switch set, even a connected client brings up no question.
  NoExitQuestionSwitch = 1;
  Start();
  Connect();
  ASSERT_TRUE(WaitForSessions(1));
  EXPECT_TRUE(frame->CloseWindow());
  EXPECT_EQ(seen.Asked, 0);
}

TEST_F(FrameExit, StopNowAnswersAnOpenQuestion) {
  Start();
  Connect();
  ASSERT_TRUE(WaitForSessions(1));
  // Neither OK nor Cancel is pressed: the frame itself ends the question, and the CloseWindow call
  // that is waiting on it must then go through.
  SetModalRunner([&](TDialog&) { frame->CloseStopNow(); });
  EXPECT_TRUE(frame->CloseWindow());
  EXPECT_TRUE(frame->IsDestroyed());
}

}  // namespace
