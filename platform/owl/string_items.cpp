/*
 * Keeps a list of byte strings with one selected index, and shifts that index on insertion and
 * removal so that the selection stays with its line rather than its position. Add chooses a place
 * and leaves the rest to Insert; both public searches run through Find, which goes round the list
 * once.
 */
#include "platform/owl/string_items.h"

#include <algorithm>
#include <cctype>

namespace {

// The cast comes first because tolower is undefined for negative values other than EOF, and bytes
// above 127 are negative where char is signed.
unsigned char Folded(char c) { return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c))); }

bool CaseBlindLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Folded(x) < Folded(y); });
}

bool CaseBlindStartsWith(const std::string& line, const std::string& text) {
  if (line.size() < text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (Folded(line[i]) != Folded(text[i])) return false;
  return true;
}

}  // namespace

const std::string* TStringItems::At(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return &Lines[index];
}

int TStringItems::Add(const std::string& text) {
  if (!Sorted) return Insert(text, -1);
  // The binary search relies on Lines being in CaseBlindLess order; adding "B" to "a", "b", "c"
  // gives index 2.
  auto place = std::upper_bound(Lines.begin(), Lines.end(), text, CaseBlindLess);
  return Insert(text, static_cast<int>(place - Lines.begin()));
}

int TStringItems::Insert(const std::string& text, int index) {
  if (index < 0) index = Count();
  if (index > Count()) return -1;
  Lines.insert(Lines.begin() + index, text);
  if (Selection >= index) ++Selection;
  return index;
}

bool TStringItems::Remove(int index) {
  if (index < 0 || index >= Count()) return false;
  Lines.erase(Lines.begin() + index);
  if (Selection == index) Selection = -1;
  else if (Selection > index) --Selection;
  return true;
}

void TStringItems::Clear() {
  Lines.clear();
  Selection = -1;
}

bool TStringItems::Select(int index) {
  if (index < 0 || index >= Count()) {
    Selection = -1;
    return false;
  }
  Selection = index;
  return true;
}

int TStringItems::FindExact(const std::string& text, int start) const { return Find(text, start, true); }
int TStringItems::FindPrefix(const std::string& text, int start) const { return Find(text, start, false); }

int TStringItems::Find(const std::string& text, int start, bool whole) const {
  int count = Count();
  if (start < -1 || start >= count) start = -1;
  for (int step = 1; step <= count; ++step) {
    // Steps run from 1 to count, so the start line itself is tried last: with three lines and
    // start 1 the order is 2, 0, 1. An empty list never reaches the modulo.
    int index = (start + step) % count;
    const std::string& line = Lines[index];
    if (CaseBlindStartsWith(line, text) && (!whole || line.size() == text.size())) return index;
  }
  return -1;
}
