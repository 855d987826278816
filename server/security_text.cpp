/*
 * Converts between text and numbers without the C library's locale-dependent routines, and adds
 * bounded copying and case-blind comparison. The number readers share one shape: skip blanks, take
 * an optional sign, demand at least one digit and stop at the first character that does not fit.
 * They return 1 or 0 and write the value only on success, so after a failure the caller's variable
 * keeps what it held. They differ at the range edge: ReadInteger clamps, while the others refuse.
 */
#include "server/security_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace security_text {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// scanf skips every white-space character before a number.
const char* SkipBlanks(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' ||
         *text == '\f')
    ++text;
  return text;
}

}  // namespace

void CopyText(char* target, size_t size, const char* text) {
  size_t length = std::strlen(text);
  if (length >= size) length = size - 1;
  std::memcpy(target, text, length);
  target[length] = 0;
}

int EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (Upper(*a) != Upper(*b)) return 0;
  // At least one text has ended here, so this holds only when both have: "ab" against "abc"
  // compares 0 with 'c'.
  return *a == *b;
}

int PrefixEqualNoCase(const char* text, const char* prefix, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (Upper(text[i]) != Upper(prefix[i])) return 0;
    // Both texts ended together before count characters; stopping here keeps the loop from reading
    // past their terminators.
    if (!text[i]) return 1;
  }
  return 1;
}

int ReadInteger(const char* text, int64_t* value, const char** end) {
  const char* p = SkipBlanks(text);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!IsDigit(*p)) return 0;
  int64_t result = 0;
  const int64_t limit = std::numeric_limits<int64_t>::max() / 10;
  for (; IsDigit(*p); ++p) {
    if (result > limit)
      result = std::numeric_limits<int64_t>::max();
    else
      result = result * 10 + (*p - '0');
    if (result < 0) result = std::numeric_limits<int64_t>::max();
  }
  *value = negative ? -result : result;
  if (end) *end = p;
  return 1;
}

int ReadUnsigned64(const char* text, uint64_t* value, const char** end) {
  const char* p = SkipBlanks(text);
  if (*p == '+') ++p;
  if (!IsDigit(*p)) return 0;
  uint64_t result = 0;
  for (; IsDigit(*p); ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap unnoticed. With
    // 1844674407370955161 collected, a 5 still fits and gives 2^64-1, while a 6 is refused.
    if (result > (std::numeric_limits<uint64_t>::max() - digit) / 10) return 0;
    result = result * 10 + digit;
  }
  *value = result;
  if (end) *end = p;
  return 1;
}

int ReadSigned64(const char* text, int64_t* value) {
  const char* p = SkipBlanks(text);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint64_t magnitude = 0;
  // The digit is demanded here because ReadUnsigned64 itself skips blanks and a plus, which would
  // let "- 5" or "-+5" through.
  if (!IsDigit(*p) || !ReadUnsigned64(p, &magnitude)) return 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return 0;
  *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return 1;
}

int ReadPlainDecimal(const char* text, double* value) {
  const char* p = SkipBlanks(text);
  std::string number;
  if (*p == '+' || *p == '-') {
    // from_chars accepts a leading minus but no plus, so a plus is dropped.
    if (*p == '-') number += '-';
    ++p;
  }
  bool digits = false, point = false;
  for (;; ++p) {
    if (IsDigit(*p)) {
      digits = true;
      number += *p;
    } else if (*p == '.' && !point) {
      point = true;
      number += '.';
    } else {
      break;
    }
  }
  if (!digits) return 0;
  double result = 0;
  const auto [ptr, error] =
      std::from_chars(number.data(), number.data() + number.size(), result,
                      std::chars_format::fixed);
  if (error != std::errc() || ptr != number.data() + number.size() || !std::isfinite(result))
    return 0;
  *value = result;
  return 1;
}

void PrintDecimal(double value, char* out, size_t size) {
  if (size == 0) return;
  char buffer[400];
  const auto [ptr, error] =
      std::to_chars(buffer, buffer + sizeof(buffer) - 1, value, std::chars_format::fixed, 6);
  // to_chars writes no terminator, so the length comes from ptr. The largest double takes 317
  // characters (sign, 309 digits, point, six decimals), which buffer holds.
  size_t length = error == std::errc() ? static_cast<size_t>(ptr - buffer) : 0;
  if (length >= size) length = size - 1;
  std::memcpy(out, buffer, length);
  out[length] = 0;
}

}  // namespace security_text
