/*
 * Routes the numbered messages that the server's parts send to the main frame on to the logger,
 * the session manager, the account database, the status bar and the user information window.
 * WindowProc picks a handler by message number, and the handlers for parts that can be absent
 * check for null before they forward. Data travels as a pointer in lParam, and a security query
 * gets its answer written into the struct it points to. The frame owns Logger, Manager and
 * Security and deletes them itself.
 */
#include "ui/ftps_window.h"

#include <utility>

#include "net/win_socket.h"
#include "server/ftp_manager.h"
#include "server/ftp_security.h"
#include "session/ftp_session.h"
#include "ui/ftps_logger.h"
#include "ui/log_frame.h"
#include "ui/main_menu.h"
#include "ui/status_bar.h"
#include "ui/user_info.h"

// The three parts start as null and are not created here, so a message that arrives early finds no
// target and is dropped.
RFTPSWindow::RFTPSWindow(HINSTANCE instance)
    : TDecoratedFrame(nullptr, CaptionFormat, new RLogFrame(), false, instance),
      Instance(instance), IniPath{}, LogFile{}, Logger(nullptr), Manager(nullptr),
      Security(nullptr), SecurityOff(0), FileLogging(0) {
  AssignMenu(LoadMainMenu());
}

RFTPSWindow::~RFTPSWindow() {
  // The window goes first, so nothing that the server's parts log or report while they are
  // deleted reaches the log or the status bar.
  Destroy();
  // Each pointer is cleared straight after its delete, before the next part goes. A direct call to
  // AccountSection while Manager is being deleted therefore returns an empty string instead of
  // reaching a freed database.
  delete Security;
  Security = nullptr;
  delete Manager;
  Manager = nullptr;
  delete Logger;
  Logger = nullptr;
  RFTPSComInterp::FreeSettings();
  // The user information window was given this frame as its owner, so it is deleted while the
  // frame object still exists.
  RFTPUserInfo::DeleteInstance();
}

void RFTPSWindow::UpdateCaption(int sessions) { SetCaption(CaptionText(sessions).c_str()); }

LRESULT RFTPSWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SocketNotify: return EvSocketNotify(wParam, lParam);
    case WM_RemoveSession: return EvRemoveSession(wParam, lParam);
    case WM_ServerOffline: return EvServerOffline(wParam, lParam);
    case WM_LogMessage: return EvLogMessage(wParam, lParam);
    case WM_SecurityQuery: return EvSecurityQuery(wParam, lParam);
    case WM_IniFileError: return EvIniFileError(wParam, lParam);
    case WM_SessionInfo: return EvSessionInfo(wParam, lParam);
    case WM_UserInfoClosed: return EvUserInfoClosed(wParam, lParam);
    case WM_TrackNotify: return EvTrackNotify(wParam, lParam);
    case WM_SocketTrace: return EvSocketTrace(wParam, lParam);
    case WM_StatusUpdate: return EvStatusUpdate(wParam, lParam);
    default: return TDecoratedFrame::WindowProc(message, wParam, lParam);
  }
}

LRESULT RFTPSWindow::EvSocketNotify(WPARAM wParam, LPARAM lParam) {
  if (Manager) Manager->SocketEvent(wParam, lParam);
  return 0;
}

LRESULT RFTPSWindow::EvRemoveSession(WPARAM wParam, LPARAM lParam) {
  if (Manager)
    Manager->RemoveSession(reinterpret_cast<RFTPSComInterp*>(lParam),
                           static_cast<RSessionId>(wParam));
  return 0;
}

// Manager is already null when the old manager's destructor starts, so a message handled here
// during its teardown is not passed back into it.
LRESULT RFTPSWindow::EvServerOffline(WPARAM, LPARAM lParam) {
  // A notice still queued from a manager replaced since (a restart) leaves the new one serving.
  if (Manager && reinterpret_cast<HWND>(lParam) == Manager->GetWindow())
    delete std::exchange(Manager, nullptr);
  return 0;
}

LRESULT RFTPSWindow::EvLogMessage(WPARAM wParam, LPARAM lParam) {
  if (Logger) Logger->Log(wParam, lParam);
  return 0;
}

// The return value is 0 in every case; the answer is query->Result. The off switch is tested first
// and gives 1. With security on but no database, as after EvIniFileError, the answer is 0, so
// losing the file does not act like switching security off.
LRESULT RFTPSWindow::EvSecurityQuery(WPARAM, LPARAM lParam) {
  auto* query = reinterpret_cast<RSecurityQueryStr*>(lParam);
  if (!query) return 0;
  if (SecurityOff == 1) query->Result = 1;
  else if (Security) Security->Query(*query);
  else query->Result = 0;
  return 0;
}

LRESULT RFTPSWindow::EvIniFileError(WPARAM, LPARAM) {
  // Each notice is logged once; a second one finds no database left to delete.
  char text[256];
  FormatString(text, sizeof text, IDS_LOG_INI_INACCESSIBLE);
  if (Logger) Logger->Log(LK_SECURITY, reinterpret_cast<LPARAM>(text));
  delete std::exchange(Security, nullptr);
  return 0;
}

LRESULT RFTPSWindow::EvSessionInfo(WPARAM wParam, LPARAM lParam) {
  if (Manager) Manager->SessionInfo(wParam, lParam);
  return 0;
}

LRESULT RFTPSWindow::EvUserInfoClosed(WPARAM, LPARAM) {
  // A window opened again since this one closed stays.
  RFTPUserInfo* info = RFTPUserInfo::GetInstance();
  if (info && info->IsDestroyed()) RFTPUserInfo::DeleteInstance();
  return 0;
}

// The result is empty while there is no account database, either because security was switched off
// or because the configuration file failed.
std::string RFTPSWindow::AccountSection(const char* user, uint32_t localIP) {
  return Security ? Security->AccountSection(user, localIP) : std::string();
}

void RFTPSWindow::ReloadIPRules() {
  if (Security) Security->ReloadIPRules();
}

LRESULT RFTPSWindow::EvTrackNotify(WPARAM wParam, LPARAM lParam) {
  RFTPUserInfo::NotifyInstance(wParam, lParam);
  return 0;
}

// Logged as LK_TRACE, so the line is shown only while the mask holds LM_DIRTYDETAILS.
LRESULT RFTPSWindow::EvSocketTrace(WPARAM, LPARAM lParam) {
  if (Logger) Logger->Log(LK_TRACE, lParam);
  return 0;
}

LRESULT RFTPSWindow::EvStatusUpdate(WPARAM, LPARAM lParam) {
  auto* status = reinterpret_cast<const RStatusStr*>(lParam);
  if (StatusBar && status) StatusBar->Update(*status);
  return 0;
}

void RFTPSWindow::EvLogFull() {
  if (Logger) Logger->DeleteFirstHalf();
}

void RFTPSWindow::EvSize() {
  if (Logger) Logger->Fit(false);
}

// The message is sent, not posted, so the text need only live until this returns and a local
// buffer will do. LK_SCREEN lines skip the mask and the time stamp and do not go to the log file.
void RFTPSWindow::LogScreen(const char* text) {
  SendMessage(GetHandle(), WM_LogMessage, LK_SCREEN, reinterpret_cast<LPARAM>(text));
}

void RFTPSWindow::LogScreenString(StringEntry<> entry) {
  char text[256];
  FormatString(text, sizeof text, entry);
  LogScreen(text);
}
