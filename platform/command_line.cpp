// The C runtime's argument splitting.

#include "platform/command_line.h"

namespace platform {

// Splits a command line into the program name and its arguments, with different rules for each. In
// the name, quotes only protect blanks and backslashes are ordinary characters; in the arguments,
// backslashes can escape quotes. An empty or blank line gives an empty vector.
std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> arguments;
  size_t i = 0, n = commandLine.size();
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (i < n && blank(commandLine[i])) ++i;
  if (i == n) return arguments;

  // The program name.
  std::string program;
  bool quoted = false;
  for (; i < n; ++i) {
    char c = commandLine[i];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && blank(c)) break;
    program += c;
  }
  arguments.push_back(program);

  for (;;) {
    while (i < n && blank(commandLine[i])) ++i;
    if (i >= n) break;
    std::string argument;
    bool inQuotes = false;
    while (i < n) {
      char c = commandLine[i];
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && commandLine[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && commandLine[i] == '"') {
          // Three backslashes before a quote give one backslash and a literal quote. Two give one
          // backslash, and the quote is left for the next round, where it opens or closes quoting.
          argument.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            argument += '"';
            ++i;
          }
        } else {
          argument.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes a doubled quote stands for one literal quote, and quoting stays on.
        if (inQuotes && i + 1 < n && commandLine[i + 1] == '"') {
          argument += '"';
          i += 2;
          continue;
        }
        inQuotes = !inQuotes;
        ++i;
        continue;
      }
      if (!inQuotes && blank(c)) break;
      argument += c;
      ++i;
    }
    arguments.push_back(argument);
  }
  return arguments;
}

}  // namespace platform
