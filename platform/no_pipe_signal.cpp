/*
 * Blocks SIGPIPE in the constructor, notes whether one was already pending, and in the destructor
 * consumes a newly pending one before restoring the saved mask.
 */
#include "platform/no_pipe_signal.h"

#include <pthread.h>

#include <ctime>

namespace winsock::internal {
namespace {

sigset_t PipeOnly() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  return pipe;
}

bool PipePending() {
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

NoPipeSignal::NoPipeSignal() {
  sigset_t pipe = PipeOnly();
  pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
  pendingBefore_ = PipePending();
}

NoPipeSignal::~NoPipeSignal() {
  if (!pendingBefore_ && PipePending()) {
    sigset_t pipe = PipeOnly();
    // The zero timeout keeps this from waiting; unblocking first would deliver the signal.
    timespec now{};
    sigtimedwait(&pipe, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace winsock::internal
