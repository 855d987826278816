// The numbered messages to the main frame and the records and codes that travel with them.
// Every part that talks to the frame builds on these definitions.
#pragma once

#include <cstdint>

#include "platform/windows.h"

// Messages to the main frame. A message that carries a pointer is always sent; the data lives on
// the sender's stack or in its object for the duration of the call.
#define WM_SocketNotify (WM_USER + 0)    // posted; wParam kind*256+code, lParam socket id
#define WM_RemoveSession (WM_USER + 1)   // posted; wParam session number, lParam the session
#define WM_ServerOffline (WM_USER + 2)   // posted; wParam the SE_ code of the failed listen,
                                         // lParam the manager's window (RFTPSManager::GetWindow)
#define WM_LogMessage (WM_USER + 3)      // sent; wParam LK_ kind, lParam text or mask
#define WM_SecurityQuery (WM_USER + 4)   // sent; lParam RSecurityQueryStr*
#define WM_IniFileError (WM_USER + 5)    // posted
#define WM_SessionInfo (WM_USER + 8)     // sent; wParam SIQ_ code, lParam record or 1/0
#define WM_UserInfoClosed (WM_USER + 10) // posted
#define WM_TrackNotify (WM_USER + 11)    // TRK_CONNECT/TRK_DISCONNECT posted, others sent
#define WM_InfoWinClosed (WM_USER + 12)  // sent to the user-tracking window
#define WM_SocketTrace (WM_USER + 13)    // sent; lParam one trace line
#define WM_StatusUpdate (WM_USER + 14)   // sent; lParam RStatusStr*

// Access questions (RSecurityQueryStr::Type).
enum {
  SQ_WRITE_FILE = 7,
  SQ_READ_FILE = 8,
  SQ_DELETE_FILE = 9,
  SQ_IP_ACCESS = 10,
  SQ_CHANGE_DIR = 11,
  SQ_REMOVE_DIR = 12,
  SQ_MAKE_DIR = 13,
  SQ_PASSWORD = 14,
  SQ_LOGIN_MES_FILE = 15,
  SQ_HOME_DIR = 16,
  SQ_EXECUTE = 20,
  SQ_LIST = 21,
  SQ_HIDE_HIDDEN = 23,
  SQ_REL_PATHS = 24,
  SQ_RATIOS = 25,
  SQ_RATIO_DOWN = 26,
  SQ_RATIO_UP = 27,
  SQ_RATIOS_CREDIT = 28,
  SQ_FREE_FILE = 29,
  SQ_QUOTA_ENABLE = 30,
  SQ_QUOTA_CURRENT = 31,
  SQ_QUOTA_MAX = 32,
  SQ_ALWAYS_ALLOW_LOGIN = 33,
};

// The answers of SQ_RATIOS: the kind of credit, as TARVIX.INI's Ratios key spells it.
inline constexpr char RatiosFilesPerSession[] = "FilesPerSession";
inline constexpr char RatiosBytesPerSession[] = "BytesPerSession";
inline constexpr char RatiosFilesOverall[] = "FilesOverall";
inline constexpr char RatiosBytesOverall[] = "BytesOverall";

// The access question. Result: 1 yes / found, 0 no.
struct RSecurityQueryStr {
#ifdef TARVIX20
  uint16_t Type;
  int16_t Result;
#else
  uint32_t Type;
  int32_t Result;
#endif
  char User[50];
  uint32_t LocalIP;  // server side of the control connection, host order
  char Data[512];
};

// Status bar figures (RStatusStr::Code).
enum {
  STB_SOCKETS = 0,
  STB_MAXSOCKETS = 1,
  STB_USERS = 2,
  STB_LIMITS = 3,
  STB_XFERS = 4,
  STB_KBPS = 5,
};

struct RStatusStr {
#ifdef TARVIX20
  int16_t Code;
#else
  int32_t Code;
#endif
  int32_t Value1;
  int32_t Value2;
};

// Log kinds, the wParam of WM_LogMessage.
enum {
  LK_SYSTEM = 2,
  LK_SECURITY = 3,
  LK_COMMAND = 4,
  LK_REPLY = 5,
  LK_IPNAME = 6,
  LK_PUT = 7,
  LK_GET = 8,
  LK_SETFILE = 17,
  LK_SCREEN = 18,
  LK_SETMASK = 19,
  LK_TRACE = 22,
};

// Tracking notices, the wParam of WM_TrackNotify.
enum {
  TRK_CONNECT = 3,
  TRK_DISCONNECT = 4,
  TRK_STATE = 5,
  TRK_LOGLINE = 11,
  TRK_TIMES = 12,
  TRK_IPNAME = 13,
  TRK_BYTES = 14,
};
