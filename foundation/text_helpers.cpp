#include "foundation/text_helpers.h"

#include <cstring>

namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// Blanks, tabs and the Telnet command codes 240-255.
bool IsLineJunk(unsigned char c) { return IsBlank(c) || c >= 240; }

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// A lead byte 0xF0-0xF4 and three continuation bytes that together encode U+10000 to
// U+10FFFF (the second byte's range is narrower after 0xF0 and 0xF4).
bool BeginsFourByteCharacter(const unsigned char* at) {
  unsigned char lead = at[0];
  if (lead < 0xF0 || lead > 0xF4) return false;
  unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
  // Each test stops at the terminator, so nothing past it is read.
  return at[1] >= low && at[1] <= high && IsContinuation(at[2]) && IsContinuation(at[3]);
}

unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// Removes leading bytes for which isLeadingJunk holds (it sees the byte and the text after it),
// and trailing bytes for which isJunk holds of the byte alone.
template <class IsLeadingJunk, class IsJunk>
void TrimEnds(char* text, IsLeadingJunk isLeadingJunk, IsJunk isJunk) {
  size_t length = std::strlen(text);
  size_t start = 0;
  while (start < length && isLeadingJunk(reinterpret_cast<const unsigned char*>(text + start)))
    ++start;
  if (start > 0) {
    std::memmove(text, text + start, length - start + 1);
    length -= start;
  }
  while (length > 0 && isJunk(static_cast<unsigned char>(text[length - 1]))) text[--length] = 0;
}

}  // namespace

void TrimBlanks(char* text) {
  TrimEnds(text, [](const unsigned char* at) { return IsBlank(*at); }, IsBlank);
}

void TrimLine(char* text) {
  // A name may begin with a 4-byte UTF-8 character, whose lead byte lies among the Telnet
  // codes; no character ends in a byte of 240 or more, so the end is trimmed as it always was.
  TrimEnds(
      text, [](const unsigned char* at) { return IsLineJunk(*at) && !BeginsFourByteCharacter(at); },
      IsLineJunk);
}

const char* FindCharNoCase(const char* text, char c) {
  unsigned char wanted = Upper(static_cast<unsigned char>(c));
  if (wanted == 0) return nullptr;
  for (; *text; ++text)
    if (Upper(static_cast<unsigned char>(*text)) == wanted) return text;
  return nullptr;
}

char* FindCharNoCase(char* text, char c) {
  return const_cast<char*>(FindCharNoCase(static_cast<const char*>(text), c));
}

NativeInt MatchWildcard(const char* name, const char* pattern) {
  if (std::strcmp(pattern, "*.*") == 0 || std::strcmp(pattern, "*") == 0) return 1;
  for (;;) {
    char p = *pattern;
    char n = *name;
    if (p == 0 && n == 0) return 1;
    if (p == 0 || n == 0) return 0;
    if (p == '*') {
      char literal = pattern[1];
      if (literal == 0) return 1;
      // The first occurrence is taken and never revisited.
      const char* found = FindCharNoCase(name, literal);
      if (!found) return 0;
      name = found + 1;
      pattern += 2;
      continue;
    }
    if (p != '?' && Upper(static_cast<unsigned char>(p)) != Upper(static_cast<unsigned char>(n)))
      return 0;
    ++name;
    ++pattern;
  }
}

std::string EscapeControlBytes(const char* text) {
  static const char hex[] = "0123456789abcdef";
  std::string escaped;
  for (const char* c = text; *c; ++c) {
    unsigned char byte = static_cast<unsigned char>(*c);
    if (byte >= 0x20 && byte != 0x7F) {
      escaped += *c;
      continue;
    }
    escaped += "\\x";
    escaped += hex[byte >> 4];
    escaped += hex[byte & 15];
  }
  return escaped;
}
