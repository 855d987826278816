// Host calls that write to a socket and take no MSG_NOSIGNAL (splice, sendfile) raise SIGPIPE
// where the peer has gone, which ends a process that has not set it aside; Winsock raises no
// signal. While one of these lives, the calling thread holds SIGPIPE back, and one that a call
// raised meanwhile is taken away unseen.
#pragma once

#include <signal.h>

#include "platform/non_copyable.h"

namespace winsock::internal {

class NoPipeSignal : private NonCopyable {
 public:
  NoPipeSignal();
  ~NoPipeSignal();

 private:
  sigset_t previous_;
  bool pendingBefore_ = false;  // raised before: not ours to take
};

}  // namespace winsock::internal
