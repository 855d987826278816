// The one clock every reading of time goes through: ticks, GetTickCount, time(), the close
// limit, the throughput sample. Tests switch it to manual and advance it, so time-outs are
// tested without waiting.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// Monotonic milliseconds since the clock started.
uint64_t ClockMilliseconds();

// Wall-clock seconds, as time() gives them (moves with the manual clock too).
time_t ClockTime();

// Manual mode: the clock stands still until AdvanceClock moves it; the thread timer then fires
// for the time that passed (at most one tick pending per timer, as with the real clock).
void SetManualClock(bool manual);
bool IsManualClock();
void AdvanceClock(uint64_t milliseconds);

// Real mode with a faster tick: every real millisecond counts as `factor` milliseconds.
void SetClockSpeed(unsigned factor);

}  // namespace platform
