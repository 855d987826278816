// The texts of the program's string table, taken from the same rows as the names.

#include "resources/string_table.h"

#include <algorithm>
#include <iterator>

namespace {

// Turns the rows of string_table.def into one constant array, which the text lookup and both
// listings read. Each row points to the KindsOf instance for its argument types, so the words for
// them are joined only when StringTableRows calls it.
template <typename... Kinds>
std::string KindsOf() {
  static_assert(((StringKindLetters<Kinds> != nullptr) && ...),
                "a row names an argument type that has no letters in string_table.h");
  std::string kinds;
  ((kinds += (kinds.empty() ? "" : " "), kinds += StringKindLetters<Kinds>), ...);
  return kinds;
}

struct TableRow {
  unsigned id;
  const char* name;
  const char* text;
  std::string (*kinds)();
};

#define TARVIX_STRING(name, number, kinds, text) \
  {number, #name, text, &KindsOf<TARVIX_STRING_KINDS kinds>},
const TableRow kRows[] = {
#include "resources/string_table.def"
};
#undef TARVIX_STRING

}  // namespace

const char* StringTableText(unsigned id) {
  const TableRow* end = std::end(kRows);
  // Binary search for the first row whose id is not below the key, so the rows must ascend by id.
  // An id in a gap lands on the next higher row, and the equality test below turns that into
  // nullptr.
  const TableRow* found = std::lower_bound(
      std::begin(kRows), end, id, [](const TableRow& row, unsigned key) { return row.id < key; });
  return found != end && found->id == id ? found->text : nullptr;
}

std::vector<StringRow> StringTableRows() {
  std::vector<StringRow> rows;
  for (const TableRow& row : kRows) rows.push_back({row.id, row.name, row.text, row.kinds()});
  return rows;
}

std::vector<unsigned> StringTableIds() {
  std::vector<unsigned> ids;
  for (const TableRow& row : kRows) ids.push_back(row.id);
  return ids;
}
