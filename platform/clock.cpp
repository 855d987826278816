#include "platform/clock.h"

#include <time.h>

#include <atomic>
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

// Read on every message of a busy loop, from worker threads too; changed only when a test
// switches the mode or the pace. Readers take no lock: they read the fields between two equal,
// even values of `sequence`, which a writer makes odd while it changes them (under `mutex`).
struct ClockState {
  std::mutex mutex;
  std::atomic<bool> started{false};
  std::atomic<uint32_t> sequence{0};
  std::atomic<bool> manual{false};
  std::atomic<unsigned> speed{1};
  // The reading is base + (real now - baseReal) * speed in real mode, base in manual mode.
  std::atomic<uint64_t> base{0};
  std::atomic<int64_t> baseReal{0};       // microseconds
  std::atomic<int64_t> wallAtStartMs{0};  // calendar milliseconds when the clock started
};

struct Fields {
  bool manual;
  unsigned speed;
  uint64_t base;
  int64_t baseReal;
  int64_t wallAtStartMs;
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

// Runs `change` on the fields as one step for every reader; the caller holds the mutex.
template <typename Change>
void WriteLocked(ClockState& s, Change change) {
  s.sequence.fetch_add(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  change();
  s.sequence.fetch_add(1, std::memory_order_release);
}

void StartLocked(ClockState& s) {
  if (s.started.load(std::memory_order_relaxed)) return;
  WriteLocked(s, [&] {
    unsigned speed = SpeedFromEnvironment();
    s.speed.store(speed, std::memory_order_relaxed);
    s.baseReal.store(RealMicroseconds(speed), std::memory_order_relaxed);
    s.wallAtStartMs.store(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count(),
                          std::memory_order_relaxed);
  });
  s.started.store(true, std::memory_order_release);
}

Fields Read(ClockState& s) {
  if (!s.started.load(std::memory_order_acquire)) {
    std::lock_guard lock(s.mutex);
    StartLocked(s);
  }
  for (;;) {
    uint32_t before = s.sequence.load(std::memory_order_acquire);
    Fields f{s.manual.load(std::memory_order_relaxed), s.speed.load(std::memory_order_relaxed),
             s.base.load(std::memory_order_relaxed), s.baseReal.load(std::memory_order_relaxed),
             s.wallAtStartMs.load(std::memory_order_relaxed)};
    std::atomic_thread_fence(std::memory_order_acquire);
    if (!(before & 1) && s.sequence.load(std::memory_order_relaxed) == before) return f;
  }
}

uint64_t ReadingOf(const Fields& f) {
  if (f.manual) return f.base;
  // Microseconds first, so a fast clock still moves in steps of one millisecond.
  int64_t real = RealMicroseconds(f.speed) - f.baseReal;
  return f.base + static_cast<uint64_t>(real > 0 ? real : 0) * f.speed / 1000;
}

// Moves the base to now so the pace or the mode can change without a jump; the real time is
// taken from here on from the host clock that `speed` reads. The clock has started.
void RebaseLocked(ClockState& s, bool manual, unsigned speed) {
  uint64_t reading = ReadingOf(Read(s));
  WriteLocked(s, [&] {
    s.base.store(reading, std::memory_order_relaxed);
    s.baseReal.store(RealMicroseconds(speed), std::memory_order_relaxed);
    s.speed.store(speed, std::memory_order_relaxed);
    s.manual.store(manual, std::memory_order_relaxed);
  });
}

}  // namespace

uint64_t ClockMilliseconds() { return ReadingOf(Read(State())); }

time_t ClockTime() {
  // Calendar time follows the one clock, so it never runs backwards when a test switches modes.
  // The first reading of the process is what sets the calendar start.
  Fields f = Read(State());
  const int64_t sinceStart = static_cast<int64_t>(ReadingOf(f));
  return static_cast<time_t>((f.wallAtStartMs + sinceStart) / 1000);
}

void SetManualClock(bool manual) {
  ClockState& s = State();
  {
    std::lock_guard lock(s.mutex);
    StartLocked(s);
    RebaseLocked(s, manual, Read(s).speed);
  }
  loop::ClockChanged();
}

bool IsManualClock() { return Read(State()).manual; }

void AdvanceClock(uint64_t milliseconds) {
  ClockState& s = State();
  {
    std::lock_guard lock(s.mutex);
    StartLocked(s);
    if (!s.manual.load(std::memory_order_relaxed)) return;
    WriteLocked(s, [&] { s.base.fetch_add(milliseconds, std::memory_order_relaxed); });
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
    StartLocked(s);
    RebaseLocked(s, Read(s).manual, factor == 0 ? 1 : factor);
  }
  loop::ClockChanged();
}

unsigned ClockSpeed() { return Read(State()).speed; }

}  // namespace platform
