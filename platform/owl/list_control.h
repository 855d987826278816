// What list boxes and combo boxes share: their lines by index and their one selected line, kept
// here (see string_items.h for the rules) and shown by the control's widget. Changes made by the
// program never notify the parent. Lines are bytes as given; the screen shows them as UTF-8
// with control characters escaped as \xNN, so a name from a file or a client cannot break the
// list's lines.
#pragma once

#include <QString>
#include <string>

#include "platform/owl/dialog.h"
#include "platform/owl/string_items.h"

class TListControl : public TControl {
 public:
  // The index the line went to (sorted or at the end).
  int AddString(const char* text);
  // At the index (-1: the end), also when sorted; -1 (LB_ERR, CB_ERR) beyond the end.
  int InsertString(const char* text, int index);
  // The number of lines left, -1 when there is no such line.
  int DeleteString(int index);
  void ClearList();
  int GetCount() const { return Items.Count(); }
  // The line's text; empty for no such line (GetStringLen then gives -1).
  std::string GetString(int index) const;
  int GetStringLen(int index) const;
  // -1 when nothing is selected.
  int GetSelIndex() const { return Items.Selected(); }
  // -1 selects nothing; an index that is not there selects nothing and gives -1.
  int SetSelIndex(int index);
  // Searches after startIndex (-1: from the top), round to the top, ASCII case-blind: the whole
  // line, or its beginning.
  int FindExactString(const char* text, int startIndex) const;
  int FindString(const char* text, int startIndex) const;

 protected:
  TListControl(TWindow* parent, int id, int x, int y, int width, int height, bool sorted)
      : TControl(parent, id, Custom, nullptr, x, y, width, height), Items(sorted) {}
  // The widget follows a change of the lines or of the selection (no notification).
  virtual void ShowInserted(int index, const std::string& text) = 0;
  virtual void ShowRemoved(int index) = 0;
  virtual void ShowCleared() = 0;
  virtual void ShowSelection() = 0;

  // Runs a change of the widget as the program's own (no notification), then shows the
  // selection again, which the change may have moved.
  template <typename Change>
  void ShowChange(Change change) {
    Programmatic = true;
    change();
    Programmatic = false;
    ShowSelection();
  }

  // A line as the screen shows it.
  static QString ScreenLine(const std::string& text);

  TStringItems Items;
  bool Programmatic = false;  // the program is changing the widget: no notification
};
