// The main menu's commands other than the setup dialogs.
#include <cstdio>

#include "platform/owl/edit.h"
#include "ui/about_dialog.h"
#include "ui/ftps_logger.h"
#include "ui/ftps_window.h"
#include "ui/log_frame.h"
#include "ui/menu_ids.h"

// Only commands with notification code 0, as menu items send, reach the switch. The log control's
// two notices that it is out of memory or at its text limit are taken first, since their codes are
// not 0 and they would be dropped.
void RFTPSWindow::EvCommand(UINT id, HWND control, UINT notifyCode) {
  if (id == LOG_CONTROL_ID && (notifyCode == EN_ERRSPACE || notifyCode == EN_MAXTEXT)) {
    EvLogFull();
    return;
  }
  if (notifyCode != 0) return;
  switch (id) {
    case CM_LOGGING: CmLogging(); break;
    case CM_USERINFO: CmUserInfo(); break;
    case CM_EXIT: CmExit(); break;
    case CM_COPY: CmCopy(); break;
    case CM_CLEAR: CmClear(); break;
    case CM_ABOUT: CmAbout(); break;
    case CM_SETUPSERVER: CmSetupServer(); break;
    case CM_SETUPUSERS: CmSetupUsers(); break;
    case CM_SETUPGROUPS: CmSetupGroups(); break;
    case CM_SETUPSIGNONOFF: CmSetupSignOnOff(); break;
    case CM_SETUPLOGGING: CmSetupLogging(); break;
    case CM_SETUPIPACCESS: CmSetupIPAccess(); break;
    default: break;
  }
}

void RFTPSWindow::GraySetupMenu() {
  for (UINT id : {CM_SETUPSERVER, CM_SETUPIPACCESS, CM_SETUPLOGGING, CM_SETUPSIGNONOFF,
                  CM_SETUPUSERS, CM_SETUPGROUPS})
    GetMenu()->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
}

// The check mark itself is the state that this toggles. FileLogging and the configuration file
// stay as they are, so the change is not stored.
void RFTPSWindow::CmLogging() {
  TMenu* menu = GetMenu();
  if (menu->GetMenuState(CM_LOGGING) & MF_CHECKED) {
    menu->CheckMenuItem(CM_LOGGING, MF_BYCOMMAND | MF_UNCHECKED);
    SendMessage(GetHandle(), WM_LogMessage, LK_SETFILE, reinterpret_cast<LPARAM>(""));
    LogScreenString(IDS_LOG_SCREEN_ONLY);
    return;
  }
  // Without a file name the item stays unchecked and the logger is not told anything.
  if (!LogFile[0]) return;
  menu->CheckMenuItem(CM_LOGGING, MF_BYCOMMAND | MF_CHECKED);
  SendMessage(GetHandle(), WM_LogMessage, LK_SETFILE, reinterpret_cast<LPARAM>(LogFile));
  char text[700];
  FormatString(text, sizeof text, IDS_LOG_LOGGING_TO_FILE, LogFile);
  LogScreen(text);
}

// At most one user information window is open: an open one is restored and given the focus instead
// of a second being made.
void RFTPSWindow::CmUserInfo() {
  RFTPUserInfo* info = RFTPUserInfo::GetInstance();
  if (info && !info->IsDestroyed()) {
    info->Show(SW_RESTORE);
    info->SetFocus();
    return;
  }
  // One closed but not yet deleted makes way for a new one.
  if (info) RFTPUserInfo::DeleteInstance();
  info = new RFTPUserInfo(GetHandle(), IniPath, this);
  info->Create();
  info->Show(SW_SHOW);
}

// The question about connected clients is asked in CanClose, not here.
void RFTPSWindow::CmExit() { CloseWindow(); }

void RFTPSWindow::CmCopy() {
  if (Logger) Logger->Copy();
}

void RFTPSWindow::CmClear() {
  if (Logger) Logger->Clear();
}

void RFTPSWindow::CmAbout() {
  auto* about = new RFTPAbout(this);
  about->Execute();
  delete about;
}
