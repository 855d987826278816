// What the message core offers the rest of platform/ (Winsock, the clock); not for the system.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/windows.h"

namespace platform::loop {

// Socket descriptors in the loop's epoll set. `key` comes back to the ready handler with the
// epoll events; events 0 removes the descriptor. Returns false when epoll refuses.
bool WatchDescriptor(int descriptor, uint64_t key, uint32_t events, bool alreadyWatched);
void SetDescriptorReadyHandler(void (*handler)(uint64_t key, uint32_t events));
// Called at the end of every pass, before the loop pass hook; `queueEmpty` when nothing waits for
// the next pass. A handler added twice is called once.
void AddPassEndHandler(void (*handler)(bool queueEmpty));

// Posts a message that runs `onTake` on the loop's thread when the message leaves the queue
// (PeekMessage with PM_REMOVE or a dispatch pass); if it returns false the message is dropped.
// Any thread may call it.
BOOL PostMessageWithAction(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                           std::function<bool()> onTake);

// The clock moved by hand or changed pace: timers are checked and the timerfd re-armed.
void ClockChanged();

}  // namespace platform::loop
