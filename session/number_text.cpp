/*
 * Converts numbers to and from text with std::to_chars and std::from_chars, which ignore the
 * process locale. The formatters write into a local buffer and Put copies the result into the
 * caller's; the parsers skip blanks and one plus sign, then read the longest leading number.
 */
#include "session/number_text.h"

#include <charconv>
#include <cstring>

namespace {

// Copies at most size - 1 characters and always terminates, so a text too long is cut; size 0
// writes nothing.
void Put(char* text, size_t size, const char* begin, const char* end) {
  if (size == 0) return;
  size_t length = static_cast<size_t>(end - begin);
  if (length >= size) length = size - 1;
  std::memcpy(text, begin, length);
  text[length] = '\0';
}

const char* SkipBlanks(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == '\v' ||
         *text == '\f')
    ++text;
  return text;
}

}  // namespace

void FormatSigned(char* text, size_t size, int64_t value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  Put(text, size, buffer, result.ptr);
}

void FormatUnsigned(char* text, size_t size, uint64_t value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  Put(text, size, buffer, result.ptr);
}

void FormatCredit(char* text, size_t size, double value) {
  // The largest double needs 309 digits before the point, plus sign, point and six decimals, so
  // 400 is enough.
  char buffer[400];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (result.ec != std::errc()) {
    Put(text, size, "0.000000", "0.000000" + 8);
    return;
  }
  Put(text, size, buffer, result.ptr);
}

int ParseSigned(const char* text, int64_t& value) {
  const char* start = SkipBlanks(text);
  // std::from_chars accepts a minus sign but no plus.
  if (*start == '+') ++start;
  auto result = std::from_chars(start, start + std::strlen(start), value);
  return result.ec == std::errc() ? 1 : 0;
}

int ParseUnsigned(const char* text, uint64_t& value) {
  const char* start = SkipBlanks(text);
  if (*start == '+') ++start;
  if (*start == '-') {
    int64_t negative = 0;
    if (!ParseSigned(start, negative)) return 0;
    // A negative number wraps modulo 2^64: "-1" becomes 18446744073709551615.
    value = static_cast<uint64_t>(negative);
    return 1;
  }
  auto result = std::from_chars(start, start + std::strlen(start), value);
  return result.ec == std::errc() ? 1 : 0;
}

int ParseDouble(const char* text, double& value) {
  const char* start = SkipBlanks(text);
  if (*start == '+') ++start;
  auto result = std::from_chars(start, start + std::strlen(start), value);
  return result.ec == std::errc() ? 1 : 0;
}
