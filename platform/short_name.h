// Short (8.3) names as the 16-bit build shows them: upper case, and for a name that does not fit
// 8.3 an alias in the NAME~1.EXT style derived from the long name alone (with a hash of it), so
// adding a file never changes another file's alias. The drive layer resolves an alias back.
#pragma once

#include <string>

namespace platform {

// True when the name (in any case) is already a valid 8.3 name.
bool FitsShortName(const std::string& longName);

// The name as the 16-bit build shows it: the upper-cased name when it fits 8.3, else its alias.
std::string ShortName(const std::string& longName);

}  // namespace platform
