/*
 * Asks whether to stop at once or to wait for the connected users. The answer travels two ways:
 * IDOK from Execute means stop now, while waiting is recorded in the shared flag
 * RFTPSComInterp::ExitPending and the dialog ends with IDCANCEL.
 */
#include "ui/exit_dialog.h"

#include <cstdio>

#include "messages/messages.h"
#include "session/ftp_session.h"

RFTPExit::RFTPExit(TWindow* parent, int users) : TDialog(parent, "ExitTarvix"), Users(users) {
  SetTemplate("Exit Tarvix", 8, 40, 40, 183, 96);
  new TControl(this, -1, TControl::GroupBox, "Stop Server", 8, 4, 167, 60);
  Text = new TControl(this, 100, TControl::CenteredStatic,
                      "There are still xx users logged in. Are you sure you want to quit Tarvix?",
                      14, 16, 155, 25);
  WaitBox = new TControl(this, 101, TControl::CheckBox, "&Wait until current users log out", 37,
                         46, 132, 10);
  new TControl(this, IDOK, TControl::DefPushButton, "OK", 38, 72, 40, 16);
  new TControl(this, IDCANCEL, TControl::PushButton, "Cancel", 105, 72, 40, 16);
}

void RFTPExit::SetupWindow() {
  TDialog::SetupWindow();
  char text[80];
  // Counts below 2 take the singular text, so 1 user and 2 users read correctly.
  FormatString(text, sizeof text, Users < 2 ? IDS_EXIT_USER_LOGGED_IN : IDS_EXIT_USERS_LOGGED_IN,
               Users);
  Text->SetText(text);
  // An exit that is already pending shows as a ticked box when the question comes up again.
  WaitBox->SetCheck(RFTPSComInterp::ExitPending ? 1 : 0);
}

void RFTPExit::LogString(StringEntry<> entry) {
  char text[128];
  FormatString(text, sizeof text, entry);
  // SendMessage returns only after the message is handled, so the pointer to the local buffer
  // stays valid; a posted message would outlive it.
  if (Parent) SendMessage(Parent->GetHandle(), WM_LogMessage, LK_SYSTEM, reinterpret_cast<LPARAM>(text));
}

void RFTPExit::CmOk() {
  if (!WaitBox->GetCheck()) {
    EndDialog(IDOK);
    return;
  }
  // Logged only when the flag changes, so confirming a pending exit again adds no second line.
  if (!RFTPSComInterp::ExitPending) LogString(IDS_LOG_EXIT_PENDING);
  RFTPSComInterp::ExitPending = 1;
  EndDialog(IDCANCEL);
}

// Cancel also withdraws a wait chosen earlier, not just this question.
void RFTPExit::CmCancel() {
  if (RFTPSComInterp::ExitPending) LogString(IDS_LOG_EXIT_CANCELED);
  RFTPSComInterp::ExitPending = 0;
  EndDialog(IDCANCEL);
}
