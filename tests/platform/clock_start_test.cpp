// The first reading of the clock in a process: a program's first question is often the calendar
// time (the manager's ten seconds of listen retries start from it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/clock.h"

TEST(ClockStart, FirstReadingIsTheCalendarTime) {
  // ctest runs each test in a process of its own, so this is the process's first reading.
  const time_t first = platform::ClockTime();
  const time_t calendar = std::time(nullptr);
  EXPECT_LE(std::llabs(static_cast<long long>(first - calendar)), 2);
}
