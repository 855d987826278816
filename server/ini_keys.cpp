#include "server/ini_keys.h"

#include <cstdio>
#include <initializer_list>
#include <strings.h>

namespace ini {

namespace {

bool IsOneOf(const char* value, std::initializer_list<const char*> spellings) {
  if (value == nullptr) return false;
  for (const char* spelling : spellings)
    if (strcasecmp(value, spelling) == 0) return true;
  return false;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits of scanf's integer conversions: blanks, an optional sign, then digits, reduced to
// 32 bits. Returns the position after the digits, or null when there is no digit.
const char* ReadInteger(const char* text, uint32_t& value) {
  if (text == nullptr) return nullptr;
  while (IsBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  if (!IsDigit(*text)) return nullptr;
  uint32_t number = 0;
  for (; IsDigit(*text); ++text) number = number * 10u + uint32_t(*text - '0');
  value = negative ? 0u - number : number;
  return text;
}

// One part of a dotted address, read as scanf reads a number but never reduced to 32 bits: a
// part beyond 255 (or negative) would fold into another address's bits.
const char* ReadAddressPart(const char* text, uint32_t& value) {
  while (IsBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  if (!IsDigit(*text)) return nullptr;
  uint32_t number = 0;
  for (; IsDigit(*text); ++text) {
    number = number * 10u + uint32_t(*text - '0');
    if (number > 255) return nullptr;
  }
  if (negative && number != 0) return nullptr;
  value = number;
  return text;
}

}  // namespace

bool IsSecurityOn(const char* value) { return !IsOneOf(value, {"FALSE", "NO", "0", "OFF"}); }

bool IsStartTrue(const char* value) { return IsOneOf(value, {"TRUE", "YES", "1"}); }

bool IsTrue(const char* value) { return IsOneOf(value, {"TRUE", "YES", "1", "ON"}); }

std::string NumberedKey(const char* base, int n) { return std::string(base) + std::to_string(n); }

bool ParseIPHomeKey(const char* key, int& n) {
  if (key == nullptr || strncasecmp(key, IP, 2) != 0) return false;
  int32_t number;
  if (!ParseSigned(key + 2, number)) return false;
  n = number;
  return true;
}

std::string UserSection(const char* name) { return std::string(UserPrefix) + name; }

std::string UserHomeSection(const char* name, int homeNr) {
  return UserSection(name) + "@" + std::to_string(homeNr);
}

std::string GroupSection(const char* name) { return std::string(GroupPrefix) + name; }

bool ParseUnsigned(const char* text, uint32_t& value) {
  return ReadInteger(text, value) != nullptr;
}

bool ParseSigned(const char* text, int32_t& value) {
  uint32_t number;
  if (ReadInteger(text, number) == nullptr) return false;
  value = int32_t(number);
  return true;
}

bool ParseAddress(const char* text, uint32_t& address) {
  uint32_t part[4];
  const char* at = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (*at != '.') return false;
      ++at;
    }
    at = ReadAddressPart(at, part[i]);
    if (at == nullptr) return false;
  }
  address = part[0] << 24 | part[1] << 16 | part[2] << 8 | part[3];
  return true;
}

}  // namespace ini
