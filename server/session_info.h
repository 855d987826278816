// The session-information questions the user-tracking window asks the server manager with
// WM_SessionInfo (wParam a SIQ_ code, lParam the record). The caller builds the record, usually
// on its stack; the manager fills it before SendMessage returns.
//
// Ids, flags, clock fields, counts and states are the build's int (16 bits in TARVIX20, where
// session numbers wrap after 65535); byte figures are 64 bits in both builds, so transfers over
// 4 GiB show right.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windows.h"

class RFTPSComInterp;

// A session's id is its session number.
typedef NativeUInt RSessionId;

enum {
  SIQ_COUNT = 0,     // lParam NativeInt*: the number of sessions
  SIQ_IDS = 1,       // RSessionListStr*
  SIQ_SESSION = 2,   // RSessionInfoStr*
  SIQ_TRACKING = 6,  // lParam 1 or 0 (a value): tracking notifications on or off
  SIQ_TIMES = 12,    // RSessionTimesStr*
  SIQ_IPNAME = 13,   // RSessionNameStr*
  SIQ_BYTES = 14,    // RSessionBytesStr*
};

// SIQ_IDS: the ids of the first min(Count, sessions) sessions in list order.
struct RSessionListStr {
  NativeInt Count;  // in: capacity of Ids; out: ids written
  RSessionId* Ids;
};

// SIQ_SESSION. When Found is 0 nothing else is written.
struct RSessionInfoStr {
  RSessionId Id;  // in
  NativeInt Found;
  NativeInt Hour, Minute, Second;  // local time of day of the connection
  char User[40];                   // terminated at index 39
  char PeerIP[20];
  NativeInt State;   // TS_ transfer state
  int64_t Position;  // bytes of the running transfer in TS_SENDING, TS_RECEIVING, TS_LISTING
  char File[512];    // XferFile, terminated at index 511; empty in TS_IDLE
  RFTPSComInterp* Session;  // for WM_RemoveSession (with Id as wParam)
  NativeInt LoggedIn;       // 1 once the user has logged in (the name then names an account)
  uint32_t LocalIP;         // server side of the control connection, host order (IP homes)
};

// SIQ_TIMES.
struct RSessionTimesStr {
  RSessionId Id;
  NativeInt Found;
  NativeInt OnHours, OnMinutes, OnSeconds;        // since the connection was made
  NativeInt IdleHours, IdleMinutes, IdleSeconds;  // the smaller of control and data idle time
  int32_t BytesPerSec;  // data socket's figure in a running transfer, else -1
};

// SIQ_IPNAME.
struct RSessionNameStr {
  RSessionId Id;
  NativeInt Found;
  NativeInt Known;  // 1: Name holds the resolved host name; 0: left as it was, look-up started
  char Name[512];   // terminated at index 511
};

// SIQ_BYTES.
struct RSessionBytesStr {
  RSessionId Id;
  NativeInt Found;
  uint64_t Sent;      // BytesDown, plus the running download
  uint64_t Received;  // BytesUp, plus the running upload
};

#ifdef TARVIX20
static_assert(sizeof(RSessionId) == 2 && sizeof(NativeInt) == 2);
static_assert(offsetof(RSessionInfoStr, User) == 10 && offsetof(RSessionInfoStr, PeerIP) == 50);
static_assert(offsetof(RSessionTimesStr, BytesPerSec) == 16);
static_assert(offsetof(RSessionNameStr, Name) == 6);
#else
static_assert(sizeof(RSessionId) == 4 && sizeof(NativeInt) == 4);
static_assert(offsetof(RSessionInfoStr, User) == 20 && offsetof(RSessionInfoStr, PeerIP) == 60);
static_assert(offsetof(RSessionTimesStr, BytesPerSec) == 32);
static_assert(offsetof(RSessionNameStr, Name) == 12);
#endif
