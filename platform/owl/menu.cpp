/*
 * Turns a flat table of menu lines into popups and keeps each item's checked and grayed state.
 * Before Attach the state is in the item's Flags alone; afterwards the setters change both Flags
 * and the QAction, and GetMenuState reads the action. A chosen item goes from its action to the
 * onCommand callback with the caller's context and the item's id.
 */
#include "platform/owl/menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

TMenu::TMenu(const TMenuItemDescr* items, int count) {
  for (int i = 0; i < count; ++i) {
    const TMenuItemDescr& item = items[i];
    if (item.Popup) {
      // This line only opens the popup; its other fields are not used, and the items that follow
      // go into the popup opened last.
      Popups.push_back(Popup{item.Popup, {}});
      continue;
    }
    // Items that come before any popup line get a popup without a title, so back() below always
    // has something to return.
    if (Popups.empty()) Popups.push_back(Popup{"", {}});
    Popups.back().Items.push_back(Item{item.Id, item.Text ? item.Text : "", item.Flags});
  }
}

TMenu::~TMenu() = default;

// Gives the first match in menu order and passes over separators, whatever their id. The pointer
// stays good because the lists are filled only in the constructor.
TMenu::Item* TMenu::Find(UINT id) {
  for (Popup& popup : Popups)
    for (Item& item : popup.Items)
      if (!(item.Flags & MF_SEPARATOR) && item.Id == id) return &item;
  return nullptr;
}

// Casting const away is sound here because the other Find changes nothing.
const TMenu::Item* TMenu::Find(UINT id) const { return const_cast<TMenu*>(this)->Find(id); }

int TMenu::GetMenuState(UINT id) const {
  const Item* item = Find(id);
  if (!item) return -1;
  if (!item->Action) return static_cast<int>(item->Flags & (MF_CHECKED | MF_GRAYED));
  int state = 0;
  if (item->Action->isChecked()) state |= MF_CHECKED;
  if (!item->Action->isEnabled()) state |= MF_GRAYED;
  return state;
}

int TMenu::CheckMenuItem(UINT id, UINT check) {
  Item* item = Find(id);
  if (!item) return -1;
  // Read before the flags change. For an item both checked and grayed the state is 0x0009, and the
  // mask leaves 0x0008.
  int previous = GetMenuState(id) & MF_CHECKED;
  bool on = (check & MF_CHECKED) != 0;
  item->Flags = on ? (item->Flags | MF_CHECKED) : (item->Flags & ~MF_CHECKED);
  if (item->Action) {
    // Only a checked item is checkable, so an unchecked one shows no empty box.
    item->Action->setCheckable(on);
    item->Action->setChecked(on);
  }
  return previous;
}

int TMenu::EnableMenuItem(UINT id, UINT enable) {
  Item* item = Find(id);
  if (!item) return -1;
  int previous = GetMenuState(id) & MF_GRAYED;
  // Either bit grays the item, and enabling it clears both, so a leftover MF_DISABLED cannot gray
  // it again at the next Attach.
  bool grayed = (enable & (MF_GRAYED | MF_DISABLED)) != 0;
  item->Flags = grayed ? (item->Flags | MF_GRAYED) : (item->Flags & ~(MF_GRAYED | MF_DISABLED));
  if (item->Action) item->Action->setEnabled(!grayed);
  return previous;
}

std::string TMenu::GetMenuString(UINT id) const {
  const Item* item = Find(id);
  return item ? item->Text : std::string();
}

bool TMenu::HasItem(UINT id) const { return Find(id) != nullptr; }

std::vector<std::string> TMenu::PopupTitles() const {
  std::vector<std::string> titles;
  for (const Popup& popup : Popups) titles.push_back(popup.Title);
  return titles;
}

// Starts from an empty bar and takes the states from Flags, which the setters keep current, so
// attaching again shows the menu as it stands. The context is kept by every action and must stay
// valid as long as they can be triggered.
void TMenu::Attach(QMenuBar* bar, void (*onCommand)(void*, UINT), void* context) {
  bar->clear();
  for (Popup& popup : Popups) {
    QMenu* menu = bar->addMenu(QString::fromUtf8(popup.Title.c_str()));
    for (Item& item : popup.Items) {
      if (item.Flags & MF_SEPARATOR) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(QString::fromUtf8(item.Text.c_str()));
      action->setCheckable((item.Flags & MF_CHECKED) != 0);
      action->setChecked(item.Flags & MF_CHECKED);
      action->setEnabled(!(item.Flags & (MF_GRAYED | MF_DISABLED)));
      UINT id = item.Id;
      // Setting the check mark back emits toggled but not triggered, so this handler does not call
      // itself. The command then sees the state from before the click and changes it through
      // CheckMenuItem.
      QObject::connect(action, &QAction::triggered, action, [onCommand, context, id, action] {
        // A checkable action flips itself; the menu's state belongs to the command.
        if (action->isCheckable()) action->setChecked(!action->isChecked());
        onCommand(context, id);
      });
      item.Action = action;
    }
  }
}
