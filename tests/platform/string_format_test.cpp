// Each string-table text's printf conversions against the argument types its row states. Callers
// format an entry only through FormatString, whose arguments the compiler holds to those types,
// so a text and its callers can disagree only where this test fails.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "resources/string_table.h"

namespace {

// The argument kinds a printf format takes, in order, in the letters of the table's rows; a
// conversion without a kind of its own shows as its letters, a cut one as "?".
std::string ConversionKinds(const char* text) {
  std::string kinds;
  auto add = [&kinds](const std::string& kind) {
    if (!kinds.empty()) kinds += ' ';
    kinds += kind;
  };
  for (const char* p = std::strchr(text, '%'); p; p = std::strchr(p, '%')) {
    ++p;
    if (*p == '%') {
      ++p;
      continue;
    }
    while (*p && std::strchr("-+ #0", *p)) ++p;
    if (*p == '*') {
      add("d");
      ++p;
    }
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        add("d");
        ++p;
      }
      while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    std::string conversion;
    while (*p && std::strchr("hlLqjzt", *p)) conversion += *p++;
    if (!*p) {
      add("?");
      break;
    }
    char letter = *p++;
    if (letter == 'i') letter = 'd';
    if (letter == 'x' || letter == 'X' || letter == 'o') letter = 'u';
    add(conversion + letter);
  }
  return kinds;
}

TEST(StringFormat, ConversionsReadAsTheTableNamesThem) {
  struct Case {
    const char* text;
    const char* kinds;
  };
  const Case cases[] = {
      {"200 Command OK", ""},
      {"(%06u) Connected to %s (Local address %s)", "u s s"},
      {"100%% of %d", "d"},
      {"%ld bytes available on drive %c:", "ld c"},
      {"%-*.*s|%i %x %lu", "d d s d u lu"},
      {"%5.2f", "f"},
      {"cut at the end %", "?"},
      {"cut in the middle %l", "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConversionKinds(c.text), c.kinds) << c.text;
}

TEST(StringFormat, EveryTextTakesTheArgumentsOfItsRow) {
  for (const StringRow& row : StringTableRows()) {
    // Every text fits the 160-byte buffer a text is loaded into, so formatting straight from
    // the table gives what a loaded copy gives.
    EXPECT_LT(std::strlen(row.Text), 160u) << row.Name;
    if (row.Kinds == "variables") {
      // Expanded by the session, never formatted: it must hold a variable to expand.
      const char* percent = std::strchr(row.Text, '%');
      EXPECT_TRUE(percent && std::isalpha(static_cast<unsigned char>(percent[1]))) << row.Name;
      continue;
    }
    EXPECT_EQ(ConversionKinds(row.Text), row.Kinds) << row.Name << " (" << row.Id << ")";
    // An entry without arguments is shown as it stands as well as formatted: no "%" at all.
    if (row.Kinds.empty()) {
      EXPECT_EQ(std::strchr(row.Text, '%'), nullptr) << row.Name;
    }
  }
}

template <typename Entry, typename... Arguments>
constexpr bool Formats = requires(char* text, Entry entry, Arguments... arguments) {
  FormatString(text, size_t{1}, entry, arguments...);
};

// What the compiler lets through at a call site.
static_assert(Formats<decltype(IDS_COMMAND_OK)>);
static_assert(Formats<decltype(IDS_LOG_CONNECTED), unsigned, char*, const char*>);
static_assert(Formats<decltype(IDS_ALLO_OK), long, char>);
static_assert(Formats<decltype(IDS_LOG_PORT_IN_USE), short>);
static_assert(!Formats<decltype(IDS_LOG_CONNECTED), int, const char*, const char*>);
static_assert(!Formats<decltype(IDS_LOG_CONNECTED), unsigned, const char*>);
static_assert(!Formats<decltype(IDS_RETR_FILE_NOT_FOUND)>);
static_assert(!Formats<decltype(IDS_RETR_FILE_NOT_FOUND), std::string>);
static_assert(!Formats<decltype(IDS_LOG_PORT_IN_USE), long>);
static_assert(!Formats<decltype(IDS_COMMAND_OK), const char*>);
static_assert(!Formats<decltype(IDS_STAT_USER)>);
static_assert(!Formats<decltype(IDS_STAT_USER), ExpandedVariables>);

TEST(StringFormat, FormatsCutsAndCopiesPlainTexts) {
  char text[16];
  EXPECT_EQ(
      FormatString(text, sizeof text, IDS_LOG_CONNECTED, 7u, "10.0.0.1", "10.0.0.2"),
      static_cast<int>(std::strlen("(000007) Connected to 10.0.0.1 (Local address 10.0.0.2)")));
  EXPECT_STREQ(text, "(000007) Connec");
  char line[64];
  FormatString(line, sizeof line, IDS_ALLO_OK, 4096L, 'C');
  EXPECT_STREQ(line, "200 Command OK - 4096 bytes available on drive C:");
  FormatString(line, sizeof line, IDS_GOODBYE);
  EXPECT_STREQ(line, "221 Goodbye!");
  EXPECT_STREQ(StringText(IDS_STAT_END), "211 End of status");
}

}  // namespace
