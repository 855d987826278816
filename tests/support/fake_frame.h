// A small stand-in for the main frame, for tests that run the server without the GUI: a window
// that routes the manager's messages as the frame does (socket notices, session removal and
// information to the manager; access questions to the account database, yes while security is
// off, no without a database) and records what the frame would show: log lines, status
// figures, captions, off-line notices and the questions with their answers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "messages/messages.h"
#include "platform/non_copyable.h"
#include "server/ftp_manager.h"
#include "server/ftp_security.h"

namespace testsupport {

class FakeFrame : public RFTPSManagerOwner, private NonCopyable {
 public:
  struct LogLine {
    int Kind;
    std::string Text;
  };

  // iniPath: the host path of TARVIX.INI (kept; must not change while the frame lives).
  explicit FakeFrame(std::string iniPath);
  ~FakeFrame();

  // As the frame starts the server: the manager, then the account database unless security is
  // off (then every session starts logged in and every question is answered yes).
  void StartServer(bool security = true);
  // Deletes the account database and the manager with its sessions.
  void StopServer();

  RFTPSManager* Manager() const { return manager_.get(); }
  RFTPSSecurity* Security() const { return security_.get(); }
  HWND Window() const { return window_; }
  const std::string& IniPath() const { return iniPath_; }
  // The port the manager listens on (0 while off line).
  unsigned short Port() const;

  // RFTPSManagerOwner
  HWND GetMainWindow() override { return window_; }
  void UpdateCaption(int sessions) override;

  // What arrived.
  std::vector<LogLine> Log;
  std::vector<RStatusStr> Status;
  std::vector<std::string> Captions;
  std::vector<WPARAM> OfflineCodes;
  std::vector<RSecurityQueryStr> Questions;  // each as answered
  std::vector<std::pair<WPARAM, LPARAM>> TrackNotices;
  int IniFileErrors = 0;
  // Like the user-tracking window: every sent tracking notice about a session is answered by
  // asking the manager about that session and the list's first one (which moves the session
  // list's cursor).
  bool AskOnTrackNotice = false;
  int TrackQuestionsFound = 0;
  int CloseRequests = 0;  // WM_CLOSE (the end of the last session while an exit is pending)

  // Log lines holding `part`; of one kind when kind >= 0.
  std::vector<std::string> LogLinesWith(const std::string& part, int kind = -1) const;
  bool HasLogLine(const std::string& part, int kind = -1) const;
  // Every log text joined by newlines, for failure messages.
  std::string LogText() const;
  // The last STB_USERS figures, or {-1, -1}.
  std::pair<int, int> LastUsers() const;
  std::string Caption() const { return Captions.empty() ? "" : Captions.back(); }

 private:
  static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Answer(RSecurityQueryStr& query);

  std::string iniPath_;
  HWND window_ = nullptr;
  bool securityOff_ = false;
  std::unique_ptr<RFTPSManager> manager_;
  std::unique_ptr<RFTPSSecurity> security_;
};

}  // namespace testsupport
