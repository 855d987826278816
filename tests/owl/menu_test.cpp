// Menu items by id: checked and grayed state read back from the menu bar's own actions.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>

#include "owl/qt_test_app.h"
#include "platform/owl/menu.h"

namespace {

const TMenuItemDescr kItems[] = {
    {"&File", 0, nullptr, 0},
    {nullptr, 100, "&Logging", MF_GRAYED},
    {nullptr, 0, nullptr, MF_SEPARATOR},
    {nullptr, 101, "&Exit", 0},
    {"&Help", 0, nullptr, 0},
    {nullptr, 400, "&About...", 0},
};

void Record(void* context, UINT id) { static_cast<std::vector<UINT>*>(context)->push_back(id); }

QAction* ActionNamed(QMenuBar& bar, const char* text) {
  for (QAction* action : bar.findChildren<QAction*>())
    if (action->text() == text) return action;
  return nullptr;
}

// The items attached to a menu bar, their commands recorded.
class Menu : public ::testing::Test {
 protected:
  Menu() { menu.Attach(&bar, &Record, &commands); }

  QApplication* application = TestQtApplication();
  TMenu menu{kItems, 6};
  QMenuBar bar;
  std::vector<UINT> commands;
};

TEST_F(Menu, StateIsReadBackFromTheMenuBar) {
  EXPECT_EQ(menu.GetMenuState(100), MF_GRAYED);
  EXPECT_EQ(menu.GetMenuState(101), 0);
  EXPECT_EQ(menu.GetMenuState(999), -1);

  EXPECT_EQ(menu.EnableMenuItem(100, MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(menu.CheckMenuItem(100, MF_CHECKED), 0);
  QAction* logging = ActionNamed(bar, "&Logging");
  ASSERT_NE(logging, nullptr);
  EXPECT_TRUE(logging->isEnabled());
  EXPECT_TRUE(logging->isChecked());
  EXPECT_EQ(menu.GetMenuState(100), MF_CHECKED);

  // Choosing an item sends its command without flipping the check mark itself.
  logging->trigger();
  EXPECT_EQ(commands, std::vector<UINT>{100});
  EXPECT_EQ(menu.GetMenuState(100), MF_CHECKED);
  EXPECT_EQ(menu.PopupTitles(), (std::vector<std::string>{"&File", "&Help"}));
}

// A check box is drawn only for a checked item; unchecked items show none.
TEST_F(Menu, OnlyCheckedItemsAreCheckable) {
  QAction* logging = ActionNamed(bar, "&Logging");
  QAction* exit = ActionNamed(bar, "&Exit");
  ASSERT_TRUE(logging && exit);
  EXPECT_FALSE(exit->isCheckable());
  EXPECT_FALSE(logging->isCheckable());
  menu.CheckMenuItem(100, MF_CHECKED);
  EXPECT_TRUE(logging->isCheckable());
  menu.CheckMenuItem(100, MF_UNCHECKED);
  EXPECT_FALSE(logging->isCheckable());
  EXPECT_EQ(menu.GetMenuState(100), MF_GRAYED);
  exit->trigger();
  EXPECT_EQ(commands, std::vector<UINT>{101});
  EXPECT_FALSE(exit->isChecked());
}

}  // namespace
