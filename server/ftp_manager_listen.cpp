// The listening socket, its retries and the accept path with the IP check.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "messages/messages.h"
#include "messages/security_question.h"
#include "net/ftp_socket.h"
#include "platform/clock.h"
#include "server/ftp_manager.h"
#include "server/ini_keys.h"
#include "server/spare_descriptor.h"
#include "session/ftp_session.h"

namespace {

#ifndef TARVIX20
// One second of the program's clock between listen attempts; the thread blocks meanwhile. Under
// a manual clock the blocked second passes at once.
void WaitOneSecond() {
  const uint64_t until = platform::ClockMilliseconds() + 1000;
  for (;;) {
    const uint64_t now = platform::ClockMilliseconds();
    if (now >= until) return;
    if (platform::IsManualClock()) {
      platform::AdvanceClock(until - now);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
#endif

// Between two attempts: the 16-bit build tries again at once.
void WaitBeforeRetry() {
#ifndef TARVIX20
  WaitOneSecond();
#endif
}

}  // namespace

RFTPSocket* RFTPSManager::NewSocket() {
  return new RFTPSocket(HInstance, HWndMain, WM_SocketNotify, RWinSocket::Stream);
}

int RFTPSManager::Listen(int reuse) {
  const time_t start = platform::ClockTime();
  int code = SE_FAILED;
  while (platform::ClockTime() <= start + 10) {
    if (Listener) {
      delete Listener;
      Listener = nullptr;
      WaitBeforeRetry();
    }
    Listener = NewSocket();
    RSockStateStr state;
    Listener->GetState(state);
    if (!state.WinSockReady) {
      delete Listener;
      Listener = nullptr;
      return SE_NOT_STARTED;
    }
    code = Listener->Listen(PortNr, reuse);
    if (code == SE_OK) return SE_OK;
    WaitBeforeRetry();
  }
  delete Listener;
  Listener = nullptr;
  return code;
}

void RFTPSManager::SocketEvent(WPARAM wParam, LPARAM lParam) {
  uint32_t id;
  int kind, code;
  RWinSocket::DecodeNotify(wParam, lParam, id, kind, code);
  if (Listener && id == Listener->Id) {
    if (kind != SE_ACCEPT) return;
    if (code != SE_OK) {
      LogString(LK_SYSTEM, IDS_LOG_LISTENER_TRASHED);
      if (Listen(1) != SE_OK) PostMessage(HWndMain, WM_ServerOffline, SE_FAILED, 0);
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
