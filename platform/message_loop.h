// Driving the thread's message queue: tests run the loop themselves; the program hosts it inside
// Qt's loop through one pollable descriptor.
#pragma once

#include <functional>

namespace platform {

// Readable whenever a posted message, a socket notice or a due tick is waiting: an epoll set
// holding the socket descriptors, an eventfd for posts and a timerfd for the thread timer.
int MessageLoopDescriptor();

// Moves every ready socket event and due tick into the queue, then dispatches what is queued
// now (messages posted meanwhile wait for the next call). Returns the number dispatched.
int DispatchPendingMessages();

// Runs the loop until done() is true or timeoutMs of real time have passed; waits on the
// descriptor between passes. Returns done()'s last value.
bool RunMessageLoopUntil(const std::function<bool()>& done, int timeoutMs);

// Runs the loop for about this many milliseconds of real time.
void RunMessageLoopFor(int milliseconds);

// Called on every pass of the loop before it waits (the socket layer's close retry).
void SetLoopPassHook(std::function<void()> hook);

}  // namespace platform
