// Message boxes. A box from the string table takes caption and text from one entry split at its
// first "$"; the table's line break (LF CR) becomes one line break. Tests install an answerer.
#pragma once

#include <functional>
#include <string>

#include "platform/windows.h"
#include "resources/string_table.h"

struct TMessageBoxCall {
  std::string Caption;
  std::string Text;
  UINT Type;
};

// Returns IDOK, IDCANCEL, IDYES or IDNO.
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
// The box of an entry's text "caption$text" (its first "$" splits it).
int SplitMessageBox(HWND owner, const char* entry, UINT type);
// The box of a string-table entry formatted with its arguments, whole however long they are; the
// caption holds no argument, so a "$" in an argument stays in the text.
template <typename... Kinds, typename... Passed>
int StringMessageBox(HINSTANCE module, HWND owner, StringEntry<Kinds...> entry, UINT type,
                     const Passed&... arguments) {
  int length = FormatString(nullptr, 0, entry, arguments...);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  FormatString(text.data(), text.size() + 1, entry, arguments...);
  return SplitMessageBox(owner, text.c_str(), type);
}
// Splits "caption$text" and turns LF CR into LF; without "$" the caption is empty.
void SplitMessageText(const std::string& entry, std::string& caption, std::string& text);

// While set, boxes are not shown: the answerer gets each call and returns the button pressed.
using TMessageBoxAnswerer = std::function<int(const TMessageBoxCall& call)>;
void SetMessageBoxAnswerer(TMessageBoxAnswerer answerer);
