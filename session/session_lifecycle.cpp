// Birth, event routing and end of a session, and the engine-wide settings all sessions share.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/text_helpers.h"
#include "platform/clock.h"
#include "session/ftp_session.h"

// The constructor raises this count and the destructor lowers it. While ExitPending is set, the
// session that brings it to zero posts WM_CLOSE to the main window.
NativeInt RFTPSComInterp::NrSessions = 0;
NativeInt RFTPSComInterp::NrAnonymous = 0;
NativeInt RFTPSComInterp::MaxNrUsers = -1;
NativeInt RFTPSComInterp::MaxNrAnonymous = -1;
NativeInt RFTPSComInterp::TimeoutUser = 600;
NativeInt RFTPSComInterp::TimeoutAnonymous = 15;
NativeInt RFTPSComInterp::NrUploads = 0;
NativeInt RFTPSComInterp::NrDownloads = 0;
// Only counts upwards, so the number of a session that has ended does not pass to the next one.
NativeUInt RFTPSComInterp::NextSessionNo = 1;
NativeInt RFTPSComInterp::ExitPending = 0;
NativeInt RFTPSComInterp::LookupIPNames = 0;
char* RFTPSComInterp::DirChangeMesFile = nullptr;
char* RFTPSComInterp::DirChangeMesFile2 = nullptr;
// Slot of the latest connection. The starting value may be any hour: all slots are zero then, so
// the first session leaves a 1 in its own hour on either branch of the constructor.
NativeInt RFTPSComInterp::LastHour = 1;
NativeInt RFTPSComInterp::HourlyConnections[24] = {};

namespace {

// Seconds a client has for each command until it logs in.
constexpr int32_t LOGIN_COMMAND_TIMEOUT_SECONDS = 300;

// Characters of the longest reply line the control connection sends: every formatted reply.
constexpr int REPLY_LINE_LIMIT = SESSION_LINE_SIZE - 1;

// Local time, 0 to 23, so the result can index HourlyConnections directly.
int HourOfDay() {
  time_t now = platform::ClockTime();
  struct tm local;
  localtime_r(&now, &local);
  return local.tm_hour;
}

// Splits 3725 into 1, 2 and 5. A negative span, as after the clock was set back, counts as zero;
// hours are not folded into days.
void SplitSeconds(long seconds, int& hours, int& minutes, int& rest) {
  if (seconds < 0) seconds = 0;
  hours = static_cast<int>(seconds / 3600);
  minutes = static_cast<int>(seconds % 3600 / 60);
  rest = static_cast<int>(seconds % 60);
}

// Null and the empty string both give nullptr, so an empty setting equals none. The caller owns
// the copy and must free it with delete[], as FreeSettings does.
char* CopyName(const char* name) {
  if (!name || !*name) return nullptr;
  size_t length = std::strlen(name);
  char* copy = new char[length + 1];
  std::memcpy(copy, name, length + 1);
  return copy;
}

}  // namespace

// Takes over controlSocket, which the destructor deletes. The number is drawn first because log
// lines and tracking messages carry it, and the transfer state is set before anything that may
// call CloseSession.
RFTPSComInterp::RFTPSComInterp(HWND mainWindow, RFTPSocket* controlSocket, uint32_t securityOff,
                               RSimpleList<char*>* signOnLines,
                               RSimpleList<char*>* signOffLines)
    : SecurityOff(static_cast<NativeUInt>(securityOff)), CtrlSocket(controlSocket),
      HWndMain(mainWindow), SignOnLines(signOnLines), SignOffLines(signOffLines) {
  NrSessions += 1;
  SessionNo = NextSessionNo;
  NextSessionNo += 1;
  HInstance = CtrlSocket->Instance;
  XferState = TS_IDLE;
  // With security off there is no login: the session starts out logged in.
  LoginState = SecurityOff ? SS_LOGGED_IN : SS_NEED_USER;
  DataSocket = nullptr;
  PasvSocket = nullptr;
  std::strcpy(CurDir, "C:\\");
  std::strcpy(HomeDir, "C:\\");
  UserName[0] = '\0';
  RenameFrom[0] = '\0';
  XferFile[0] = '\0';
  Anonymous = 0;
  TypeAscii = 1;
  PasvMode = 0;
  // The defaults of FTP: data goes to the port the client's control connection comes from, and
  // leaves from the port one below the server's control port, so 21 gives 20.
  DataPort = CtrlSocket->GetPeerPort();
  LocalDataPort = static_cast<uint16_t>(CtrlSocket->GetLocalPort() - 1);
  FilesUp = 0;
  FilesDown = 0;
  std::snprintf(DataIP, sizeof DataIP, "%s", CtrlSocket->GetPeerAddress());
  ShowMessages = 1;
  IPName[0] = '\0';
  IPNameKnown = 0;
  ConnectTime = platform::ClockTime();
  BytesUp = 0;
  BytesDown = 0;
  XferBuffer = nullptr;
  XferBytes = 0;
  XferOffset = 0;
  ChunkBytes = 0;
  XferSize = 0;
  XferStart = 0;
  WrongPasswords = 0;
  RestOffset = 0;
  Replies.SetRecycle(1);
  RelPaths = 0;
  HideHidden = 0;
  StoreMode = 0;
  StoreCutLength = -1;
  StoreKeepLength = 0;
  StoreFileExisted = 0;
  RemovalPosted = 0;
  CommandsHeld = 0;

  Ratios = new RFTPRatios(HWndMain);
  Quota = new RFTPQuota(HWndMain);

  // A connection in the same hour adds to its slot; a new hour restarts its slot at 1 and clears
  // the hours skipped since the last connection. With LastHour 22 and hour 1, slots 23 and 0
  // become zero and 22 keeps its count.
  int hour = HourOfDay();
  if (hour == LastHour) {
    HourlyConnections[hour] += 1;
  } else {
    HourlyConnections[hour] = 1;
    for (int slot = (LastHour + 1) % 24; slot != hour; slot = (slot + 1) % 24)
      HourlyConnections[slot] = 0;
    LastHour = static_cast<NativeInt>(hour);
  }

  char localAddress[20];
  std::snprintf(localAddress, sizeof localAddress, "%s", CtrlSocket->GetLocalAddress());
  unsigned a = 0, b = 0, c = 0, d = 0;
  LocalIP = 0;
  if (std::sscanf(localAddress, "%u.%u.%u.%u", &a, &b, &c, &d) == 4)
    LocalIP = (a & 0xFF) << 24 | (b & 0xFF) << 16 | (c & 0xFF) << 8 | (d & 0xFF);

  LogId(LK_SECURITY, IDS_LOG_CONNECTED, static_cast<unsigned>(SessionNo), DataIP, localAddress);
  if (RFTPSocket::Tracking)
    PostMessage(HWndMain, WM_TrackNotify, TRK_CONNECT, static_cast<LPARAM>(SessionNo));

  RSockTimeoutsStr timeouts = {0, 0, 0, LOGIN_COMMAND_TIMEOUT_SECONDS, 0};
  CtrlSocket->SetTimeouts(timeouts);
  // A client reading its replies is active, though it sends nothing while they queue.
  CtrlSocket->DeliveryKeepsReceiveAlive = 1;
  // Removal is only posted, not carried out here, so the rest of the constructor still works on a
  // living object.
  if (CtrlSocket->InitLineSend(REPLY_LINE_LIMIT) != SE_OK ||
      CtrlSocket->InitLineReceive(COMMAND_LINE_SIZE) != SE_OK)
    RequestRemoval();

  // During shutdown a newcomer is told so and goes straight to SS_CLOSING. It still counts in
  // NrSessions, so the main window is not asked to close before it is gone.
  if (ExitPending) {
    ReplyId(IDS_SERVER_GOING_DOWN);
    CloseSession();
  } else {
    SendGreeting();
  }

  if (LookupIPNames) {
    // The buffer serves both ways: it hands the address to Resolve and holds the name later.
    // IPNameKnown stays 0 until SocketEvent sees the lookup succeed.
    std::snprintf(IPName, sizeof IPName, "%s", CtrlSocket->GetPeerAddress());
    CtrlSocket->Resolve(IPName, sizeof IPName);
  }
  ReportCounts();
}

// The main window may be gone before its sessions, so its existence is tested once and decides
// whether messages go out and whether the upload and ratio work is done.
RFTPSComInterp::~RFTPSComInterp() {
  bool mainExists = IsWindow(HWndMain);
  if (Anonymous) NrAnonymous -= 1;

  char line[512];
  FormatString(line, sizeof line, IDS_LOG_CLOSING_CONNECTION, static_cast<unsigned>(SessionNo));
  // SS_CLOSING counts too, because CloseSession has by then replaced SS_LOGGED_IN. Without a user
  // name the line stays short.
  if ((LoginState == SS_LOGGED_IN || LoginState == SS_CLOSING) && UserName[0]) {
    int hours, minutes, seconds;
    GetConnectedTime(hours, minutes, seconds);
    char suffix[SESSION_TEXT_SIZE + SESSION_USER_SIZE];
    FormatString(suffix, sizeof suffix, IDS_LOG_CONNECTED_TIME, UserName, hours, minutes, seconds);
    size_t used = std::strlen(line);
    std::snprintf(line + used, sizeof line - used, "%s", suffix);
  }
  if (mainExists) LogText(LK_SECURITY, line);

  // The sockets go before the buffer they may still be filling or sending.
  delete DataSocket;
  DataSocket = nullptr;
  delete CtrlSocket;
  CtrlSocket = nullptr;
  delete PasvSocket;
  PasvSocket = nullptr;
  // Comes after the sockets are gone and before the buffer is freed, the same order as in
  // CloseSession.
  if (mainExists) FinishUnrepliedUpload();
  FreeXferBuffer();

  NrSessions -= 1;
  if (NrSessions == 0 && ExitPending && mainExists) PostMessage(HWndMain, WM_CLOSE, 0, 0);
  if (RFTPSocket::Tracking && mainExists)
    PostMessage(HWndMain, WM_TrackNotify, TRK_DISCONNECT, static_cast<LPARAM>(SessionNo));

  // A download that never finished gives its ratio charge back.
  if ((XferState == TS_SENDING || XferState == TS_WAIT_RETR) && mainExists)
    Ratios->RefundDownload();
  // Ratios has to live until the refund above is done.
  delete Ratios;
  Ratios = nullptr;
  delete Quota;
  Quota = nullptr;

  // If CloseSession ran earlier, XferState is TS_IDLE by now, so neither the refund nor these
  // counts are applied twice.
  if (XferState == TS_SENDING || XferState == TS_WAIT_RETR) NrDownloads -= 1;
  if (XferState == TS_RECEIVING || XferState == TS_WAIT_STOR) NrUploads -= 1;
  ReportCounts();
  Replies.Clear();
}

// Routes one notification by socket id: activity first, then the listening socket, the data socket
// and the control socket. Each pointer is tested before its Id is read, and an id that matches no
// present socket is dropped.
void RFTPSComInterp::SocketEvent(WPARAM wParam, LPARAM lParam) {
  uint32_t id;
  int kind, code;
  RWinSocket::DecodeNotify(wParam, lParam, id, kind, code);

  // Must come before the id checks: in the data branch a mere tick would reach ResetIdle and keep
  // the control connection from timing out.
  if (kind == SE_ACTIVITY) {
    if (!RFTPSocket::Tracking) return;
    bool own = (CtrlSocket && id == CtrlSocket->Id) || (DataSocket && id == DataSocket->Id);
    if (!own) return;
    if (code == SE_RECEIVE || code == SE_SEND)
      SendMessage(HWndMain, WM_TrackNotify, TRK_BYTES, static_cast<LPARAM>(SessionNo));
    else if (code == SE_TICK)
      SendMessage(HWndMain, WM_TrackNotify, TRK_TIMES, static_cast<LPARAM>(SessionNo));
    return;
  }

  // Passive mode ends in the same DataConnected as an outgoing connect, so the handler sees one
  // path for both.
  if (PasvSocket && id == PasvSocket->Id) {
    if (kind == SE_ACCEPT) DataConnected(code);
    return;
  }

  if (DataSocket && id == DataSocket->Id) {
    switch (kind) {
      case SE_CONNECT: DataConnected(code); break;
      case SE_CLOSE: DataClosed(code); break;
      case SE_SEND: DataSend(code); break;
      case SE_RECEIVE: DataReceive(code); break;
      default: break;
    }
    // A running transfer keeps the control connection from timing out.
    if (CtrlSocket) CtrlSocket->ResetIdle();
    return;
  }

  if (!CtrlSocket || id != CtrlSocket->Id) return;

  if (kind == SE_RESOLVE) {
    // A failed lookup leaves IPNameKnown at 0, so GetIPName can start another. Once a name is
    // known, a further answer is ignored and is not logged again.
    if (code != SE_OK || IPNameKnown) return;
    IPNameKnown = 1;
    char upper[SESSION_IPNAME_SIZE];
    std::snprintf(upper, sizeof upper, "%s", IPName);
    for (char* p = upper; *p; ++p)
      if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    if (LookupIPNames) LogId(LK_IPNAME, IDS_LOG_IP_NAME, static_cast<unsigned>(SessionNo), upper);
    if (RFTPSocket::Tracking)
      SendMessage(HWndMain, WM_TrackNotify, TRK_IPNAME, static_cast<LPARAM>(SessionNo));
    return;
  }

  if (kind != SE_SEND && kind != SE_RECEIVE) return;
  // The control connection runs itself: a finished send brings out the next queued reply, and an
  // arrived line is read as a command.
  if (code == SE_OK) {
    if (kind == SE_SEND)
      SendNextReply();
    else
      ReadCommand();
  } else if (code == SE_TIMEOUT) {
    // CloseSession leaves the control socket open, so this reply can still be sent.
    ReplyId(IDS_CONNECTION_TIMED_OUT);
    CloseSession();
    LogId(LK_SECURITY, IDS_LOG_CONNECTION_TIMED_OUT, static_cast<unsigned>(SessionNo));
  } else {
    RequestRemoval();
  }
}

// Ends a running transfer and marks the session as closing, but deletes neither the session nor
// its sockets. XferState is reset last because the steps before it test it; with it idle, a second
// call or the destructor undoes nothing again.
void RFTPSComInterp::CloseSession() {
  if (XferState == TS_SENDING || XferState == TS_WAIT_RETR) Ratios->RefundDownload();
  if (XferState == TS_SENDING || XferState == TS_WAIT_RETR) NrDownloads -= 1;
  if (XferState == TS_RECEIVING || XferState == TS_WAIT_STOR) NrUploads -= 1;
  ReportCounts();
  if (XferState != TS_IDLE) {
    // A raw send or receive may still hold the buffer: stop the data connection first.
    if (DataSocket) DataSocket->HardClose();
    FinishUnrepliedUpload();
    FreeXferBuffer();
  }
  LoginState = SS_CLOSING;
  XferState = TS_IDLE;
}

// SendMessage returns only after the window has handled the message, so the local record can be
// passed by address and refilled for the second message.
void RFTPSComInterp::ReportCounts() {
  if (!IsWindow(HWndMain)) return;
  RStatusStr status;
  status.Code = STB_USERS;
  status.Value1 = NrSessions;
  status.Value2 = NrAnonymous;
  SendMessage(HWndMain, WM_StatusUpdate, 0, reinterpret_cast<LPARAM>(&status));
  status.Code = STB_XFERS;
  status.Value1 = NrUploads + NrDownloads;
  status.Value2 = 0;
  SendMessage(HWndMain, WM_StatusUpdate, 0, reinterpret_cast<LPARAM>(&status));
}

// Returns 1 with the name once it is known. Otherwise it starts a lookup, leaves buffer untouched
// and returns 0, and the caller has to ask again later.
int RFTPSComInterp::GetIPName(char* buffer, int length) {
  if (IPNameKnown && IPName[0]) {
    if (length > 0) std::snprintf(buffer, static_cast<size_t>(length), "%s", IPName);
    return 1;
  }
  std::snprintf(IPName, sizeof IPName, "%s", CtrlSocket->GetPeerAddress());
  CtrlSocket->Resolve(IPName, sizeof IPName);
  return 0;
}

// The busier connection counts: with the control connection idle for 90 seconds and the data
// connection for 5, the answer is 5 seconds.
void RFTPSComInterp::GetIdleTime(int& hours, int& minutes, int& seconds) {
  int idle = CtrlSocket->IdleSeconds;
  if (DataSocket && DataSocket->IdleSeconds < idle) idle = DataSocket->IdleSeconds;
  SplitSeconds(idle, hours, minutes, seconds);
}

void RFTPSComInterp::GetConnectedTime(int& hours, int& minutes, int& seconds) {
  SplitSeconds(static_cast<long>(platform::ClockTime() - ConnectTime), hours, minutes, seconds);
}

void RFTPSComInterp::SetTracking(int on) { RFTPSocket::Tracking = on; }

void RFTPSComInterp::NotifyTrackingState() {
  if (RFTPSocket::Tracking)
    SendMessage(HWndMain, WM_TrackNotify, TRK_STATE, static_cast<LPARAM>(SessionNo));
}

void RFTPSComInterp::SetMaxUsers(int users, int anonymous) {
  MaxNrUsers = static_cast<NativeInt>(users);
  MaxNrAnonymous = static_cast<NativeInt>(anonymous);
}

void RFTPSComInterp::GetMaxUsers(int& users, int& anonymous) {
  users = MaxNrUsers;
  anonymous = MaxNrAnonymous;
}

void RFTPSComInterp::SetTimeouts(int userMinutes, int anonymousMinutes) {
  TimeoutUser = static_cast<NativeInt>(userMinutes);
  TimeoutAnonymous = static_cast<NativeInt>(anonymousMinutes);
}

// The old names are freed before the new ones are copied, so the arguments must not be the stored
// pointers themselves.
void RFTPSComInterp::SetDirChangeMesFiles(const char* name, const char* name2) {
  FreeSettings();
  DirChangeMesFile = CopyName(name);
  DirChangeMesFile2 = CopyName(name2);
}

// Clearing the pointers lets this run repeatedly, and before any name was set.
void RFTPSComInterp::FreeSettings() {
  delete[] DirChangeMesFile;
  DirChangeMesFile = nullptr;
  delete[] DirChangeMesFile2;
  DirChangeMesFile2 = nullptr;
}
