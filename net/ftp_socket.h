// RFTPSocket: the socket the server creates. An RWinSocket that keeps the status bar told of the
// number of socket objects and, once a calendar second, of the total throughput; while the
// user-tracking window is open it passes every event and tick to the owner as an activity
// notice (SE_ACTIVITY * 256 + what), sent rather than posted.
#pragma once

#include <ctime>

#include "net/win_socket.h"

class RFTPSocket : public RWinSocket {
 public:
  RFTPSocket(HINSTANCE instance, HWND owner, UINT notifyMsg, int type);
  ~RFTPSocket() override;

  int OnEvent(int what) override;

  // Calendar second of the last throughput report.
  static time_t LastReportSecond;
  // Set while the operator's user-tracking window is open; the session engine switches it
  // (RFTPSComInterp::SetTracking). Every socket sends activity notices while it is set.
  static int Tracking;
};
