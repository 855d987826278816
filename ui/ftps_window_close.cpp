// Closing the frame: the exit question while clients are connected, the window placement, and
// the last log line; before the frame goes, the uploads' last bytes reach their files.
#include <cstdio>

#include "platform/profile.h"
#include "server/ftp_manager.h"
#include "server/ini_keys.h"
#include "session/ftp_session.h"
#include "ui/exit_dialog.h"
#include "ui/ftps_window.h"
#include "ui/switches.h"

bool RFTPSWindow::AskExitQuestion() {
  RFTPExit question(this, Manager->GetSessionCount());
  ExitQuestion = &question;
  int result = question.Execute();
  ExitQuestion = nullptr;
  if (result == IDOK || StopNow) return true;
  // The last session may have ended while the question was open: its close request came while
  // closing was already under way, so a pending exit with nobody left closes now.
  return RFTPSComInterp::ExitPending && (!Manager || Manager->GetSessionCount() == 0);
}

bool RFTPSWindow::CanClose() {
  // Closing is re-entrant (a pending exit's WM_CLOSE can come inside the question): the
  // question never stacks.
  if (ExitQuestion) return false;
  if (!NoExitQuestionSwitch && !StopNow && Manager && Manager->GetSessionCount() > 0)
    if (!AskExitQuestion()) return false;

  if (IniPath[0]) {
    if (IsIconic()) {
      WritePrivateProfileString(ini::Global, ini::StartIconic, ini::StartIconicYes, IniPath);
    } else {
      TRect placement = GetNormalPlacement();
      char text[64];
      std::snprintf(text, sizeof text, "%d,%d,%d,%d", placement.left, placement.top,
                    placement.Width(), placement.Height());
      WritePrivateProfileString(ini::Global, ini::Window, text, IniPath);
      WritePrivateProfileString(ini::Global, ini::StartIconic, ini::StartIconicNo, IniPath);
    }
  }
  char text[128];
  FormatString(text, sizeof text, IDS_LOG_GOING_DOWN);
  SendMessage(GetHandle(), WM_LogMessage, LK_SYSTEM, reinterpret_cast<LPARAM>(text));
  return TDecoratedFrame::CanClose();
}

void RFTPSWindow::EvDestroy() {
  // The sessions outlive the frame, but their quota questions need it.
  if (Manager) Manager->FinishUploads();
  TDecoratedFrame::EvDestroy();
}

void RFTPSWindow::CloseStopNow() {
  StopNow = true;
  if (ExitQuestion) ExitQuestion->EndDialog(IDOK);
  else CloseWindow();
}
