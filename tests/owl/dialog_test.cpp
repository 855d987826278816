// Message boxes split at "$", the modal runner answering a dialog, and the beep hook.
#include <gtest/gtest.h>

#include "owl/qt_test_app.h"
#include "platform/owl/beep.h"
#include "platform/owl/dialog.h"
#include "platform/owl/message_box.h"

namespace {

// Only the first "$" splits: "Delete User$Cost $5?" gives the caption "Delete User" and keeps "$5"
// in the text. Without a "$" the whole entry is text and the caption is empty. The pair LF CR
// becomes a single LF.
TEST(MessageBoxText, SplitsAtTheFirstDollarAndJoinsLfCr) {
  struct Case {
    const char* Entry;
    const char* Caption;
    const char* Text;
  } cases[] = {
      {"Invalid Path$Please specify\n\rOnly the drive", "Invalid Path",
       "Please specify\nOnly the drive"},
      {"Delete User$Cost $5?", "Delete User", "Cost $5?"},
      {"no caption", "", "no caption"},
  };
  for (const Case& c : cases) {
    // Fresh strings for each case, so a caption left over from the case before can't pass for a
    // result.
    std::string caption, text;
    SplitMessageText(c.Entry, caption, text);
    EXPECT_EQ(caption, c.Caption) << c.Entry;
    EXPECT_EQ(text, c.Text) << c.Entry;
  }
}

TEST(MessageBoxText, StringBoxGoesToTheAnswerer) {
  TestQtApplication();
  std::vector<TMessageBoxCall> calls;
  // The answerer holds calls by reference, so it is taken out again before the checks, while calls
  // still exists. Its IDYES is what StringMessageBox returns.
  SetMessageBoxAnswerer([&](const TMessageBoxCall& call) {
    calls.push_back(call);
    return IDYES;
  });
  // A "$" in the argument stays in the text: only the entry's own "$" splits.
  EXPECT_EQ(StringMessageBox(nullptr, nullptr, IDS_BOX_DELETE_USER, MB_YESNO | MB_ICONQUESTION,
                             "pay$roll"),
            IDYES);
  // However long the arguments, the box shows them whole.
  const std::string folder = "c:\\" + std::string(700, 'f');
  StringMessageBox(nullptr, nullptr, IDS_BOX_CANNOT_DELETE_GROUP, MB_OK, "staff", folder.c_str());
  SetMessageBoxAnswerer(nullptr);
  // Stops the test here when a box went missing, as the lines below index both calls.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Caption, "Delete User");
  EXPECT_EQ(calls[0].Text, "Are you sure you want to delete user \"pay$roll\"?");
  EXPECT_EQ(calls[1].Caption, "Delete Group");
  EXPECT_EQ(calls[1].Text, "Cannot delete group \"staff\" from " + folder + "!");
  EXPECT_EQ(calls[0].Type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
}

TEST(Beep, HookSeesTheType) {
  std::vector<UINT> beeps;
  SetBeepHook([&](UINT type) { beeps.push_back(type); });
  MessageBeep(MB_ICONWARNING);
  SetBeepHook(nullptr);
  EXPECT_EQ(beeps, std::vector<UINT>{MB_ICONWARNING});
}

// Sets its check box only in SetupWindow, so a runner that reads 1 from it proves that the set-up
// came before the answer.
struct CheckDialog : TDialog {
  explicit CheckDialog(TWindow* parent) : TDialog(parent, "Check") {
    SetTemplate("Check", 8, 0, 0, 100, 60);
    Box = new TControl(this, 101, TControl::CheckBox, "box", 5, 5, 80, 10);
    new TControl(this, IDOK, TControl::DefPushButton, "OK", 5, 30, 40, 16);
  }
  void SetupWindow() override {
    TDialog::SetupWindow();
    Box->SetCheck(1);
  }
  TControl* Box;
};

TEST(ModalRunner, AnswersTheSetUpDialog) {
  TestQtApplication();
  TWindow owner;
  owner.Create();
  struct Case {
    std::function<void(TDialog&)> Answer;
    int Result;
  } cases[] = {
      {[](TDialog& d) { d.CmOk(); }, IDOK},
      {[](TDialog& d) { d.EvCommand(IDCANCEL, nullptr, 0); }, IDCANCEL},
      {[](TDialog&) {}, IDCANCEL},  // left open: ended as cancelled
      {[](TDialog& d) { SendMessage(d.GetHandle(), WM_COMMAND, IDOK, 0); }, IDOK},
  };
  for (const Case& c : cases) {
    // No check state is -1, so a runner that was not called fails the check below.
    int seenCheck = -1;
    // The lambda refers to this round's c and seenCheck; the next round replaces it, and the last
    // one is removed after the loop.
    SetModalRunner([&](TDialog& dialog) {
      seenCheck = dialog.ControlWithId(101)->GetCheck();
      c.Answer(dialog);
    });
    CheckDialog dialog(&owner);
    EXPECT_EQ(dialog.Execute(), c.Result);
    EXPECT_EQ(seenCheck, 1);
    EXPECT_FALSE(dialog.IsRunning());
  }
  SetModalRunner(nullptr);
}

}  // namespace
