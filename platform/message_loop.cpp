#include "platform/message_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace platform {

bool RunMessageLoopUntil(const std::function<bool()>& done, int timeoutMs) {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    if (done()) return true;
    DispatchPendingMessages();
    if (done()) return true;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (left <= 0) return done();
    if (HasQueuedMessages()) continue;
    // Short waits: done() may also turn true through another thread that posts nothing.
    pollfd descriptor{MessageLoopDescriptor(), POLLIN, 0};
    int wait = static_cast<int>(std::min<long long>(left, 10));
    if (::poll(&descriptor, 1, wait) < 0 && errno != EINTR) return done();
  }
}

int DispatchPendingMessagesFor(unsigned microseconds) {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + std::chrono::microseconds(microseconds);
  int dispatched = 0;
  // After the first pass the deadline is looked at every few passes: a pass of one transfer
  // step is shorter than reading the clock is worth.
  constexpr int kPassesPerLook = 8;
  for (int pass = 0;; ++pass) {
    int done = DispatchPendingMessages();
    dispatched += done;
    // When a busy pass leaves the queue empty, one more pass looks at the descriptors itself:
    // the next socket event of a transfer is usually ready by then, and going back through the
    // host's poll for it costs more than the look.
    if (done == 0 && !HasQueuedMessages()) break;
    if (pass % kPassesPerLook == 0 && Steady::now() >= deadline) break;
  }
  return dispatched;
}

void RunMessageLoopFor(int milliseconds) {
  RunMessageLoopUntil([] { return false; }, milliseconds);
}

}  // namespace platform
