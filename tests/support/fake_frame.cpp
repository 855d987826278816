/*
 * Plays the part of the server's main window in tests. It creates a window whose procedure finds
 * the FakeFrame again through the window's user data and hands each message to Handle. Socket,
 * session and security messages go on to the manager or the security object, while log lines,
 * status updates, notices and questions are kept for tests to read. StartServer builds those two
 * objects and StopServer drops them; the window itself lasts as long as the frame.
 */
#include "support/fake_frame.h"

#include "platform/profile.h"
#include "server/ini_keys.h"

namespace testsupport {

FakeFrame::FakeFrame(std::string iniPath) : iniPath_(std::move(iniPath)) {
  window_ = CreateProcWindow(&FakeFrame::Procedure, LONG_PTR(this));
  // Messages that arrive before this pointer is stored find null in Procedure and get the default
  // handling.
  SetWindowLongPtr(window_, GWLP_USERDATA, LONG_PTR(this));
}

FakeFrame::~FakeFrame() {
  // The security object was given the window's handle, so it has to go before the window does.
  StopServer();
  DestroyWindow(window_);
}

void FakeFrame::StartServer(bool security) {
  // Without this, assigning the new manager would destroy the old one only after the new one had
  // been built.
  StopServer();
  manager_ = std::make_unique<RFTPSManager>(this, nullptr, iniPath_.c_str(), 0);
  securityOff_ = !security;
  if (securityOff_) {
    manager_->SetSecurity(0);
  } else {
    security_ = std::make_unique<RFTPSSecurity>(window_, iniPath_.c_str(), nullptr);
  }
  char text[ini::AccountValueLength + 1];
  GetPrivateProfileString(ini::Global, ini::CheckAnonPass, "FALSE", text, sizeof text,
                          iniPath_.c_str());
  // The setting is static and outlives a server, so each start sets it again; a missing key counts
  // as FALSE.
  RFTPSSecurity::SetCheckAnonPass(ini::IsTrue(text) ? 1 : 0);
}

void FakeFrame::StopServer() {
  security_.reset();
  // reset clears the pointer before deleting, so messages arriving during the destruction find no
  // manager and are dropped.
  manager_.reset();
}

unsigned short FakeFrame::Port() const { return manager_ ? manager_->GetListenPort() : 0; }

void FakeFrame::UpdateCaption(int sessions) { Captions.push_back(CaptionText(sessions)); }

LRESULT FakeFrame::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* frame = reinterpret_cast<FakeFrame*>(GetWindowLongPtr(window, GWLP_USERDATA));
  if (frame == nullptr) return DefWindowProc(window, message, wParam, lParam);
  return frame->Handle(message, wParam, lParam);
}

void FakeFrame::Answer(RSecurityQueryStr& query) {
  if (securityOff_)
    query.Result = 1;
  else if (!security_)
    query.Result = 0;
  else
    security_->Query(query);
  // Copied after answering, so the record holds the result too.
  Questions.push_back(query);
}

LRESULT FakeFrame::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SocketNotify:
      if (manager_) manager_->SocketEvent(wParam, lParam);
      return 0;
    case WM_RemoveSession:
      if (manager_)
        manager_->RemoveSession(reinterpret_cast<RFTPSComInterp*>(lParam), RSessionId(wParam));
      return 0;
    case WM_ServerOffline:
      OfflineCodes.push_back(wParam);
      // The code is recorded in any case, but the manager goes only if the message names its own
      // window; a notice about another window leaves it running.
      if (manager_ && reinterpret_cast<HWND>(lParam) == manager_->GetWindow()) manager_.reset();
      return 0;
    case WM_LogMessage:
      if (wParam == LK_SETMASK) return 0;
      Log.push_back({int(wParam), lParam ? reinterpret_cast<const char*>(lParam) : ""});
      return 0;
    case WM_SecurityQuery:
      // The answer is written into the sender's own structure, which must stay alive until this
      // returns.
      Answer(*reinterpret_cast<RSecurityQueryStr*>(lParam));
      return 0;
    case WM_IniFileError:
      ++IniFileErrors;
      // From here on Answer refuses every question, unless security is switched off.
      security_.reset();
      return 0;
    case WM_SessionInfo:
      if (manager_) manager_->SessionInfo(wParam, lParam);
      return 0;
    case WM_TrackNotify:
      TrackNotices.emplace_back(wParam, lParam);
      if (AskOnTrackNotice && manager_ &&
          (wParam == TRK_BYTES || wParam == TRK_TIMES || wParam == TRK_STATE)) {
        // The noticed session, then the first one of the list, as a window refreshing its rows.
        RSessionId first = 0;
        RSessionListStr list = {1, &first};
        manager_->SessionInfo(SIQ_IDS, LPARAM(&list));
        for (RSessionId id : {RSessionId(lParam), first}) {
          RSessionInfoStr info = {};
          info.Id = id;
          manager_->SessionInfo(SIQ_SESSION, LPARAM(&info));
          TrackQuestionsFound += info.Found;
        }
      }
      return 0;
    case WM_StatusUpdate:
      Status.push_back(*reinterpret_cast<const RStatusStr*>(lParam));
      return 0;
    case WM_CLOSE:
      ++CloseRequests;
      return 0;
    default:
      return 0;
  }
}

// A negative kind matches all kinds, and an empty part matches every text.
std::vector<std::string> FakeFrame::LogLinesWith(const std::string& part, int kind) const {
  std::vector<std::string> lines;
  for (const LogLine& line : Log)
    if ((kind < 0 || line.Kind == kind) && line.Text.find(part) != std::string::npos)
      lines.push_back(line.Text);
  return lines;
}

bool FakeFrame::HasLogLine(const std::string& part, int kind) const {
  return !LogLinesWith(part, kind).empty();
}

std::string FakeFrame::LogText() const {
  std::string text;
  for (const LogLine& line : Log) text += std::to_string(line.Kind) + " " + line.Text + "\n";
  return text;
}

// Searches from the newest status back; -1 for both values means no user count has arrived.
std::pair<int, int> FakeFrame::LastUsers() const {
  for (auto it = Status.rbegin(); it != Status.rend(); ++it)
    if (it->Code == STB_USERS) return {it->Value1, it->Value2};
  return {-1, -1};
}

}  // namespace testsupport
