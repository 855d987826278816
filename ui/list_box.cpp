/*
 * Keeps item texts in a pool of equal buffers, of which the first Count are in use, and lends the
 * pointer array to RListWindow for painting. A change to the array or to Count must therefore be
 * followed by SetLines, mostly through InstallItems. SetLines also drops the selection and reports
 * it, so adding, inserting or deleting an item leaves nothing selected.
 */
#include "ui/list_box.h"

#include <QWidget>
#include <cstring>
#include <limits>

namespace {

// Buffers are allocated and freed this many at a time.
constexpr NativeInt BufferStep = 50;
constexpr NativeInt DefaultItemLength = 50;
constexpr NativeInt ShortestItemLength = 3;

}  // namespace

RListBox::RListBox(TWindow* parent, int x, int y, int width, int height, int id)
    : RListWindow(parent, "", 0, 0), Id(id), ItemLength(DefaultItemLength),
      ParentWindow(parent ? parent->GetHandle() : nullptr), Place{x, y, width, height} {
  AlwaysShowSelection = 1;
}

RListBox::~RListBox() { FreeItems(); }

void RListBox::SetupWindow() {
  RListWindow::SetupWindow();
  if (QWidget* widget = GetWidget()) {
    widget->setGeometry(Place[0], Place[1], Place[2], Place[3]);
    widget->raise();
  }
  UpdateScrollRange();
}

// Leaves Count and the base's line pointer alone, so a caller that goes on using the list must
// reset both, as SetItemLength does.
void RListBox::FreeItems() {
  for (char* buffer : Items) delete[] buffer;
  Items.clear();
  Capacity = 0;
}

void RListBox::InstallItems() { SetLines(Count, Items.data(), nullptr); }

void RListBox::CopyIn(char* buffer, const char* text) const {
  // strncpy writes no terminator when the text fills the length, hence the next line. With length
  // 50, 49 characters remain.
  std::strncpy(buffer, text ? text : "", size_t(ItemLength));
  buffer[ItemLength - 1] = '\0';
}

bool RListBox::Grow() {
  // At least one buffer stays unused after each addition, which InsertItem and DeleteItem need for
  // their moves. Capacity 50 therefore grows to 100 when a 50th item is added.
  if (Count < Capacity - 1) return true;
  if (Capacity > std::numeric_limits<NativeInt>::max() - BufferStep) return false;
  // Existing buffers keep their places; only the pointers move.
  std::vector<char*> grown(size_t(Capacity + BufferStep), nullptr);
  std::copy(Items.begin(), Items.end(), grown.begin());
  for (size_t i = Items.size(); i < grown.size(); ++i) grown[i] = new char[size_t(ItemLength) + 1]();
  Items.swap(grown);
  Capacity = NativeInt(Capacity + BufferStep);
  // The old pointer array dies on return, so the base must get the new one now.
  InstallItems();
  return true;
}

void RListBox::Shrink() {
  // A block goes only if a spare buffer remains: capacity 100 falls to 50 once 49 items are left.
  if (Capacity - BufferStep < Count + 1) return;
  for (size_t i = size_t(Capacity - BufferStep); i < Items.size(); ++i) delete[] Items[i];
  Items.resize(size_t(Capacity - BufferStep));
  Items.shrink_to_fit();
  Capacity = NativeInt(Capacity - BufferStep);
  InstallItems();
}

NativeInt RListBox::AddItem(const char* text) {
  if (!Grow()) return -1;
  CopyIn(Items[size_t(Count)], text);
  ++Count;
  InstallItems();
  return NativeInt(Count - 1);
}

NativeInt RListBox::InsertItem(const char* text, NativeInt index) {
  if (index > Count) return -1;
  if (index < 0) return AddItem(text);
  if (!Grow()) return -1;
  // The spare buffer behind the items moves to the index.
  char* spare = Items[size_t(Count)];
  std::memmove(&Items[size_t(index) + 1], &Items[size_t(index)],
               size_t(Count - index) * sizeof(char*));
  Items[size_t(index)] = spare;
  CopyIn(spare, text);
  ++Count;
  InstallItems();
  return index;
}

NativeInt RListBox::DeleteItem(NativeInt index) {
  if (index < 0 || index >= Count) return -1;
  char* freed = Items[size_t(index)];
  std::memmove(&Items[size_t(index)], &Items[size_t(index) + 1],
               size_t(Count - 1 - index) * sizeof(char*));
  // The buffer is parked behind the remaining items for reuse. Count must drop before Shrink,
  // which decides by it.
  Items[size_t(Count - 1)] = freed;
  --Count;
  Shrink();
  InstallItems();
  return Count;
}

NativeInt RListBox::ReplaceItem(const char* text, NativeInt index) {
  if (index < 0 || index >= Count) return -1;
  CopyIn(Items[size_t(index)], text);
  // The pointer is unchanged, so a redraw is enough and the selection survives.
  RedrawLine(NativeInt(index + 1));
  return index;
}

NativeInt RListBox::GetItem(char* buffer, NativeInt index) const {
  if (index < 0 || index >= Count) return -1;
  std::memcpy(buffer, Items[size_t(index)], size_t(ItemLength));
  buffer[ItemLength - 1] = '\0';
  return NativeInt(std::strlen(buffer));
}

NativeInt RListBox::SelectItem(NativeInt index) {
  if (index >= Count) return -1;
  if (index < 0) {
    Selected = 0;
    return 0;
  }
  const NativeInt previous = Selected;
  // Selected is set before scrolling because ScrollSelectedToTop reads it.
  Selected = NativeInt(index + 1);
  if (!IsLineWhollyVisible(Selected)) ScrollSelectedToTop();
  RedrawLine(previous);
  RedrawLine(Selected);
  SelectionChanged(Selected);
  return 0;
}

void RListBox::Clear() {
  // The buffers stay allocated for the next items.
  Count = 0;
  SetLines(0, nullptr, nullptr);
  SelectionChanged(0);
}

void RListBox::SetItemLength(NativeInt length) {
  if (length < ShortestItemLength) return;
  FreeItems();
  Count = 0;
  SetLines(0, nullptr, nullptr);
  SelectionChanged(0);
  // Set only after the old buffers are gone, since their size came from the old length.
  ItemLength = length;
}

void RListBox::SelectionChanged(NativeInt line) {
  // Both builds pack as the 32-bit one: code and id in wParam, the list's handle in lParam (a
  // handle here does not fit the 16 bits the 16-bit packing would leave it).
  if (IsWindow(ParentWindow)) {
    // Activated must be read before the base version below clears it.
    const WORD code = Activated ? LBN_DBLCLK : LBN_SELCHANGE;
    PostMessage(ParentWindow, WM_COMMAND, WPARAM(MAKELONG(WORD(Id), code)),
                reinterpret_cast<LPARAM>(GetHandle()));
  }
  RListWindow::SelectionChanged(line);
}
