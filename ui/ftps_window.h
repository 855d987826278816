// The main frame: the hub that routes the parts' numbered messages, the main menu, start-up
// (locating and converting the configuration file, creating the server) and shut-down.
#pragma once

#include "messages/messages.h"
#include "platform/owl/decorated_frame.h"
#include "resources/string_table.h"
#include "server/ftp_manager.h"
#include "ui/ip_home.h"
#include "ui/startup_settings.h"
#include "ui/user_info.h"

class RFTPSLogger;
class RFTPSSecurity;
class RStatusBar;
class RFTPExit;

class RFTPSWindow : public TDecoratedFrame, public RFTPSManagerOwner, public RUserInfoOwner {
 public:
  explicit RFTPSWindow(HINSTANCE instance = nullptr);
  ~RFTPSWindow() override;

  // RFTPSManagerOwner
  HWND GetMainWindow() override { return GetHandle(); }
  void UpdateCaption(int sessions) override;

  // RUserInfoOwner
  std::string AccountSection(const char* user, uint32_t localIP) override;
  void ReloadIPRules() override;

  void SetupWindow() override;
  bool CanClose() override;
  void EvDestroy() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void EvCommand(UINT id, HWND control, UINT notifyCode) override;
  void EvSize() override;
  static const char* GetClassName() { return "RFTPSWindow"; }

  // The status bar that the application object owns; null before and after it.
  void SetStatusBar(RStatusBar* bar) { StatusBar = bar; }
  RStatusBar* GetStatusBar() const { return StatusBar; }

  // Closing as File > Exit answered "stop now" (SIGTERM and SIGINT): no question; an open exit
  // question is answered so.
  void CloseStopNow();

  // Read by tests and by the later setup dialogs.
  const char* GetIniPath() const { return IniPath; }
  const char* GetLogFile() const { return LogFile; }
  RFTPSLogger* GetLogger() const { return Logger; }
  RFTPSManager* GetManager() const { return Manager; }
  RFTPSSecurity* GetSecurity() const { return Security; }
  int IsSecurityOff() const { return SecurityOff; }
  int IsFileLogging() const { return FileLogging; }

  // The handlers of the hub; every one returns 0.
  LRESULT EvSocketNotify(WPARAM wParam, LPARAM lParam);
  LRESULT EvRemoveSession(WPARAM wParam, LPARAM lParam);
  LRESULT EvServerOffline(WPARAM wParam, LPARAM lParam);
  LRESULT EvLogMessage(WPARAM wParam, LPARAM lParam);
  LRESULT EvSecurityQuery(WPARAM wParam, LPARAM lParam);
  LRESULT EvIniFileError(WPARAM wParam, LPARAM lParam);
  LRESULT EvSessionInfo(WPARAM wParam, LPARAM lParam);
  LRESULT EvUserInfoClosed(WPARAM wParam, LPARAM lParam);
  LRESULT EvTrackNotify(WPARAM wParam, LPARAM lParam);
  LRESULT EvSocketTrace(WPARAM wParam, LPARAM lParam);
  LRESULT EvStatusUpdate(WPARAM wParam, LPARAM lParam);
  void EvLogFull();

  // The menu commands.
  void CmLogging();
  void CmUserInfo();
  void CmExit();
  void CmCopy();
  void CmClear();
  void CmAbout();
  void CmSetupServer();
  void CmSetupUsers();
  void CmSetupGroups();
  void CmSetupSignOnOff();
  void CmSetupLogging();
  void CmSetupIPAccess();

  // Empties homes and fills it from section IP-HOMES, in the order of its keys, all of them.
  void ReadIPHomes(RIPHomeList& homes);
  // Empties freeFiles and fills it from Free1, Free2, ... of section RATIOS.
  void ReadFreeFiles(RSimpleList<std::string>& freeFiles);

 protected:
  // Start-up's steps, in the order SetupWindow takes them (each later one relies on the ones
  // before it).
  void CreateLogger();
  void LocateIniFile();
  void OpenIniFile();
  void PlaceWindow();
  void ChooseShowState(const RStartupSettings& settings);
  void ReadLogSettings(const RStartupSettings& settings);
  void ConvertIni();
  void ReportWinSock();
  void ReportLogging();
  void LogStarting();
  void StartSecurity(const RStartupSettings& settings);
  void LogScreen(const char* text);
  void LogScreenString(StringEntry<> entry);
  // Without a configuration file the setups could store nothing: their items are grayed.
  void GraySetupMenu();

  HINSTANCE Instance;
  char IniPath[512];
  char LogFile[512];
  RFTPSLogger* Logger;
  RFTPSManager* Manager;
  RFTPSSecurity* Security;
  int SecurityOff;
  int FileLogging;

 private:
  bool AskExitQuestion();
  RStatusBar* StatusBar = nullptr;
  RFTPExit* ExitQuestion = nullptr;  // while the exit question is open
  bool StopNow = false;
};
