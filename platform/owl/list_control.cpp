/*
 * Keeps the lines in Items and has the derived control's widget follow. Each change is made in
 * Items first, and its result decides the index the widget is told or whether it is told at all.
 * Questions are answered from Items alone, so they work without a widget. A null text counts as an
 * empty line.
 */
#include "platform/owl/list_control.h"

#include <cstdio>

QString TListControl::ScreenLine(const std::string& text) {
  std::string shown;
  // The unsigned type matters: as negative chars, UTF-8 bytes from 0x80 up would pass the test
  // below 0x20 and be escaped. A tab becomes the four characters \x09.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

int TListControl::AddString(const char* text) {
  std::string line = text ? text : "";
  int index = Items.Add(line);
  ShowInserted(index, line);
  return index;
}

int TListControl::InsertString(const char* text, int index) {
  std::string line = text ? text : "";
  // From here on index is where the line really went, which differs from the argument when that
  // was -1 for the end.
  index = Items.Insert(line, index);
  if (index >= 0) ShowInserted(index, line);
  return index;
}

int TListControl::DeleteString(int index) {
  if (!Items.Remove(index)) return -1;
  ShowRemoved(index);
  return Items.Count();
}

void TListControl::ClearList() {
  Items.Clear();
  ShowCleared();
}

std::string TListControl::GetString(int index) const {
  const std::string* line = Items.At(index);
  return line ? *line : std::string();
}

int TListControl::GetStringLen(int index) const {
  const std::string* line = Items.At(index);
  return line ? static_cast<int>(line->size()) : -1;
}

int TListControl::SetSelIndex(int index) {
  bool selected = Items.Select(index);
  // Done even when the index was refused, so the widget shows whatever selection Items now has.
  ShowSelection();
  return selected ? index : -1;
}

int TListControl::FindExactString(const char* text, int startIndex) const {
  return Items.FindExact(text ? text : "", startIndex);
}

int TListControl::FindString(const char* text, int startIndex) const {
  return Items.FindPrefix(text ? text : "", startIndex);
}
