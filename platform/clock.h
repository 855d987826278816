// The one clock every reading of time goes through: ticks, GetTickCount, time(), the close
// limit, the throughput sample. Tests switch it to manual and advance it, so time-outs are
// tested without waiting.
//
// How a test drives time: SetManualClock(true) in the fixture's set-up (and false in its
// tear-down), then AdvanceClockDispatching(seconds * 1000): every second the thread timer ticks
// once and the loop runs until it is quiet, exactly as a second of the real program would run.
// AdvanceClock alone only moves the clock: however far it moves, at most one tick per timer
// becomes pending (as with a real clock when the loop is busy), so "300 seconds of 1000 ms ticks"
// means AdvanceClockDispatching(300000), not AdvanceClock(300000).
//
// The real program can run faster for end-to-end tests: the environment variable
// TARVIX_CLOCK_SPEED (a whole number, read once at the first reading of the clock) makes every
// real millisecond count as that many.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// Monotonic milliseconds since the clock started.
uint64_t ClockMilliseconds();

// Wall-clock seconds, as time() gives them: the host's calendar time when the clock started,
// moved on by the one clock (so it moves with the manual clock and the speed factor, and never
// runs backwards).
time_t ClockTime();

// Manual mode: the clock stands still until AdvanceClock moves it; the thread timer then fires
// for the time that passed (at most one tick pending per timer, as with the real clock).
// Switching keeps the clock's current reading, so time never runs backwards.
void SetManualClock(bool manual);
bool IsManualClock();
void AdvanceClock(uint64_t milliseconds);

// Manual mode only: advances `milliseconds` in steps of at most `stepMilliseconds`; after each
// step the loop runs (DispatchPendingMessages) until a pass dispatches nothing, or at most
// `maxPassesPerStep` passes (a transfer that keeps posting its own steps would never be quiet).
// Returns the number of messages dispatched.
int AdvanceClockDispatching(uint64_t milliseconds, uint64_t stepMilliseconds = 1000,
                            int maxPassesPerStep = 1000);

// Real mode with a faster tick: every real millisecond counts as `factor` milliseconds
// (0 counts as 1). The reading so far is kept; only its pace changes.
void SetClockSpeed(unsigned factor);
unsigned ClockSpeed();

}  // namespace platform
