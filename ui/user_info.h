// RFTPUserInfo: the user-tracking window ("User Info"), a modeless dialog without a parent of
// which at most one exists. It shows one row per session (number, connect time, user, address,
// activity and file) and the details of one tracked session (host name, times, bytes, speed);
// from it the operator opens the commands window and throws the tracked user out.
//
// It never talks to the sessions: it asks the manager through WM_SessionInfo to the main frame
// and hears of changes through WM_TrackNotify, which the frame hands to NotifyInstance. Rows and
// byte counts are brought up to date several times a second from the notices gathered since, so
// a busy server does not rebuild or repaint for every socket step; each update shows what the
// notices one by one would have shown.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/owl/dialog.h"
#include "server/session_info.h"
#include "ui/logger.h"

class RInfoWin;
class RListBox;

// What the window needs of the frame beyond its messages.
class RUserInfoOwner {
 public:
  // The section of the account a user logged in to from that local address (an IP home's
  // USER=name@n where the login read it there); empty without an account database or section.
  virtual std::string AccountSection(const char* user, uint32_t localIP) = 0;
  // The account database reloads its IP rules, so a rule just written counts at once.
  virtual void ReloadIPRules() = 0;

 protected:
  ~RUserInfoOwner() = default;
};

class RFTPUserInfo : public TDialog {
 public:
  // Control ids of the template.
  enum {
    IDC_SESSIONLIST = 101,
    IDC_KILLUSER = 102,
    IDC_IPNAME = 103,
    IDC_TIMEON = 104,
    IDC_IDLE = 105,
    IDC_UPLOAD = 106,
    IDC_DOWNLOAD = 107,
    IDC_SPEED = 108,
    IDC_SHOWCOMMANDS = 109,
    IDC_HEADER_ID = 112,  // 112 to 117: ID, Since, User, IP, Activity, File
  };

  // mainWindow receives every message; iniPath (the frame's) must outlive the window.
  RFTPUserInfo(HWND mainWindow, const char* iniPath, RUserInfoOwner* owner);
  ~RFTPUserInfo() override;

  static RFTPUserInfo* GetInstance();
  static void DeleteInstance();
  // One WM_TrackNotify; dropped without an instance or once its window is gone.
  static void NotifyInstance(WPARAM code, LPARAM value);

  void SetupWindow() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void EvCommand(UINT id, HWND control, UINT notifyCode) override;
  void EvDestroy() override;

  void TrackNotify(WPARAM code, LPARAM value);
  void CmShowCommands();
  void CmKillUser();
  // Brings rows and details up to date with the notices gathered so far (the window's timer
  // does this several times a second).
  void FlushUpdates();

  RSessionId GetTrackedId() const { return TrackedId; }
  RListBox* GetSessionList() const { return SessionList; }
  RInfoWin* GetCommandsWindow() const { return CommandsWindow; }
  const std::vector<RSessionId>& GetSessionIds() const { return SessionIds; }
  std::string DetailText(int id) const;
  // The list's tab stops, from the widths of the sample texts in the list's font.
  const std::vector<int>& GetTabStops() const { return TabStops; }

  // One list row for a session, as the list shows it (before the list's cut to 99 characters).
  static std::string FormatLine(const RSessionInfoStr& info);
  // The part of a path behind its last backslash, when the path is longer than 3 characters.
  static std::string ShortFileName(const char* file);
  // (current + previous) / 2 in 64 bits, empty when negative.
  static std::string SpeedText(int32_t current, int32_t previous);

 private:
  void BuildControls();
  void PlaceColumns();
  void ClearDetails();
  void RefreshList();
  // A whole update (a session came or went): rebuild, then reselect the tracked session, the
  // row it had, or the last row.
  void UpdateWhole();
  // One row brought up to date; anything unexpected (id not listed, session gone) asks for a
  // whole update instead.
  void UpdateRow(RSessionId id);
  void EvListSelChange();
  void EvInfoWinClosed();
  void ReleaseClosedCommandsWindows();
  // Kill User's writes to TARVIX.INI; each failure, and a rule that cannot refuse, is told.
  void RefuseAddress(const RSessionInfoStr& info);
  void DisableAccount(const RSessionInfoStr& info, const std::string& section);
  void Tell(const std::string& text);
  void ShowTimes();
  void ShowIPName();
  void ShowBytes();
  void AppendLogLine(const char* text);
  void SavePosition();
  void RestorePosition();
  void SetTrackingSwitch(int on);
  bool AskSession(RSessionInfoStr& info, RSessionId id);
  void SetDetail(int id, const std::string& text);

  std::vector<RSessionId> SessionIds;                  // row i shows SessionIds[i]
  std::unordered_map<RSessionId, NativeInt> RowOfId;  // the inverse, for one-row updates
  HWND MainWindow;
  RLogFont InfoFont;
  RSessionId TrackedId = 0;
  const char* IniPath;
  RUserInfoOwner* Owner;
  RInfoWin* CommandsWindow = nullptr;
  std::vector<RInfoWin*> ClosedCommandsWindows;  // released at the next pass of the loop
  RListBox* SessionList = nullptr;
  std::vector<int> TabStops;

  // Gathered since the last update.
  bool RebuildPending = false;
  std::unordered_set<RSessionId> RowsPending;
  bool BytesPending = false;
};
