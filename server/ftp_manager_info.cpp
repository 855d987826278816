// The answers to the user-tracking window's session-information questions.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "net/ftp_socket.h"
#include "server/ftp_manager.h"
#include "session/ftp_session.h"

namespace {

// A listing counts as running too, so it reports a position and a speed, though SIQ_BYTES adds its
// bytes to neither direction.
bool IsTransferRunning(int state) {
  return state == TS_SENDING || state == TS_RECEIVING || state == TS_LISTING;
}

// Copies text into a field of `size` bytes, always terminated.
void CopyField(char* field, size_t size, const char* text) {
  // Going through "%s" keeps a percent sign in a user or file name from being read as a format;
  // longer text is cut to size - 1 characters.
  std::snprintf(field, size, "%s", text ? text : "");
}

}  // namespace

RFTPSComInterp* RFTPSManager::FindSession(RSessionId id) {
  auto found = SessionsByNo.find(id);
  return found == SessionsByNo.end() ? nullptr : found->second;
}

// Moves the shared counter on to a number that is neither 0 nor a key of SessionsByNo;
// AcceptConnection calls it just before creating a session, so the new map entry replaces no
// other. With 5 and 6 in use and the counter at 5, it stops at 7.
void RFTPSManager::SkipNumbersInUse() {
  // Bounded: with every number in use the next one is shared rather than looped for ever.
  for (size_t tries = 0; tries <= SessionsByNo.size() + 1; ++tries) {
    const RSessionId next = RSessionId(RFTPSComInterp::NextSessionNo);
    if (next != 0 && !SessionsByNo.count(next)) return;
    ++RFTPSComInterp::NextSessionNo;
  }
}

// The code decides what param is: a pointer to that question's own structure, filled in place, or
// for SIQ_TRACKING a plain flag. An unknown code leaves param untouched.
void RFTPSManager::SessionInfo(WPARAM code, LPARAM param) {
  switch (code) {
    case SIQ_COUNT:
      *reinterpret_cast<NativeInt*>(param) = NativeInt(Sessions.GetCount());
      return;

    case SIQ_IDS: {
      auto& list = *reinterpret_cast<RSessionListStr*>(param);
      RFTPSComInterp* session;
      NativeInt written = 0;
      // Count comes in as the room in Ids and goes out as the number written: with three sessions,
      // 10 becomes 3 and 2 stays 2. Testing the room first keeps the write inside the array.
      while (written < list.Count && Sessions.GetAt(session, NativeUInt(written)))
        list.Ids[written++] = RSessionId(session->SessionNo);
      if (written < list.Count) list.Count = written;
      return;
    }

    case SIQ_SESSION: {
      auto& info = *reinterpret_cast<RSessionInfoStr*>(param);
      RFTPSComInterp* session = FindSession(info.Id);
      // For an unknown id only Found is written, so the other fields mean nothing unless it is
      // set.
      info.Found = session != nullptr;
      if (!session) return;
      const time_t connected = session->ConnectTime;
      std::tm local = {};
      localtime_r(&connected, &local);
      info.Hour = NativeInt(local.tm_hour);
      info.Minute = NativeInt(local.tm_min);
      info.Second = NativeInt(local.tm_sec);
      CopyField(info.User, sizeof info.User, session->UserName);
      CopyField(info.PeerIP, sizeof info.PeerIP, session->CtrlSocket->GetPeerAddress());
      info.State = NativeInt(session->XferState);
      // XferBytes alone leaves out the chunk in progress, so ChunkBytes is added.
      info.Position = IsTransferRunning(session->XferState)
                          ? int64_t(session->XferBytes) + session->ChunkBytes
                          : 0;
      CopyField(info.File, sizeof info.File,
                session->XferState == TS_IDLE ? "" : session->XferFile);
      info.Session = session;
      // Renaming and restarting are login states of their own, entered by a logged-in user, so
      // they must count here.
      info.LoggedIn = session->LoginState == SS_LOGGED_IN ||
                      session->LoginState == SS_RENAMING ||
                      session->LoginState == SS_RESTARTING;
      info.LocalIP = session->LocalIP;
      return;
    }

    case SIQ_TRACKING:
      RFTPSComInterp::SetTracking(param ? 1 : 0);
      return;

    case SIQ_TIMES: {
      auto& times = *reinterpret_cast<RSessionTimesStr*>(param);
      RFTPSComInterp* session = FindSession(times.Id);
      times.Found = session != nullptr;
      if (!session) return;
      int h, m, s;
      session->GetConnectedTime(h, m, s);
      times.OnHours = NativeInt(h), times.OnMinutes = NativeInt(m), times.OnSeconds = NativeInt(s);
      session->GetIdleTime(h, m, s);
      times.IdleHours = NativeInt(h), times.IdleMinutes = NativeInt(m),
      times.IdleSeconds = NativeInt(s);
      // -1 means no transfer is running, while 0 can also mean one that has no data socket yet or
      // any more.
      if (IsTransferRunning(session->XferState))
        times.BytesPerSec = session->DataSocket ? session->DataSocket->BytesPerSec : 0;
      else
        times.BytesPerSec = -1;
      return;
    }

    case SIQ_IPNAME: {
      auto& name = *reinterpret_cast<RSessionNameStr*>(param);
      RFTPSComInterp* session = FindSession(name.Id);
      name.Found = session != nullptr;
      if (!session) return;
      name.Known = NativeInt(session->GetIPName(name.Name, sizeof name.Name));
      return;
    }

    case SIQ_BYTES: {
      auto& bytes = *reinterpret_cast<RSessionBytesStr*>(param);
      RFTPSComInterp* session = FindSession(bytes.Id);
      bytes.Found = session != nullptr;
      if (!session) return;
      const uint64_t running = session->XferBytes + uint64_t(int64_t(session->ChunkBytes));
      // Running bytes go to one direction only: with BytesDown 500, XferBytes 1000 and ChunkBytes
      // 24, Sent is 1524 while sending and 500 otherwise.
      bytes.Sent = session->BytesDown + (session->XferState == TS_SENDING ? running : 0);
      bytes.Received = session->BytesUp + (session->XferState == TS_RECEIVING ? running : 0);
      return;
    }

    default:
      return;
  }
}
