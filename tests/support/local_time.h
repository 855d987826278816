// A moment given as the host's local calendar time, as the file layer shows file dates.
#pragma once

#include <ctime>

namespace testsupport {

// Seconds since 1970 of the local time (month and day from 1; daylight saving as the host
// has it on that day).
time_t LocalTime(int year, int month, int day, int hour, int minute, int second = 0);

}  // namespace testsupport
