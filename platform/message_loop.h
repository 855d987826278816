// Driving the thread's message queue: tests run the loop themselves; the program hosts it inside
// Qt's loop through one pollable descriptor.
//
// The Qt host: put a QSocketNotifier (Read) on MessageLoopDescriptor() and call
// DispatchPendingMessagesFor() from its activated signal. The descriptor stays readable while
// anything is queued, so one call per activation is enough, and it is not readable when there
// is nothing to do (a socket whose event is not re-enabled does not wake it). Modal dialogs
// keep serving clients because Qt's nested loops keep the notifier live; DispatchPendingMessages
// may be re-entered from a window procedure that runs such a loop.
#pragma once

#include <functional>

namespace platform {

// Readable whenever a posted message, a socket notice or a due tick is waiting: an epoll set
// holding the socket descriptors, an eventfd for posts and a timerfd for the thread timer.
int MessageLoopDescriptor();

// Moves every ready socket event and due tick into the queue, then dispatches what is queued
// now (messages posted meanwhile wait for the next call). Returns the number dispatched.
// Calls the loop pass hook at the end. While messages are waiting, the sockets are looked at
// only every 16th pass, so a busy transfer picks up its input in larger pieces.
int DispatchPendingMessages();

// For the host: passes (DispatchPendingMessages) one after another while messages are waiting
// or the last pass dispatched any, for at most about `microseconds` of real time and at least
// one pass, so that a busy transfer, whose every step posts the next, does not go back through
// the host's own poll for each step. Returns the number dispatched.
int DispatchPendingMessagesFor(unsigned microseconds);

// True when a message is queued (ready socket events and due ticks not yet collected don't
// count).
bool HasQueuedMessages();

// Runs the loop until done() is true or timeoutMs of real time have passed; waits on the
// descriptor between passes. Returns done()'s last value.
bool RunMessageLoopUntil(const std::function<bool()>& done, int timeoutMs);

// Runs the loop for about this many milliseconds of real time.
void RunMessageLoopFor(int milliseconds);

// Called at the end of every pass of the loop (every DispatchPendingMessages), on the loop's
// thread: the socket layer's close retry. A pass only happens when there is work, so a hook
// that wants to be called again later asks for it with RequestLoopWakeUp; it must never post
// itself a message on every pass, which would keep the loop busy. An empty function removes it.
void SetLoopPassHook(std::function<void()> hook);

// Makes the descriptor readable (and so a pass run) once `milliseconds` of the one clock have
// passed; with the manual clock, when AdvanceClock reaches that time. Any thread may ask.
void RequestLoopWakeUp(unsigned milliseconds);

}  // namespace platform
