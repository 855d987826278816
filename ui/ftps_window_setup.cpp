// The frame's start-up, in the order the server's parts depend on: the logger first, then the
// configuration file, the window, the log settings, the conversion, the Windows Sockets report,
// the server and the account database.
#include <cstdio>

#include <QApplication>

#include "net/win_socket.h"
#include "platform/drives.h"
#include "platform/owl/application.h"
#include "platform/profile.h"
#include "server/ftp_manager.h"
#include "server/ftp_security.h"
#include "server/ini_keys.h"
#include "session/ftp_session.h"
#include "ui/ftps_logger.h"
#include "ui/ftps_window.h"
#include "ui/ini_conversion.h"
#include "ui/ini_location.h"
#include "ui/log_frame.h"
#include "ui/log_mask.h"
#include "ui/menu_ids.h"
#include "ui/startup_settings.h"
#include "ui/switches.h"
#include "ui/version.h"

void RFTPSWindow::LocateIniFile() {
  std::string path = ::LocateIniFile(ProgramFolder());
  std::snprintf(IniPath, sizeof IniPath, "%s", path.c_str());
}

void RFTPSWindow::ConvertIni() { ConvertIniFile(IniPath, Instance, GetHandle()); }

void RFTPSWindow::ReportWinSock() {
  // The first and last socket object starts and ends Windows Sockets for the report.
  RWinSocket probe(Instance, GetHandle(), WM_SocketNotify, RWinSocket::Stream);
  char text[512];
  unsigned maximum = RWinSocket::GetMaxSockets();
  FormatString(text, sizeof text, IDS_LOG_USING_WINSOCK, RWinSocket::GetWinSockDescription(),
               maximum);
  LogScreen(text);
  RStatusStr status{};
  status.Code = STB_MAXSOCKETS;
  status.Value1 = static_cast<int32_t>(maximum);
  SendMessage(GetHandle(), WM_StatusUpdate, 0, reinterpret_cast<LPARAM>(&status));
}

// The logger first: from here on everything logged reaches the screen.
void RFTPSWindow::CreateLogger() {
  Logger = new RFTPSLogger(GetClientWindow(), LOG_CONTROL_ID, nullptr, STARTUP_LOG_MASK);
}

// Finds the file, makes it where there is none, and forgets it when it cannot be read.
void RFTPSWindow::OpenIniFile() {
  LocateIniFile();
  // The file's folder also holds dosdevices/, through which every drive path is mapped.
  std::string folder = IniPath;
  platform::SetDosDevicesFolder(folder.substr(0, folder.rfind('/') + 1));

  // A file is created only where there is none: an unreadable one is never truncated.
  if (!IsReadableFile(IniPath)) {
    IniCreation created = CreateIniFileIfMissing(IniPath);
    if (created != IniCreation::Existed) LogScreenString(IDS_LOG_INI_CREATED);
    if (created == IniCreation::Created)
      WritePrivateProfileString(ini::Global, ini::Version, ini::CurrentVersion, IniPath);
  }
  if (!IsReadableFile(IniPath)) {
    IniPath[0] = 0;
    LogScreenString(IDS_LOG_INI_INACCESSIBLE);
    GraySetupMenu();
  }
}

void RFTPSWindow::PlaceWindow() {
  char value[ini::WindowLength + 1];
  GetPrivateProfileString(ini::Global, ini::Window, "", value, sizeof value, IniPath);
  int left, top, width, height;
  if (std::sscanf(value, "%d,%d,%d,%d", &left, &top, &width, &height) == 4)
    MoveWindow(left, top, width, height, false);
}

// Minimised or hidden, by switch or by key; hidden wins over minimised.
void RFTPSWindow::ChooseShowState(const RStartupSettings& settings) {
  TApplication* application = TApplication::Current();
  if (!application) return;
  if (StartIconicSwitch != 0 || settings.StartIconic) application->nCmdShow = SW_SHOWMINIMIZED;
  if (StartHiddenSwitch != 0 || settings.Invisible) application->nCmdShow = SW_HIDE;
}

// The log file and the filter the file asks for.
void RFTPSWindow::ReadLogSettings(const RStartupSettings& settings) {
  FileLogging = settings.Logging ? 1 : 0;
  static_assert(sizeof LogFile == ini::LogfileLength + 1);
  GetPrivateProfileString(ini::Global, ini::Logfile, "", LogFile, sizeof LogFile, IniPath);
  if (LogFile[0]) {
    GetMenu()->EnableMenuItem(CM_LOGGING, MF_BYCOMMAND | MF_ENABLED);
    if (FileLogging) {
      GetMenu()->CheckMenuItem(CM_LOGGING, MF_BYCOMMAND | MF_CHECKED);
      SendMessage(GetHandle(), WM_LogMessage, LK_SETFILE, reinterpret_cast<LPARAM>(LogFile));
    }
  }

  int mask = settings.LogMask;
  if (mask & LM_IPNAMES) RFTPSComInterp::LookupIPNames = 1;
  RWinSocket::SetTraceTarget((mask & LM_DIRTYDETAILS) ? 1 : 0, GetHandle(), WM_SocketTrace);
  SendMessage(GetHandle(), WM_LogMessage, LK_SETMASK, mask);
}

// Where the log goes: to the file, or to the screen only.
void RFTPSWindow::ReportLogging() {
  if (!LogFile[0]) {
    LogScreenString(FileLogging ? IDS_LOG_NO_LOGFILE : IDS_LOG_SCREEN_ONLY);
  } else if (FileLogging) {
    char text[700];
    FormatString(text, sizeof text, IDS_LOG_LOGGING_TO_FILE, LogFile);
    LogScreen(text);
  } else {
    LogScreenString(IDS_LOG_SCREEN_ONLY);
  }
}

// The one start-up line that is a logged system message.
void RFTPSWindow::LogStarting() {
  char starting[128];
  FormatString(starting, sizeof starting, IDS_LOG_STARTING);
  char text[700];
  std::snprintf(text, sizeof text, "%s  (%s)", starting, TARVIX_VERSION_TEXT);
  SendMessage(GetHandle(), WM_LogMessage, LK_SYSTEM, reinterpret_cast<LPARAM>(text));
}

// The security checks, unless the file switches them off; and the anonymous password check.
void RFTPSWindow::StartSecurity(const RStartupSettings& settings) {
  if (!settings.Security) {
    SecurityOff = 1;
    if (Manager) Manager->SetSecurity(0);
    LogScreenString(IDS_LOG_SECURITY_OFF);
  } else {
    Security = new RFTPSSecurity(GetHandle(), IniPath, Instance);
  }
  RFTPSSecurity::SetCheckAnonPass(settings.CheckAnonPass ? 1 : 0);
}

void RFTPSWindow::SetupWindow() {
  // The frame's own set-up: the client window and the status bar's window.
  TDecoratedFrame::SetupWindow();
  SetIcon(QApplication::windowIcon());
  MoveWindow(50, 50, 500, 300, false);
  UpdateCaption(0);

  CreateLogger();
  OpenIniFile();
  // Read once here: the conversion below touches none of them.
  const RStartupSettings settings = ReadStartupSettings(IniPath);
  PlaceWindow();
  ChooseShowState(settings);
  ReadLogSettings(settings);
  LogScreen("Tarvix FTP-Server v2.1 - FTP server daemon with an operator window, for Linux");
  ConvertIni();
  ReportWinSock();
  ReportLogging();
  LogStarting();
  Manager = new RFTPSManager(this, Instance, IniPath, 0);
  StartSecurity(settings);
}
