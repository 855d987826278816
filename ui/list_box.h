// RListBox: the program's list control over RListWindow. It owns its item texts in fixed-size
// buffers allocated fifty at a time and reused, and tells its parent about every possible change
// of the selection by a posted WM_COMMAND (LBN_SELCHANGE, or LBN_DBLCLK after Enter or a double
// click), as a system list box does; the parent reads Selected when it handles it.
//
// Items are indexed from 0 (item i is line i + 1). A text longer than the item length allows is
// kept cut to ItemLength - 1 characters.
#pragma once

#include <vector>

#include "ui/list_window.h"

class RListBox : public RListWindow {
 public:
  // A visible child of parent (whose window must exist) at x, y with that size in pixels.
  RListBox(TWindow* parent, int x, int y, int width, int height, int id);
  ~RListBox() override;

  // A length below 3 is ignored; otherwise every item and buffer goes.
  void SetItemLength(NativeInt length);
  // The new item's index, or -1 when the list cannot grow.
  NativeInt AddItem(const char* text);
  // index > count: -1; index < 0 adds at the end.
  NativeInt InsertItem(const char* text, NativeInt index);
  // The new count, or -1 for an index outside the items.
  NativeInt DeleteItem(NativeInt index);
  // Keeps the selection and reports nothing; index or -1.
  NativeInt ReplaceItem(const char* text, NativeInt index);
  // Copies the item into buffer (ItemLength bytes); its length, or -1.
  NativeInt GetItem(char* buffer, NativeInt index) const;
  // Selects and scrolls to the item; a negative index clears the selection without a report.
  NativeInt SelectItem(NativeInt index);
  void Clear();

  NativeInt GetCount() const { return Count; }
  NativeInt GetCapacity() const { return Capacity; }
  NativeInt GetItemLength() const { return ItemLength; }
  int GetId() const { return Id; }
  // The item's text as the list holds it (index in range).
  const char* ItemText(NativeInt index) const { return Items[size_t(index)]; }

  void SetupWindow() override;

 protected:
  void SelectionChanged(NativeInt line) override;

 private:
  // At most ItemLength - 1 characters of text into the buffer.
  void CopyIn(char* buffer, const char* text) const;
  bool Grow();
  void Shrink();
  void InstallItems();
  void FreeItems();

  int Id;
  std::vector<char*> Items;  // Capacity buffers of ItemLength + 1 bytes; the first Count in use
  NativeInt Capacity = 0;
  NativeInt Count = 0;
  NativeInt ItemLength = 50;
  HWND ParentWindow;  // the notifications' target, taken at construction
  int Place[4];       // x, y, width, height in pixels
};
