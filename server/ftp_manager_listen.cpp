// The listening socket, its retries and the accept path with the IP check.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "messages/messages.h"
#include "messages/security_question.h"
#include "net/ftp_socket.h"
#include "platform/clock.h"
#include "server/ftp_manager.h"
#include "server/ini_keys.h"
#include "server/spare_descriptor.h"
#include "session/ftp_session.h"

namespace {

// How long a failing listen is tried again, in whole seconds of the C clock.
constexpr time_t ListenRetrySeconds = 10;
#ifdef TARVIX20
// The 16-bit build tries again at once, attempt after attempt.
constexpr bool WaitsBetweenAttempts = false;
#else
// One second after a failed attempt and another after its listener is deleted.
constexpr bool WaitsBetweenAttempts = true;
#endif
constexpr UINT ListenWaitMilliseconds = 1000;
constexpr UINT_PTR ListenTimerId = 1;
// Posted to the manager's own window: the next step of a listen (TARVIX20).
constexpr UINT WM_ListenRetry = WM_USER + 0;

}  // namespace

RFTPSocket* RFTPSManager::NewSocket() {
  return new RFTPSocket(HInstance, HWndMain, WM_SocketNotify, RWinSocket::Stream);
}

LRESULT RFTPSManager::ManagerWindowProc(HWND window, UINT message, WPARAM wParam,
                                        LPARAM lParam) {
  auto* manager = reinterpret_cast<RFTPSManager*>(GetWindowLongPtr(window, GWLP_USERDATA));
  if (manager && ((message == WM_TIMER && wParam == ListenTimerId) || message == WM_ListenRetry)) {
    manager->ContinueListen();
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

int RFTPSManager::Listen(int reuse) {
  // A new listen replaces one still waiting.
  KillTimer(HWndManager, ListenTimerId);
  NextListenStep = ListenStep::None;
  ListenStart = platform::ClockTime();
  ListenReuse = reuse;
  ListenCode = SE_FAILED;
  return ListenPass();
}

int RFTPSManager::ListenPass() {
  if (platform::ClockTime() > ListenStart + ListenRetrySeconds) {
    DeleteListener();
    return ListenCode;
  }
  if (Listener) {
    DeleteListener();
    if (WaitsBetweenAttempts) return WaitForListenStep(ListenStep::Attempt);
  }
  return ListenAttempt();
}

int RFTPSManager::ListenAttempt() {
  Listener = NewSocket();
  RSockStateStr state;
  Listener->GetState(state);
  if (!state.WinSockReady) {
    DeleteListener();
    return SE_NOT_STARTED;
  }
  ListenCode = Listener->Listen(PortNr, ListenReuse);
  if (ListenCode == SE_OK) return SE_OK;
  return WaitForListenStep(ListenStep::Check);
}

int RFTPSManager::WaitForListenStep(ListenStep next) {
  NextListenStep = next;
  if (WaitsBetweenAttempts)
    SetTimer(HWndManager, ListenTimerId, ListenWaitMilliseconds, nullptr);
  else
    PostMessage(HWndManager, WM_ListenRetry, 0, 0);
  return SE_WOULD_BLOCK;
}

void RFTPSManager::ContinueListen() {
  KillTimer(HWndManager, ListenTimerId);
  const ListenStep step = std::exchange(NextListenStep, ListenStep::None);
  if (step == ListenStep::None) return;
  const int code = step == ListenStep::Attempt ? ListenAttempt() : ListenPass();
  if (code != SE_WOULD_BLOCK) ListenEnded(code);
}

void RFTPSManager::ListenEnded(int code) {
  if (ListenReuse) {
    // Whatever the failure was.
    if (code != SE_OK) PostOffline(SE_FAILED);
    return;
  }
  if (code != SE_OK) {
    PostOffline(code);
    if (code == SE_ADDR_IN_USE)
      LogString(LK_SCREEN, IDS_LOG_PORT_IN_USE, int(PortNr));
    else
      LogString(LK_SCREEN, IDS_LOG_NOT_LISTENING);
    MessageBeep(MB_ICONWARNING);
    return;
  }
  std::snprintf(LocalIP, sizeof LocalIP, "%s", Listener->GetLocalAddress());
  // The port the listener got, which is the system's choice when PortNr is 0.
  LogString(LK_SCREEN, IDS_LOG_SERVER_ONLINE, LocalIP, unsigned(Listener->GetLocalPort()));
}

void RFTPSManager::DeleteListener() {
  delete Listener;
  Listener = nullptr;
}

void RFTPSManager::PostOffline(int code) {
  PostMessage(HWndMain, WM_ServerOffline, WPARAM(code), reinterpret_cast<LPARAM>(HWndManager));
}

void RFTPSManager::SocketEvent(WPARAM wParam, LPARAM lParam) {
  uint32_t id;
  int kind, code;
  RWinSocket::DecodeNotify(wParam, lParam, id, kind, code);
  if (Listener && id == Listener->Id) {
    // A listener that failed its attempt is replaced by the retries already.
    if (kind != SE_ACCEPT || IsRetryingListen()) return;
    if (code != SE_OK) {
      LogString(LK_SYSTEM, IDS_LOG_LISTENER_TRASHED);
      const int listened = Listen(1);
      if (listened != SE_WOULD_BLOCK) ListenEnded(listened);
      return;
    }
    AcceptConnection();
    return;
  }
  if (RFTPSComInterp* owner = SocketOwner(id)) owner->SocketEvent(wParam, lParam);
}

RFTPSComInterp* RFTPSManager::SocketOwner(uint32_t socketId) {
  auto found = SessionsBySocket.find(socketId);
  if (found != SessionsBySocket.end()) {
    if (found->second->OwnsSocket(socketId)) return found->second;
    SessionsBySocket.erase(found);
  }
  RFTPSComInterp* session;
  for (NativeUInt i = 0; Sessions.GetAt(session, i); ++i) {
    if (!session->OwnsSocket(socketId)) continue;
    // Entries of sockets that are gone are dropped now and then, so the map stays near the
    // number of live sockets.
    if (SessionsBySocket.size() > 4 * size_t(Sessions.GetCount()) + 64)
      std::erase_if(SessionsBySocket, [](const auto& entry) {
        return !entry.second->OwnsSocket(entry.first);
      });
    SessionsBySocket[socketId] = session;
    return session;
  }
  return nullptr;
}

void RFTPSManager::AcceptConnection() {
  RFTPSocket* socket = NewSocket();
  const int code = socket->Accept(*Listener);
  if (code != SE_OK) {
    // Only when the accept call itself failed is the connection still queued.
    const bool stillQueued = code != SE_WOULD_BLOCK && socket->Handle == INVALID_SOCKET;
    delete socket;
    if (stillQueued) DropQueuedConnection();
    return;
  }

  RSecurityQueryStr query = {};
  uint32_t localIP = 0;
  ini::ParseAddress(socket->GetLocalAddress(), localIP);
  SetQuestioner(query, "", localIP);
  if (AskSecurityQuestion(HWndMain, query, SQ_IP_ACCESS, socket->GetPeerAddress(), 1) == 0) {
    delete socket;
    LogString(LK_SECURITY, IDS_LOG_CONNECTION_DENIED, query.Data);
    return;
  }
  SkipNumbersInUse();
  auto* session = new RFTPSComInterp(HWndMain, socket, SecurityOff, &SignOnLines, &SignOffLines);
  Sessions.Add(session);
  SessionsByNo[RSessionId(session->SessionNo)] = session;
  ShowCount();
}

void RFTPSManager::DropQueuedConnection() {
  if (Listener && Spare) Spare->DropQueuedConnection(Listener->Handle);
}
