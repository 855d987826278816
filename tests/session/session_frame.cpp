// The session tests' stand-in for the main frame (see session_frame.h).
#include "session/session_frame.h"

#include <algorithm>
#include <cstring>

namespace sessiontest {

// Stands in for the main frame by giving sessions a window that records what they send and answers
// their queries. The constructor ties the window to this object, and Procedure finds the object
// again and passes each message to Handle. After Listen, an accepted connection becomes an entry
// in Sessions, and other socket notices are offered to the listed sessions. Sessions owns its
// entries: they go through WM_RemoveSession, DeleteSessions or the destructor.
SessionFrame::SessionFrame() {
  window_ = CreateProcWindow(&SessionFrame::Procedure, reinterpret_cast<LONG_PTR>(this));
  SignOn.SetRecycle(1);
  SignOff.SetRecycle(1);
}

// The window goes last: a session being deleted may still send it questions and log lines, such as
// the refund of an unfinished download.
SessionFrame::~SessionFrame() {
  DeleteSessions();
  delete listener_;
  listener_ = nullptr;
  DestroyWindow(window_);
}

void SessionFrame::DeleteSessions() {
  std::vector<RFTPSComInterp*> sessions;
  // The list is emptied before the first delete, so a message sent from a session's destructor
  // finds no session to route to or to delete twice.
  sessions.swap(Sessions);
  for (RFTPSComInterp* session : sessions) delete session;
}

unsigned short SessionFrame::Listen() {
  listener_ = new RFTPSocket(nullptr, window_, WM_SocketNotify, RWinSocket::Stream);
  if (listener_->Listen(0, 0) != SE_OK) return 0;
  return listener_->GetLocalPort();
}

std::vector<std::string> SessionFrame::LogWith(const std::string& part) const {
  std::vector<std::string> found;
  for (const auto& line : Log)
    if (line.second.find(part) != std::string::npos) found.push_back(line.second);
  return found;
}

bool SessionFrame::HasLog(const std::string& part, int kind) const {
  for (const auto& line : Log)
    if ((kind < 0 || line.first == kind) && line.second.find(part) != std::string::npos)
      return true;
  return false;
}

std::vector<Question> SessionFrame::QuestionsOf(int type) const {
  std::vector<Question> found;
  for (const Question& question : Questions)
    if (question.Type == type) found.push_back(question);
  return found;
}

LRESULT SessionFrame::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* frame = reinterpret_cast<SessionFrame*>(GetWindowLongPtr(window, GWLP_USERDATA));
  // Messages can arrive while the window is being created, before the pointer is stored.
  if (!frame) return DefWindowProc(window, message, wParam, lParam);
  return frame->Handle(message, wParam, lParam);
}

LRESULT SessionFrame::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SecurityQuery: {
      auto* query = reinterpret_cast<RSecurityQueryStr*>(lParam);
      // Recorded before it is answered, because the answer overwrites Result and Data in the same
      // record. The lengths are bounded, so a field without a terminator is read no further than
      // its end.
      Questions.push_back(Question{static_cast<int>(query->Type), query->Result,
                                   std::string(query->User, strnlen(query->User, 50)),
                                   query->LocalIP,
                                   std::string(query->Data, strnlen(query->Data, 512))});
      if (Answerer) {
        Answerer(*query);
        return 0;
      }
      auto it = Answers.find(static_cast<int>(query->Type));
      if (it == Answers.end()) {
        query->Result = 0;
        return 0;
      }
      query->Result = static_cast<decltype(query->Result)>(it->second.Result);
      if (!it->second.KeepData) {
        // A longer answer is cut so that the terminator still fits.
        size_t length = std::min(it->second.Data.size(), sizeof query->Data - 1);
        std::memcpy(query->Data, it->second.Data.data(), length);
        query->Data[length] = '\0';
      }
      return 0;
    }
    case WM_LogMessage:
      Log.emplace_back(static_cast<int>(wParam), reinterpret_cast<const char*>(lParam));
      return 0;
    case WM_StatusUpdate:
      Status.push_back(*reinterpret_cast<RStatusStr*>(lParam));
      return 0;
    case WM_TrackNotify:
      TrackNotices.emplace_back(wParam, lParam);
      return 0;
    case WM_CLOSE:
      ++CloseRequests;
      return 0;
    case WM_RemoveSession: {
      RemovalNumbers.push_back(wParam);
      auto* session = reinterpret_cast<RFTPSComInterp*>(lParam);
      auto it = std::find(Sessions.begin(), Sessions.end(), session);
      // The pointer is looked up before it is followed, and the number must match too: a late
      // request could carry the address of a deleted session that a newer one now occupies.
      if (it != Sessions.end() && (*it)->SessionNo == static_cast<NativeUInt>(wParam)) {
        Sessions.erase(it);
        delete session;
      }
      return 0;
    }
    case WM_SocketNotify: {
      uint32_t id;
      int kind, code;
      RWinSocket::DecodeNotify(wParam, lParam, id, kind, code);
      if (listener_ && id == listener_->Id) {
        if (kind == SE_ACCEPT && code == SE_OK) {
          auto* socket = new RFTPSocket(nullptr, window_, WM_SocketNotify, RWinSocket::Stream);
          if (socket->Accept(*listener_) == SE_OK)
            Sessions.push_back(new RFTPSComInterp(window_, socket, SecurityOff, &SignOn, &SignOff));
          else
            delete socket;
        }
        return 0;
      }
      // Handling an event can remove sessions from the list, so the loop walks a copy and checks
      // before each call that the session is still listed.
      std::vector<RFTPSComInterp*> sessions = Sessions;
      for (RFTPSComInterp* session : sessions)
        if (std::find(Sessions.begin(), Sessions.end(), session) != Sessions.end())
          session->SocketEvent(wParam, lParam);
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace sessiontest
