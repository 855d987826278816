// Splitting a command line into arguments as the C runtime of Windows splits one.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Blanks and tabs separate; double quotes group (two in a row inside quotes give one quote);
// backslashes count only before a quote: 2n of them and a quote give n backslashes and group,
// 2n+1 give n backslashes and a literal quote. The program name (the first word) takes quotes
// only for grouping and every backslash literally.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

}  // namespace platform
