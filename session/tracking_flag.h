// The engine-wide user-tracking switch, set while the operator's user-tracking window is open.
// The session engine's class derives from this so the flag reads as RFTPSComInterp::Tracking;
// the socket layer, which cannot see that class, reads it through this base. Defined in
// net/ftp_socket.cpp.
#pragma once

struct RFTPSComInterpTracking {
  static int Tracking;
};
