/*
 * Shows the lines and the selection held in Items in a QListWidget and turns the operator's clicks
 * into notifications. A change by the program reaches Items first and the Show methods then bring
 * the widget along, with Programmatic set so that the widget's signals are ignored. A click goes
 * the other way: the widget's row is stored in Items, then the parent is told if LBS_NOTIFY is
 * set. Until the widget exists the Show methods do nothing, and CreateWidget fills it from Items.
 */
#include "platform/owl/list_box.h"

#include <QListWidget>

#include "platform/drives.h"
#include "platform/find_file.h"

TListBox::TListBox(TWindow* parent, int id, int x, int y, int width, int height, DWORD style)
    : TListControl(parent, id, x, y, width, height, (style & LBS_SORT) != 0), Style(style) {}

QWidget* TListBox::CreateWidget(QWidget* parentWidget) {
  View = new QListWidget(parentWidget);
  View->setSelectionMode(QAbstractItemView::SingleSelection);
  View->setUniformItemSizes(true);
  for (int i = 0; i < Items.Count(); ++i) View->addItem(ScreenLine(*Items.At(i)));
  ShowSelection();
  PlaceWidget(View);
  // Connected after the lines and the selection are in place, so filling the widget notifies
  // nobody.
  QObject::connect(View, &QListWidget::currentRowChanged, View, [this](int row) {
    if (Programmatic) return;
    // The selection is stored even without LBS_NOTIFY, and before Notify, so a handler that asks
    // for it gets the new row.
    Items.Select(row);
    if (Style & LBS_NOTIFY) Notify(LBN_SELCHANGE);
  });
  QObject::connect(View, &QListWidget::itemDoubleClicked, View, [this](QListWidgetItem* item) {
    if (Programmatic) return;
    Items.Select(View->row(item));
    if (Style & LBS_NOTIFY) Notify(LBN_DBLCLK);
  });
  return View;
}

void TListBox::ShowInserted(int index, const std::string& text) {
  if (View) ShowChange([&] { View->insertItem(index, ScreenLine(text)); });
}

void TListBox::ShowRemoved(int index) {
  // takeItem only detaches the item and hands it to the caller, so it has to be deleted here.
  if (View) ShowChange([&] { delete View->takeItem(index); });
}

void TListBox::ShowCleared() {
  if (!View) return;
  Programmatic = true;
  View->clear();
  Programmatic = false;
}

void TListBox::ShowSelection() {
  if (!View) return;
  Programmatic = true;
  int selected = Items.Selected();
  if (selected < 0) {
    View->clearSelection();
    // Clearing the selection alone would leave the old row current, and a click on that row would
    // then bring no currentRowChanged.
    View->setCurrentRow(-1);
  } else {
    View->setCurrentRow(selected);
  }
  Programmatic = false;
}

int TListBox::DirectoryList(UINT attributes, const char* fileSpec) {
  int added = 0;
  if (!(attributes & DDL_EXCLUSIVE) && fileSpec) {
    WIN32_FIND_DATA found;
    HANDLE search = FindFirstFile(fileSpec, &found);
    // A search that finds nothing adds no files, but the drives below are still listed.
    if (search != INVALID_HANDLE_VALUE) {
      do {
        bool directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // In a do-while loop continue goes on to the condition, so FindNextFile still moves to the
        // next entry.
        if (directory && !(attributes & DDL_DIRECTORY)) continue;
        // Only "." is left out; ".." stays and is shown as "[..]".
        if (directory && std::string(found.cFileName) == ".") continue;
        std::string line = directory ? "[" + std::string(found.cFileName) + "]" : found.cFileName;
        AddString(line.c_str());
        ++added;
      } while (FindNextFile(search, &found));
      FindClose(search);
    }
  }
  if (attributes & DDL_DRIVES) {
    for (char letter : platform::DriveLetters()) {
      std::string line = std::string("[-") + letter + "-]";
      AddString(line.c_str());
      ++added;
    }
  }
  return added;
}
