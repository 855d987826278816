// Address texts, byte order, the host's name, and socket addresses between the two shapes.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/winsock_host.h"

namespace winsock {
namespace {

// One part of a dotted address as inet_addr reads it: 0x hexadecimal, leading 0 octal, else
// decimal. Returns false on anything else.
bool ReadPart(const char*& p, unsigned long long& value) {
  // Leaves p on the first character that is no digit of the base, for the caller to judge. "010"
  // is 8, "0x10" is 16, and a lone "0" stays decimal.
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p[0] == '0' && p[1] >= '0' && p[1] <= '9') {
    base = 8;
    ++p;
  }
  value = 0;
  int digits = 0;
  for (;; ++p, ++digits) {
    int d;
    if (*p >= '0' && *p <= '9') d = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
    else break;
    // Only octal can get here with d too large: "08" is refused, not read as 8 or cut short after
    // the zero.
    if (d >= base) return false;
    value = value * base + d;
    if (value > 0xffffffffULL) return false;
  }
  return digits > 0 || base == 8;
}

}  // namespace

unsigned long inet_addr(const char* text) {
  if (!text) return INADDR_NONE;
  unsigned long long parts[4];
  int count = 0;
  const char* p = text;
  for (;;) {
    // The count is tested first, so a fifth part is refused before it could be stored past the
    // array. Text ending in a dot fails here too, since ReadPart finds no digit.
    if (count == 4 || !ReadPart(p, parts[count])) return INADDR_NONE;
    ++count;
    if (*p == '\0') break;
    if (*p != '.') return INADDR_NONE;
    ++p;
  }
  // a.b.c.d, a.b.c (c 16 bits), a.b (b 24 bits), a (32 bits).
  uint32_t address = 0;
  for (int i = 0; i < count - 1; ++i) {
    if (parts[i] > 0xff) return INADDR_NONE;
    address |= static_cast<uint32_t>(parts[i]) << (24 - 8 * i);
  }
  unsigned long long last = parts[count - 1];
  // The last part fills all the bytes the earlier ones leave. For "10.1.258" count is 3, the limit
  // is 0xffffffff >> 16 = 0xffff, and 258 (0x0102) gives 10.1.1.2.
  unsigned long long limit = 0xffffffffULL >> (8 * (count - 1));
  if (last > limit) return INADDR_NONE;
  address |= static_cast<uint32_t>(last);
  return ::htonl(address);
}

char* inet_ntoa(struct in_addr address) {
  thread_local char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address.S_un.S_un_b.s_b1,
                address.S_un.S_un_b.s_b2, address.S_un.S_un_b.s_b3, address.S_un.S_un_b.s_b4);
  return text;
}

u_short htons(u_short value) { return ::htons(value); }
u_long htonl(u_long value) { return ::htonl(static_cast<uint32_t>(value)); }
u_short ntohs(u_short value) { return ::ntohs(value); }
u_long ntohl(u_long value) { return ::ntohl(static_cast<uint32_t>(value)); }

int gethostname(char* name, int length) {
  if (!name || length < 1) return internal::Fail(WSAEFAULT);
  char own[256] = {};
  if (::gethostname(own, sizeof own - 1) < 0) return internal::Fail(WSAENETDOWN);
  // The terminator counts towards length, so a four-letter name needs 5. The caller's buffer is
  // untouched on failure.
  if (static_cast<int>(std::strlen(own)) + 1 > length) return internal::Fail(WSAEFAULT);
  std::strcpy(name, own);
  return 0;
}

bool internal::ToHost(const struct sockaddr* address, int length, ::sockaddr_in& out) {
  if (!address || length < static_cast<int>(sizeof(struct sockaddr_in))) {
    internal::Fail(WSAEFAULT);
    return false;
  }
  struct sockaddr_in in;
  std::memcpy(&in, address, sizeof in);
  if (in.sin_family != AF_INET) {
    internal::Fail(WSAEAFNOSUPPORT);
    return false;
  }
  std::memset(&out, 0, sizeof out);
  out.sin_family = host::kAfInet;
  out.sin_port = in.sin_port;
  std::memcpy(&out.sin_addr, &in.sin_addr, 4);
  return true;
}

bool internal::FromHost(const ::sockaddr_in& in, struct sockaddr* address, int* length) {
  // accept passes its caller's address on, and null there means the peer's address is not wanted:
  // no error, and length is left alone.
  if (!address) return true;
  if (!length || *length < static_cast<int>(sizeof(struct sockaddr_in))) {
    internal::Fail(WSAEFAULT);
    return false;
  }
  struct sockaddr_in out;
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = in.sin_port;
  std::memcpy(&out.sin_addr, &in.sin_addr, 4);
  std::memcpy(address, &out, sizeof out);
  *length = sizeof out;
  return true;
}

}  // namespace winsock
