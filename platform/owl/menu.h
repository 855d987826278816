// Menus built from a menu resource: popups with items by command id. Checked and grayed states
// live in the menu itself and are read back from it.
#pragma once

#include <string>
#include <vector>

#include "platform/windows.h"

class QMenuBar;
class QAction;

#define MF_ENABLED 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_UNCHECKED 0x0000
#define MF_CHECKED 0x0008
#define MF_SEPARATOR 0x0800
#define MF_BYCOMMAND 0x0000

// One line of a menu resource: a popup (id 0, text), an item (id, text, initial flags), a
// separator (MF_SEPARATOR) or the end of the current popup (empty text, id 0, no flags).
struct TMenuItemDescr {
  const char* Popup;  // non-null starts a new popup with this title
  UINT Id;
  const char* Text;
  UINT Flags;
};

class TMenu {
 public:
  TMenu(const TMenuItemDescr* items, int count);
  ~TMenu();

  // Previous state (MF_CHECKED or MF_UNCHECKED), or -1 for an id not in the menu.
  int CheckMenuItem(UINT id, UINT check);
  // Previous state (MF_ENABLED or MF_GRAYED), or -1.
  int EnableMenuItem(UINT id, UINT enable);
  // MF_CHECKED and MF_GRAYED bits of the item as the menu shows it, or -1.
  int GetMenuState(UINT id) const;
  std::string GetMenuString(UINT id) const;
  bool HasItem(UINT id) const;
  // "&File" and so on, in order.
  std::vector<std::string> PopupTitles() const;

  // Builds the menu bar's popups; choosing an item calls onCommand with its id.
  void Attach(QMenuBar* bar, void (*onCommand)(void* context, UINT id), void* context);

 private:
  struct Item {
    UINT Id;
    std::string Text;
    UINT Flags;
    QAction* Action = nullptr;
  };
  struct Popup {
    std::string Title;
    std::vector<Item> Items;
  };
  Item* Find(UINT id);
  const Item* Find(UINT id) const;
  std::vector<Popup> Popups;
};
