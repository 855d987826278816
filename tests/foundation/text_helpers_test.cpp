#include <gtest/gtest.h>

#include <string>

#include "foundation/text_helpers.h"

namespace {

struct TrimCase {
  std::string input;
  std::string expected;
};

std::string Trimmed(void (*trim)(char*), const std::string& input) {
  std::string buffer = input;
  trim(buffer.data());
  return std::string(buffer.c_str());
}

TEST(TrimBlanks, RemovesOnlyBlanksAndTabsAtBothEnds) {
  const TrimCase cases[] = {
      {" \t a b \t", "a b"},
      {"   ", ""},
      {"", ""},
      {"a\r\n", "a\r\n"},
      {"\ta\tb\t", "a\tb"},
      {"\xF0x\xFF", "\xF0x\xFF"},
  };
  for (const TrimCase& c : cases) EXPECT_EQ(Trimmed(TrimBlanks, c.input), c.expected) << c.input;
}

TEST(TrimLine, AlsoRemovesTelnetCodesAsUnsignedBytes) {
  // The bytes 240 and above are negative as char: a signed comparison would keep them.
  const TrimCase cases[] = {
      {"\xFF\xF4QUIT ", "QUIT"},
      {"\xEFNOOP", "\xEFNOOP"},
      {" \xFF \xFF\t", ""},
      {"\xF0RETR a\xFF b\xF0", "RETR a\xFF b"},
      {"LIST\xEF", "LIST\xEF"},
  };
  for (const TrimCase& c : cases) EXPECT_EQ(Trimmed(TrimLine, c.input), c.expected) << c.input;
}

TEST(TrimLine, KeepsAFourByteUtf8CharacterThatBeginsTheText) {
  const TrimCase cases[] = {
      // U+1F600 and U+20000 begin a name; the trimming stops at them, Telnet codes before them go.
      {" \xF0\x9F\x98\x80.txt", "\xF0\x9F\x98\x80.txt"},
      {"\xFF\xF4\t\xF0\xA0\x80\x80" "dir ", "\xF0\xA0\x80\x80" "dir"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF1\x80\x80\x80\xF0", "\xF1\x80\x80\x80"},
      // The last characters there are: U+10FFFF is kept, U+110000 is not one.
      {"\xF4\x8F\xBF\xBFz", "\xF4\x8F\xBF\xBFz"},
      {"\xF4\x90\x80\x80z", "\x90\x80\x80z"},
      // An overlong form (0xF0 0x8F) and a lead byte that UTF-8 never uses.
      {"\xF0\x8F\xBF\xBFz", "\x8F\xBF\xBFz"},
      {"\xF5\x80\x80\x80z", "\x80\x80\x80z"},
      // A lead byte without its whole character: cut short by the end, a blank or a Telnet code.
      {"\xF0\x9F\x98", "\x9F\x98"},
      {"\xF0\x9F\x98 x", "\x9F\x98 x"},
      {"\xF0\x9F x", "\x9F x"},
      {"\xF0", ""},
      {"\xF4\xFF\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      // Inside and at the end nothing changes.
      {"a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80"},
      {"a.txt\xFF\xF4", "a.txt"},
  };
  for (const TrimCase& c : cases) EXPECT_EQ(Trimmed(TrimLine, c.input), c.expected) << c.input;
}

TEST(FindCharNoCase, FindsTheFirstMatchIgnoringCase) {
  const char text[] = "Read.Me";
  EXPECT_EQ(FindCharNoCase(text, 'm'), text + 5);
  EXPECT_EQ(FindCharNoCase(text, 'R'), text);
  EXPECT_EQ(FindCharNoCase("abc", 'x'), nullptr);
  EXPECT_EQ(FindCharNoCase("abc", '\0'), nullptr);
  // Only a-z fold: bytes above 0x7F compare as they are.
  const char high[] = "\xE4\xC4";
  EXPECT_EQ(FindCharNoCase(high, '\xC4'), high + 1);
}

struct MatchCase {
  const char* name;
  const char* pattern;
  int expected;
};

TEST(MatchWildcard, FollowsItsRules) {
  const MatchCase cases[] = {
      // The two whole-pattern short cuts.
      {"", "*", 1},
      {"noext", "*.*", 1},
      {"ab", "*.*x", 0},
      // Empty names and patterns.
      {"", "", 1},
      {"abc", "", 0},
      {"", "a", 0},
      // Case and '?'.
      {"FILE.TXT", "file.txt", 1},
      {"ab", "a?", 1},
      {"a", "a?", 0},
      // A trailing star needs at least one character.
      {"abcd", "abc*", 1},
      {"abc", "abc*", 0},
      // No backtracking: the first occurrence is taken.
      {"a.c", "*.c", 1},
      {"a.b.c", "*.c", 0},
      {"abcabc", "*c", 0},
      {"readme.txt", "*.TXT", 1},
      // The character after a star is literal.
      {"x?y", "*?y", 1},
      {"xay", "*?y", 0},
      {"a*b", "**b", 1},
      // A star may cover nothing.
      {"abc", "*abc", 1},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(MatchWildcard(c.name, c.pattern), c.expected) << c.name << " ~ " << c.pattern;
}

}  // namespace
