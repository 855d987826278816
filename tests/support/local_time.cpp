/*
 * Converts calendar fields to a time_t through mktime, which also normalizes out-of-range values.
 */
#include "support/local_time.h"

namespace testsupport {

time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // Negative lets mktime determine daylight saving; the initializer's 0 would mean standard time.
  local.tm_isdst = -1;
  return mktime(&local);
}

}  // namespace testsupport
