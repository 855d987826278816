// One descriptor held in reserve for the listener. At the process's descriptor limit an accept
// fails and leaves the connection queued, so the listener would report it again at once, for
// ever; with the reserve given up for a moment the connection is taken and closed instead.
#pragma once

#include "platform/non_copyable.h"
#include "platform/winsock.h"

class RSpareDescriptor : private NonCopyable {
 public:
  RSpareDescriptor();
  ~RSpareDescriptor();

  // Accepts one queued connection of the listening socket and closes it at once, using the
  // reserve's room; 1 when a connection was dropped. The reserve is taken again afterwards.
  int DropQueuedConnection(winsock::SOCKET listener);

  // Raises the soft limit of open descriptors to the hard one.
  static void RaiseLimit();

 private:
  void Take();
  void Give();

  int Descriptor = -1;
};
