// The server proper: the listening socket on the FTP port, the accept path with the IP check,
// the list of sessions, the sign-on and sign-off lines the sessions send, and the answers to the
// user-tracking window's session-information questions (server/session_info.h).
//
// The main frame creates one at start-up and routes WM_SocketNotify, WM_RemoveSession and
// WM_SessionInfo to it; it deletes it on WM_ServerOffline naming it, at a port change and at exit.
//
// A listen that fails is tried again for up to 10 seconds; the retries run from the manager's
// own hidden window (a timer, or posted messages in TARVIX20, which retries without waits), so
// the one thread goes on serving clients and the operator between them.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "foundation/simple_list.h"
#include "platform/non_copyable.h"
#include "platform/windows.h"
#include "resources/string_table.h"
#include "server/session_info.h"

class RFTPSocket;
class RFTPSComInterp;
class RSpareDescriptor;

// What the manager needs of the frame that owns it.
class RFTPSManagerOwner {
 public:
  // The frame's window: every message of the manager goes there.
  virtual HWND GetMainWindow() = 0;
  // The caption shows the number of open sessions (CaptionText).
  virtual void UpdateCaption(int sessions) = 0;

 protected:
  ~RFTPSManagerOwner() = default;
};

// The frame's caption: the program's name and the number of open sessions. The frame starts
// with the format itself as its title, until the manager reports the first count.
inline constexpr char CaptionFormat[] = "Tarvix [%d]";
// CaptionFormat for that many open sessions.
std::string CaptionText(int sessions);

class RFTPSManager : private NonCopyable {
 public:
  // Reads the server settings of GLOBAL from iniPath (none when it is empty) and hands them to
  // the session engine, starts listening on PortNr and reads the sign lines. When the listen
  // fails for good (at once, or when its retries give up) the manager posts WM_ServerOffline and
  // shows why; once listening it shows that it is on line. iniPath is the frame's and must
  // outlive the manager. The frame passes securityOff 0 and corrects it with SetSecurity.
  RFTPSManager(RFTPSManagerOwner* owner, HINSTANCE instance, const char* iniPath,
               int securityOff);
  // Deletes every session (closed hard, no reply), the listener and the sign lines; a listen
  // still retrying stops.
  ~RFTPSManager();

  // (Re)creates the listener (reuse asks for address reuse): 0 when listening at once;
  // SE_WOULD_BLOCK while it retries, for up to 10 seconds, with its outcome told when they end;
  // else the SE_ code of a failure no retry mends (Windows Sockets not started).
  int Listen(int reuse);
  // (Re)reads SignOn<n> and SignOff<n>; the sign-on/off setup calls it after rewriting them.
  void LoadSignOnOff(const char* iniPath);

  // One WM_SocketNotify: the listener's accept event, or handed to the session that owns the
  // socket (the others would ignore it).
  void SocketEvent(WPARAM wParam, LPARAM lParam);
  // One WM_RemoveSession: deletes the session only when it is in the list and its session
  // number matches too (a freed session's address may belong to a newer one).
  void RemoveSession(RFTPSComInterp* session, RSessionId sessionNo);
  // One WM_SessionInfo (SIQ_ code, record or value).
  void SessionInfo(WPARAM code, LPARAM param);
  // The main frame is about to go, and the disk quota's record with it: every running upload's
  // bytes reach its file now, what the host refuses given back while the record can be changed.
  void FinishUploads();

  // Sessions created from now on start with security on or off.
  void SetSecurity(int on) { SecurityOff = on ? 0 : 1; }
  int IsSecurityOn() const { return SecurityOff == 0; }
  unsigned GetPort() const { return PortNr; }
  int GetMaxNrUsers() const;
  int GetMaxNrAnonymous() const;
  int GetSessionCount() const;

  // The port the listener is bound to (PortNr, or the system's choice for PortNr 0); 0 while
  // off line or retrying.
  uint16_t GetListenPort() const;
  bool IsOnline() const { return Listener != nullptr && NextListenStep == ListenStep::None; }
  // True between the attempts of a listen.
  bool IsRetryingListen() const { return NextListenStep != ListenStep::None; }
  // The listener's socket id (its notifications' lParam); 0 while off line or retrying.
  uint32_t GetListenerId() const;
  // The manager's own hidden window. Its handle, never reused, names this manager in the
  // WM_ServerOffline it posts, so a notice still queued from a manager already replaced is told
  // apart from the current one's.
  HWND GetWindow() const { return HWndManager; }
  const char* GetLocalIP() const { return LocalIP; }

  // Raises the soft limit of open descriptors to the hard one, so that many sessions fit; the
  // manager's constructor calls it.
  static void RaiseDescriptorLimit();

 private:
  // What the listen does next when its wait is over.
  enum class ListenStep {
    None,     // not retrying
    Check,    // a new pass: give up when the time is up, else replace the listener and try
    Attempt,  // a new listener tries
  };
  static LRESULT ManagerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  int ListenPass();
  int ListenAttempt();
  // Waits one second before the step (TARVIX20: none, the step only goes to the back of the
  // queue); SE_WOULD_BLOCK.
  int WaitForListenStep(ListenStep next);
  void ContinueListen();
  // Tells the outcome of a listen: the constructor's on line or off line, or a broken listener's
  // replacement failing.
  void ListenEnded(int code);
  void DeleteListener();
  void PostOffline(int code);
  void ReadServerSettings();
  void AcceptConnection();
  // At the descriptor limit an accept fails and leaves the connection queued: take it with the
  // spare descriptor's room and close it, so the listener does not fire again at once.
  void DropQueuedConnection();
  RFTPSocket* NewSocket();
  // By session number, in constant time.
  RFTPSComInterp* FindSession(RSessionId id);
  // The session owning the socket with this id, in constant time once its first event has been
  // seen; null for a socket no session owns (one already deleted).
  RFTPSComInterp* SocketOwner(uint32_t socketId);
  void ForgetSocketsOf(const RFTPSComInterp* session);
  // Numbers wrap (after 65535 in TARVIX20): the next session skips a number still in use, and
  // 0, which the tracking window reads as none.
  void SkipNumbersInUse();
  void FreeSignLines();
  void ShowCount();
  void Log(int kind, const char* text);
  // Logs a string-table entry formatted with its arguments (bounded to 511 characters).
  template <typename... Kinds, typename... Passed>
  void LogString(int kind, StringEntry<Kinds...> entry, Passed&&... arguments) {
    char text[512];
    FormatString(text, sizeof text, entry, std::forward<Passed>(arguments)...);
    Log(kind, text);
  }

  RFTPSManagerOwner* Owner;
  uint32_t SecurityOff;
  RFTPSocket* Listener = nullptr;
  HWND HWndMain;
  HWND HWndManager;  // the manager's own: its listen retries, its name in WM_ServerOffline
  HINSTANCE HInstance;
  uint16_t PortNr;
  RSimpleList<RFTPSComInterp*> Sessions;
  std::unordered_map<RSessionId, RFTPSComInterp*> SessionsByNo;  // the same sessions
  // Socket ids met in events, with the session that owned the socket then; an entry counts only
  // while the session still owns it (ids are never reused), and goes with its session.
  std::unordered_map<uint32_t, RFTPSComInterp*> SessionsBySocket;
  RSimpleList<char*> SignOnLines;  // heap copies (new[]), owned; sessions read them
  RSimpleList<char*> SignOffLines;
  char LocalIP[20];
  const char* IniPath;
  ListenStep NextListenStep = ListenStep::None;
  time_t ListenStart = 0;  // the listen's first attempt, in whole seconds of the C clock
  int ListenReuse = 0;     // 1 only when a broken listener is replaced
  int ListenCode = 0;      // the last attempt's SE_ code
  std::unique_ptr<RSpareDescriptor> Spare;
};
