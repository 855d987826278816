// The manager's lifecycle, its settings, the sign lines and the session list.
#include "server/ftp_manager.h"

#include <cstdio>
#include <cstring>

#include "messages/messages.h"
#include "net/ftp_socket.h"
#include "platform/profile.h"
#include "server/ini_keys.h"
#include "server/ini_lists.h"
#include "server/spare_descriptor.h"
#include "session/ftp_session.h"
#include "session/links.h"

// Starts and stops the FTP server and keeps its settings, sign lines and session registry. The
// constructor reads the configuration, starts the listen and then loads the sign lines; the
// destructor deletes whatever sessions remain. Sessions, SessionsByNo and SessionsBySocket hold
// raw pointers to the same sessions, so removing one has to clear it from all three. Limits,
// timeouts and file names are passed to static functions of the session classes, while status
// records and log lines go to the main window by SendMessage.
std::string CaptionText(int sessions) {
  char caption[32];
  // The longest int takes 11 characters, so the caption needs at most 21 bytes with its
  // terminator.
  std::snprintf(caption, sizeof caption, CaptionFormat, sessions);
  return caption;
}

RFTPSManager::RFTPSManager(RFTPSManagerOwner* owner, HINSTANCE instance, const char* iniPath,
                           int securityOff)
    : Owner(owner),
      SecurityOff(uint32_t(securityOff)),
      HWndMain(owner ? owner->GetMainWindow() : nullptr),
      HWndManager(CreateProcWindow(&RFTPSManager::ManagerWindowProc, LONG_PTR(this))),
      HInstance(instance),
      PortNr(uint16_t(ini::DefaultPortNr)),
      IniPath(iniPath ? iniPath : "") {
  std::strcpy(LocalIP, "????");
  Sessions.SetRecycle(1);
  RaiseDescriptorLimit();
  Spare = std::make_unique<RSpareDescriptor>();
  if (Owner) Owner->UpdateCaption(0);

  // The settings come before Listen because they may replace the default port. With an empty path
  // the default stays and no limits or timeouts are handed on.
  if (IniPath[0] != '\0') ReadServerSettings();

  const int code = Listen(0);
  // SE_WOULD_BLOCK means retries are still running and report their own outcome later; any other
  // code is final and is told here.
  if (code != SE_WOULD_BLOCK) ListenEnded(code);
  LoadSignOnOff(IniPath);
}

RFTPSManager::~RFTPSManager() {
  // Its timer and queued retries go with it.
  DestroyWindow(HWndManager);
  RFTPSComInterp* session;
  // Deleting leaves the list itself unchanged, so the index stays valid; the containers are
  // emptied only afterwards.
  for (NativeUInt i = 0; Sessions.GetAt(session, i); ++i) delete session;
  Sessions.Clear();
  SessionsByNo.clear();
  SessionsBySocket.clear();
  delete Listener;
  Listener = nullptr;
  FreeSignLines();
  // The frame's window may already be gone when the manager is deleted.
  if (IsWindow(HWndMain)) LogString(LK_SCREEN, IDS_LOG_GOING_OFFLINE);
  if (Owner) Owner->UpdateCaption(0);
}

void RFTPSManager::FinishUploads() {
  RFTPSComInterp* session;
  for (NativeUInt i = 0; Sessions.GetAt(session, i); ++i) session->FinishUnrepliedUpload();
}

void RFTPSManager::RaiseDescriptorLimit() { RSpareDescriptor::RaiseLimit(); }

namespace {

// A GLOBAL number as the manager reads it: text of at most 24 characters; a missing key or
// text that does not read as a number keeps the default.
void ReadGlobalSigned(const char* path, const char* key, int32_t& value) {
  char text[ini::ServerNumberLength + 1];
  if (GetPrivateProfileString(ini::Global, key, "", text, sizeof text, path) == 0) return;
  ini::ParseSigned(text, value);
}

}  // namespace

void RFTPSManager::ReadServerSettings() {
  char text[ini::ServerNumberLength + 1];
  uint32_t port = ini::DefaultPortNr;
  if (GetPrivateProfileString(ini::Global, ini::PortNr, "", text, sizeof text, IniPath) > 0)
    ini::ParseUnsigned(text, port);
  PortNr = uint16_t(port);

  int32_t users = ini::DefaultMaxNrUsers, anonymous = ini::DefaultMaxNrAnonymous;
  ReadGlobalSigned(IniPath, ini::MaxNrUsers, users);
  ReadGlobalSigned(IniPath, ini::MaxNrAnonymous, anonymous);
  RFTPSComInterp::SetMaxUsers(users, anonymous);
  // Read back from the session class after SetMaxUsers, so the window shows the limits in force
  // there.
  RStatusStr status = {STB_LIMITS, int32_t(RFTPSComInterp::MaxNrUsers),
                       int32_t(RFTPSComInterp::MaxNrAnonymous)};
  SendMessage(HWndMain, WM_StatusUpdate, 0, LPARAM(&status));
  // SendMessage returns only once the window has handled the message, so the same local record can
  // be refilled.
  status = {STB_USERS, int32_t(RFTPSComInterp::NrSessions),
            int32_t(RFTPSComInterp::NrAnonymous)};
  SendMessage(HWndMain, WM_StatusUpdate, 0, LPARAM(&status));

  int32_t userMinutes = ini::DefaultTimeoutUser, anonymousMinutes = ini::DefaultTimeoutAnonymous;
  ReadGlobalSigned(IniPath, ini::TimeoutUser, userMinutes);
  ReadGlobalSigned(IniPath, ini::TimeoutAnonymous, anonymousMinutes);
  RFTPSComInterp::SetTimeouts(userMinutes, anonymousMinutes);

  char first[ini::FileNameLength + 1], second[ini::FileNameLength + 1];
  GetPrivateProfileString(ini::Global, ini::DirChangeMesFile, "", first, sizeof first, IniPath);
  GetPrivateProfileString(ini::Global, ini::DirChangeMesFile2, "", second, sizeof second,
                          IniPath);
  RFTPSComInterp::SetDirChangeMesFiles(first, second);
  GetPrivateProfileString(ini::Global, ini::LinkFile, "", first, sizeof first, IniPath);
  GetPrivateProfileString(ini::Global, ini::LinkFile2, "", second, sizeof second, IniPath);
  RLinks::SetLinkFiles(first, second);
}

void RFTPSManager::FreeSignLines() {
  // The lines were allocated with new[] and need delete[]. Clearing each list drops the dangling
  // pointers, so a second call finds nothing to free.
  for (RSimpleList<char*>* list : {&SignOnLines, &SignOffLines}) {
    char* line;
    for (NativeUInt i = 0; list->GetAt(line, i); ++i) delete[] line;
    list->Clear();
  }
}

void RFTPSManager::LoadSignOnOff(const char* iniPath) {
  // Freed before the path is checked: a reload replaces the old lines instead of appending to
  // them, and an empty path leaves both lists empty.
  FreeSignLines();
  if (iniPath == nullptr || iniPath[0] == '\0') return;
  const struct {
    const char* base;
    RSimpleList<char*>* list;
  } families[] = {{ini::SignOn, &SignOnLines}, {ini::SignOff, &SignOffLines}};
  for (const auto& family : families) {
    for (const std::string& text :
         ini::ReadTextList(ini::SignOnOff, family.base, ini::SignLineLength, iniPath)) {
      // One byte more than the text for its terminator: a line of 5 characters takes 6 bytes.
      char* line = new char[text.size() + 1];
      std::memcpy(line, text.c_str(), text.size() + 1);
      family.list->Add(line);
    }
  }
}

void RFTPSManager::RemoveSession(RFTPSComInterp* session, RSessionId sessionNo) {
  // Found by its number, the pointer is a live session's and no freed one's namesake.
  if (session == nullptr || FindSession(sessionNo) != session) return;
  Sessions.Remove(session);
  SessionsByNo.erase(sessionNo);
  // Must run before the delete, so that no later socket lookup can return the freed session.
  ForgetSocketsOf(session);
  delete session;
  ShowCount();
}

void RFTPSManager::ForgetSocketsOf(const RFTPSComInterp* session) {
  // The map is keyed by socket id, so finding a session's entries, of which there may be several,
  // takes a pass over the whole map.
  std::erase_if(SessionsBySocket, [session](const auto& entry) { return entry.second == session; });
}

int RFTPSManager::GetMaxNrUsers() const {
  int users, anonymous;
  RFTPSComInterp::GetMaxUsers(users, anonymous);
  return users;
}

int RFTPSManager::GetMaxNrAnonymous() const {
  int users, anonymous;
  RFTPSComInterp::GetMaxUsers(users, anonymous);
  return anonymous;
}

int RFTPSManager::GetSessionCount() const { return int(Sessions.GetCount()); }

// IsOnline also rules out a null Listener, so the pointer is followed only when it is set.
uint32_t RFTPSManager::GetListenerId() const { return IsOnline() ? Listener->Id : 0; }

uint16_t RFTPSManager::GetListenPort() const { return IsOnline() ? Listener->GetLocalPort() : 0; }

void RFTPSManager::ShowCount() {
  if (Owner) Owner->UpdateCaption(GetSessionCount());
}

void RFTPSManager::Log(int kind, const char* text) {
  // The call waits until the window has handled the text, so callers may pass a local buffer, as
  // LogString does.
  SendMessage(HWndMain, WM_LogMessage, WPARAM(kind), LPARAM(text));
}
