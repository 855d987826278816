// Message boxes. A box from the string table takes caption and text from one entry split at its
// first "$"; the table's line break (LF CR) becomes one line break. Tests install an answerer.
#pragma once

#include <functional>
#include <string>

#include "platform/windows.h"

struct TMessageBoxCall {
  std::string Caption;
  std::string Text;
  UINT Type;
};

// Returns IDOK, IDCANCEL, IDYES or IDNO.
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
// The box of string-table entry id.
int StringMessageBox(HINSTANCE module, HWND owner, UINT id, UINT type);
// Splits "caption$text" and turns LF CR into LF; without "$" the caption is empty.
void SplitMessageText(const std::string& entry, std::string& caption, std::string& text);

// While set, boxes are not shown: the answerer gets each call and returns the button pressed.
using TMessageBoxAnswerer = std::function<int(const TMessageBoxCall& call)>;
void SetMessageBoxAnswerer(TMessageBoxAnswerer answerer);
