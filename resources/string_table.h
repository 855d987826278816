// The program's string table (the resources of the Windows program): every entry by name, its
// text, and the one way to format it. An entry's name carries the types its printf conversions
// take, so a call that passes other arguments does not compile; the format test holds each text
// to the types of its row in string_table.def.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The kind of an entry whose %words (%Name, %IP, ...) the session expands itself: such a text
// is never a printf format.
struct ExpandedVariables {};

// One entry of the table; Kinds are the argument types of its conversions, in order.
template <typename... Kinds>
struct StringEntry {
  unsigned Id;
  friend constexpr bool operator==(const StringEntry&, const StringEntry&) = default;
};

#define TARVIX_STRING_KINDS(...) __VA_ARGS__
#define TARVIX_STRING(name, number, kinds, text) \
  inline constexpr StringEntry<TARVIX_STRING_KINDS kinds> name{number};
#include "resources/string_table.def"
#undef TARVIX_STRING

// The text of an entry, or nullptr for an id that is not in the table.
const char* StringTableText(unsigned id);

template <typename... Kinds>
const char* StringText(StringEntry<Kinds...> entry) {
  return StringTableText(entry.Id);
}

// A value passed for a conversion of kind Kind: converted to it without narrowing.
template <typename Passed, typename Kind>
concept StringArgument = !std::same_as<Kind, ExpandedVariables> &&
                         requires(Passed&& value) { Kind{static_cast<Passed&&>(value)}; };

// Formats an entry with its arguments into text, at most size-1 characters and always ended;
// returns what snprintf returns (the length the whole text would have).
template <typename... Kinds, typename... Passed>
  requires(sizeof...(Kinds) == sizeof...(Passed)) && (StringArgument<Passed, Kinds> && ...)
int FormatString(char* text, size_t size, StringEntry<Kinds...> entry, Passed&&... arguments) {
  const char* format = StringTableText(entry.Id);
  if constexpr (sizeof...(Kinds) == 0)
    return std::snprintf(text, size, "%s", format);
  else
    return std::snprintf(text, size, format, static_cast<Kinds>(arguments)...);
}

// The letters by which the table's rows name their argument types: a printf conversion's
// letters without flags, width and precision ("s", "d", "u", "ld", "c").
template <typename Kind>
inline constexpr const char* StringKindLetters = nullptr;
template <>
inline constexpr const char* StringKindLetters<const char*> = "s";
template <>
inline constexpr const char* StringKindLetters<int> = "d";
template <>
inline constexpr const char* StringKindLetters<unsigned> = "u";
template <>
inline constexpr const char* StringKindLetters<long> = "ld";
template <>
inline constexpr const char* StringKindLetters<char> = "c";
template <>
inline constexpr const char* StringKindLetters<ExpandedVariables> = "variables";

struct StringRow {
  unsigned Id;
  const char* Name;
  const char* Text;
  std::string Kinds;  // the row's types as letters, one word each: "u s"
};

// Every row of the table, ascending by id.
std::vector<StringRow> StringTableRows();

// Every id in the table, ascending.
std::vector<unsigned> StringTableIds();
