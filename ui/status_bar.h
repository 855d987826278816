// The status bar along the bottom of the main frame: throughput, sockets, users and transfers.
#pragma once

#include <string>

#include "messages/messages.h"
#include "platform/owl/decorated_frame.h"
#include "platform/owl/message_bar.h"

enum {
  STATUS_GADGET_SOCKETS = 1,
  STATUS_GADGET_USERS = 2,
  STATUS_GADGET_XFERS = 3,
  STATUS_GADGET_KBPS = 4,
};

class RStatusBar {
 public:
  explicit RStatusBar(TDecoratedFrame* frame);
  ~RStatusBar();

  void Update(const RStatusStr& status);
  void SetSockets(int inUse);
  void SetMaxSockets(int maximum);
  void SetUsers(int users, int anonymous);
  void SetLimits(int usersLimit, int anonymousLimit);
  void SetXfers(int transfers);
  void SetKBps(long bytesPerSecond);

  std::string GetText(int gadgetId) const;
  TMessageBar* GetBar() const { return Bar; }

  // "%d.%d KBps" of a byte rate, rounded on the tens digit as the bar shows it.
  static std::string KBpsText(long bytesPerSecond);

 private:
  void SetGadget(int id, const char* text);
  TMessageBar* Bar;
  int MaxSockets;
  int MaxUsers;
  int MaxAnonymous;
};
