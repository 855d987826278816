#include "platform/clock.h"

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/loop_internal.h"
#include "platform/message_loop.h"

namespace platform {
namespace {

// Real time in microseconds of the host's monotonic clock. At the normal pace the coarse form
// serves: it moves every few milliseconds, which is finer than the tick the Windows clock calls
// ever gave, and reading it costs a fraction of the precise one. A faster clock multiplies every
// step, so it reads the precise form.
int64_t RealMicroseconds(unsigned speed) {
  timespec now;
  clock_gettime(speed == 1 ? CLOCK_MONOTONIC_COARSE : CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

struct ClockState {
  std::mutex mutex;
  bool started = false;
  bool manual = false;
  unsigned speed = 1;
  // The reading is base + (real now - baseReal) * speed in real mode, base in manual mode.
  uint64_t base = 0;
  int64_t baseReal = 0;  // microseconds
  int64_t wallAtStartMs = 0;  // calendar milliseconds when the clock started
};

ClockState& State() {
  static ClockState* state = new ClockState;  // never destroyed: worker threads may outlive main
  return *state;
}

unsigned SpeedFromEnvironment() {
  const char* text = std::getenv("TARVIX_CLOCK_SPEED");
  if (!text || !*text) return 1;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0' || value == 0 || value > 100000) return 1;
  return static_cast<unsigned>(value);
}

void StartLocked(ClockState& s) {
  if (s.started) return;
  s.started = true;
  s.speed = SpeedFromEnvironment();
  s.baseReal = RealMicroseconds(s.speed);
  s.wallAtStartMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
}

uint64_t ReadLocked(ClockState& s) {
  StartLocked(s);
  if (s.manual) return s.base;
  // Microseconds first, so a fast clock still moves in steps of one millisecond.
  int64_t real = RealMicroseconds(s.speed) - s.baseReal;
  return s.base + static_cast<uint64_t>(real > 0 ? real : 0) * s.speed / 1000;
}

// Moves the base to now so the pace or the mode can change without a jump.
void RebaseLocked(ClockState& s) {
  s.base = ReadLocked(s);
  s.baseReal = RealMicroseconds(s.speed);
}

}  // namespace

uint64_t ClockMilliseconds() {
  ClockState& s = State();
  std::lock_guard lock(s.mutex);
  return ReadLocked(s);
}

time_t ClockTime() {
  ClockState& s = State();
  std::lock_guard lock(s.mutex);
  // Calendar time follows the one clock, so it never runs backwards when a test switches modes.
  // Read first: the first reading of the process is what sets the calendar start.
  const int64_t sinceStart = static_cast<int64_t>(ReadLocked(s));
  return static_cast<time_t>((s.wallAtStartMs + sinceStart) / 1000);
}

void SetManualClock(bool manual) {
  ClockState& s = State();
  {
    std::lock_guard lock(s.mutex);
    RebaseLocked(s);
    s.manual = manual;
  }
  loop::ClockChanged();
}

bool IsManualClock() {
  ClockState& s = State();
  std::lock_guard lock(s.mutex);
  return s.manual;
}

void AdvanceClock(uint64_t milliseconds) {
  ClockState& s = State();
  {
    std::lock_guard lock(s.mutex);
    StartLocked(s);
    if (!s.manual) return;
    s.base += milliseconds;
  }
  loop::ClockChanged();
}

int AdvanceClockDispatching(uint64_t milliseconds, uint64_t stepMilliseconds,
                            int maxPassesPerStep) {
  if (stepMilliseconds == 0) stepMilliseconds = 1000;
  int dispatched = 0;
  auto settle = [&] {
    for (int pass = 0; pass < maxPassesPerStep; ++pass) {
      int n = DispatchPendingMessages();
      dispatched += n;
      if (n == 0) break;
    }
  };
  settle();
  while (milliseconds > 0) {
    uint64_t step = milliseconds < stepMilliseconds ? milliseconds : stepMilliseconds;
    AdvanceClock(step);
    milliseconds -= step;
    settle();
  }
  return dispatched;
}

void SetClockSpeed(unsigned factor) {
  ClockState& s = State();
  {
    std::lock_guard lock(s.mutex);
    RebaseLocked(s);
    s.speed = factor == 0 ? 1 : factor;
  }
  loop::ClockChanged();
}

unsigned ClockSpeed() {
  ClockState& s = State();
  std::lock_guard lock(s.mutex);
  StartLocked(s);
  return s.speed;
}

}  // namespace platform
