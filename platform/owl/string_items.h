// The lines of a list box or combo box as the program gave them (bytes; the widget shows them
// converted), with the Windows index rules: a sorted control places an added line case-blind
// (ASCII) after its equals, inserting before the selected line moves the selection with it, and
// deleting the selected line leaves nothing selected. Internal to the stand-in.
#pragma once

#include <string>
#include <vector>

class TStringItems {
 public:
  explicit TStringItems(bool sorted) : Sorted(sorted) {}

  int Count() const { return static_cast<int>(Lines.size()); }
  // The index of the line, or nullptr when there is none.
  const std::string* At(int index) const;
  // Adds at the sorted place, or at the end when not sorted; returns the index.
  int Add(const std::string& text);
  // Inserts at the index (-1: the end), sorted or not; -1 when the index is beyond the end.
  int Insert(const std::string& text, int index);
  // False when there is no such line.
  bool Remove(int index);
  void Clear();

  // The selected index, -1 for none. Select returns false (and selects nothing) for an index
  // that is not there.
  int Selected() const { return Selection; }
  bool Select(int index);

  // The first line after `start` (-1: from the top), going round to the top, that equals the
  // text (exact) or begins with it (prefix), ASCII case-blind; -1 when none does.
  int FindExact(const std::string& text, int start) const;
  int FindPrefix(const std::string& text, int start) const;

 private:
  int Find(const std::string& text, int start, bool whole) const;
  bool Sorted;
  std::vector<std::string> Lines;
  int Selection = -1;
};
