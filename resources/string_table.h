// The program's string table (the resources of the Windows program), read through LoadString.
#pragma once

#include <vector>

// The text of an entry, or nullptr for an id that is not in the table.
const char* StringTableText(unsigned id);

// Every id in the table, ascending.
std::vector<unsigned> StringTableIds();
