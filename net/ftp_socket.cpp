// RFTPSocket: status-bar reports of the socket count and the throughput, and the activity
// notices for the user-tracking window.
#include "net/ftp_socket.h"

#include "messages/messages.h"
#include "platform/clock.h"

int RFTPSocket::Tracking = 0;
time_t RFTPSocket::LastReportSecond = 0;

namespace {

void ReportStatus(HWND owner, int code, int32_t value) {
  RStatusStr status = {};
  status.Code = static_cast<decltype(status.Code)>(code);
  status.Value1 = value;
  SendMessage(owner, WM_StatusUpdate, 0, reinterpret_cast<LPARAM>(&status));
}

}  // namespace

RFTPSocket::RFTPSocket(HINSTANCE instance, HWND owner, UINT notifyMsg, int type)
    : RWinSocket(instance, owner, notifyMsg, type) {
  if (IsWindow(Owner)) ReportStatus(Owner, STB_SOCKETS, ObjectCount);
}

RFTPSocket::~RFTPSocket() {
  // The base destructor has not run yet, so the count still includes this object and one is taken
  // off.
  if (IsWindow(Owner)) ReportStatus(Owner, STB_SOCKETS, ObjectCount - 1);
}

int RFTPSocket::OnEvent(int what) {
  RWinSocket::OnEvent(what);
  time_t now = platform::ClockTime();
  // The second is shared by all sockets: the first event of any of them in a new second reports
  // for the whole server.
  if (now != LastReportSecond) {
    LastReportSecond = now;
    int64_t sum = 0;
    // Summed in 64 bits because five large slots could overflow an int. Slots of 10, 20, 30, 40
    // and 50 report 150 / 5 = 30.
    for (int slot : RateRing) sum += slot;
    ReportStatus(Owner, STB_KBPS, static_cast<int32_t>(sum / RATE_RING_SIZE));
  }
  if (Tracking)
    SendMessage(Owner, NotifyMsg, EncodeNotify(SE_ACTIVITY, what), static_cast<LPARAM>(Id));
  return 0;
}
