// The program's own list box: its buffers growing and shrinking fifty at a time, cut texts, the
// notifications it posts, the keys and clicks with their selection rules, and rows repainted one
// at a time.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <functional>
#include <string>
#include <vector>

#include "owl/qt_test_app.h"
#include "platform/message_loop.h"
#include "ui/list_box.h"

namespace {

// A parent window that records the list's notifications (WM_COMMAND codes) as they arrive.
class NotifiedParent : public TWindow {
 public:
  // The message is recorded first and then handed on, so the base class still handles it. The low
  // word of wParam names the control and the high word carries the notification code.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && LOWORD(wParam) == ListId) {
      Codes.push_back(HIWORD(wParam));
      Handles.push_back(lParam);
    }
    return TWindow::WindowProc(message, wParam, lParam);
  }
  static constexpr int ListId = 101;
  std::vector<int> Codes;
  std::vector<LPARAM> Handles;
};

// The Qt application has to exist before a window is created, and the parent before its child. The
// tests read notifications through Pump, since the list posts them and they arrive only once
// messages are dispatched.
struct ListBoxFixture : ::testing::Test {
  void SetUp() override {
    TestQtApplication();
    parent.Create();
    parent.GetWidget()->resize(300, 200);
    list = new RListBox(&parent, 0, 0, 300, 200, NotifiedParent::ListId);
    list->Create();
    parent.Show(SW_SHOW);
    Pump();
  }
  // Delivers the posted notifications and Qt's paints; returns the codes that arrived.
  std::vector<int> Pump() {
    platform::DispatchPendingMessages();
    QCoreApplication::processEvents();
    // Copied and cleared together, so each call returns just the codes that arrived since the one
    // before. Handles is left to grow.
    std::vector<int> codes = parent.Codes;
    parent.Codes.clear();
    return codes;
  }
  // The final Pump throws away the codes posted by the adding, so a test's next Pump sees only
  // what its own operation posted.
  void Fill(int count) {
    for (int i = 0; i < count; ++i) list->AddItem(("item " + std::to_string(i)).c_str());
    Pump();
  }
  NotifiedParent parent;
  RListBox* list = nullptr;  // a child of parent, deleted with it
};

using Codes = std::vector<int>;

// The buffers grow as soon as the count reaches the capacity, not when it would pass it: 49 items
// stay in 50 slots, the 50th raises the capacity to 100 and the 100th to 150. One slot is
// therefore still free after each of these fillings.
TEST_F(ListBoxFixture, BuffersGrowAndShrinkFiftyAtATime) {
  struct Case {
    int Added;
    int Capacity;
  } cases[] = {{1, 50}, {49, 50}, {50, 100}, {51, 100}, {99, 100}, {100, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Added);
    list->Clear();
    list->SetItemLength(50);
    Fill(c.Added);
    EXPECT_EQ(list->GetCount(), c.Added);
    EXPECT_EQ(list->GetCapacity(), c.Capacity);
    EXPECT_EQ(list->GetLineCount(), c.Added);
  }
  // From a capacity of 100 it shrinks back to 50 when the count falls to 49.
  list->SetItemLength(50);
  // SetItemLength has emptied the list; otherwise the 100 items of the last case would push the
  // capacity past 100. Sixty new items grow it once, from 50 to 100.
  Fill(60);
  ASSERT_EQ(list->GetCapacity(), 100);
  while (list->GetCount() > 50) list->DeleteItem(0);
  EXPECT_EQ(list->GetCapacity(), 100);
  // Ten deletions left 50 items and did not change the capacity. The eleventh returns the new
  // count, 49, and shrinks the buffers. Items 0 to 10 are gone, so item 11 comes first.
  EXPECT_EQ(list->DeleteItem(0), 49);
  EXPECT_EQ(list->GetCapacity(), 50);
  EXPECT_STREQ(list->ItemText(0), "item 11");
}

// The cases run in order on one list, and each starts from the items the previous one left, so
// moving or removing a case changes what the later ones must expect. Inserting returns the index
// used, deleting the number of items left, and a refused index gives -1 with no notification.
TEST_F(ListBoxFixture, StorageOperationsAndTheirNotifications) {
  Fill(3);  // item 0, item 1, item 2
  struct Case {
    const char* Name;
    std::function<NativeInt()> Operation;
    NativeInt Returned;
    std::vector<std::string> Items;
    Codes Posted;
  } cases[] = {
      {"insert in the middle", [&] { return list->InsertItem("new", 1); }, 1,
       {"item 0", "new", "item 1", "item 2"}, {LBN_SELCHANGE}},
      {"insert past the end", [&] { return list->InsertItem("x", 5); }, -1,
       {"item 0", "new", "item 1", "item 2"}, {}},
      {"insert at -1 adds", [&] { return list->InsertItem("last", -1); }, 4,
       {"item 0", "new", "item 1", "item 2", "last"}, {LBN_SELCHANGE}},
      {"delete", [&] { return list->DeleteItem(0); }, 4, {"new", "item 1", "item 2", "last"},
       {LBN_SELCHANGE}},
      {"delete outside", [&] { return list->DeleteItem(4); }, -1,
       {"new", "item 1", "item 2", "last"}, {}},
      {"replace keeps quiet", [&] { return list->ReplaceItem("other", 3); }, 3,
       {"new", "item 1", "item 2", "other"}, {}},
      {"replace outside", [&] { return list->ReplaceItem("x", -1); }, -1,
       {"new", "item 1", "item 2", "other"}, {}},
      {"select", [&] { return list->SelectItem(2); }, 0, {"new", "item 1", "item 2", "other"},
       {LBN_SELCHANGE}},
      {"select -1 clears silently", [&] { return list->SelectItem(-1); }, 0,
       {"new", "item 1", "item 2", "other"}, {}},
      {"select outside", [&] { return list->SelectItem(4); }, -1,
       {"new", "item 1", "item 2", "other"}, {}},
      {"clear posts two", [&] {
         list->Clear();
         return NativeInt(0);
       }, 0, {}, {LBN_SELCHANGE, LBN_SELCHANGE}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Operation(), c.Returned);
    EXPECT_EQ(Pump(), c.Posted);
    std::vector<std::string> items;
    for (NativeInt i = 0; i < list->GetCount(); ++i) items.push_back(list->ItemText(i));
    EXPECT_EQ(items, c.Items);
  }
  // Pump does not clear Handles, so its last entry belongs to the final Clear.
  EXPECT_EQ(parent.Handles.back(), reinterpret_cast<LPARAM>(list->GetHandle()));
}

// A change of capacity adds a second LBN_SELCHANGE to the one for the item. The 49th item fits in
// 50 slots and posts one; the 50th grows the buffers and posts two.
TEST_F(ListBoxFixture, GrowingShrinkingAndClearingPostTwice) {
  Fill(48);
  list->AddItem("49th");
  EXPECT_EQ(Pump(), Codes({LBN_SELCHANGE}));
  list->AddItem("50th grows");
  EXPECT_EQ(Pump(), Codes({LBN_SELCHANGE, LBN_SELCHANGE}));
  list->DeleteItem(0);
  EXPECT_EQ(Pump(), Codes({LBN_SELCHANGE, LBN_SELCHANGE}));  // 49 left: shrinks
}

// The item length counts the terminating null, so a length of 50 keeps 49 of the 60 characters,
// and 61 is the shortest that keeps them all.
TEST_F(ListBoxFixture, TextsAreCutToTheItemLength) {
  const std::string sixty(60, 'x');
  struct Case {
    NativeInt Length;
    size_t Kept;
  } cases[] = {{50, 49}, {100, 60}, {61, 60}, {3, 2}, {2, 2}};  // 2 is ignored: the length stays 3
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Length);
    list->SetItemLength(c.Length);
    const NativeInt index = list->AddItem(sixty.c_str());
    EXPECT_EQ(std::string(list->ItemText(index)).size(), c.Kept);
    char buffer[128];
    EXPECT_EQ(list->GetItem(buffer, index), NativeInt(c.Kept));
    EXPECT_EQ(list->GetItem(buffer, list->GetCount()), -1);
  }
}

// Selected counts lines from 1, with 0 for none, while SelectItem takes an index from 0. Start and
// Selected in the cases use the first form.
TEST_F(ListBoxFixture, KeysMoveTheSelection) {
  struct Case {
    const char* Name;
    int Lines;
    NativeInt Start;  // 0: none selected
    std::vector<UINT> Keys;
    NativeInt Selected;
    Codes Posted;
  } cases[] = {
      {"empty list ignores keys", 0, 0, {VK_DOWN, VK_RETURN, VK_END}, 0, {}},
      {"up on line 1 stays and reports", 5, 1, {VK_UP}, 1, {LBN_SELCHANGE}},
      {"up with none selected stays none", 5, 0, {VK_UP}, 0, {LBN_SELCHANGE}},
      {"down from none takes line 1", 5, 0, {VK_DOWN}, 1, {LBN_SELCHANGE}},
      {"down stops at the last", 3, 3, {VK_DOWN}, 3, {LBN_SELCHANGE}},
      {"end and home", 40, 2, {VK_END, VK_HOME}, 1, {LBN_SELCHANGE, LBN_SELCHANGE}},
      {"page down clamps at the end", 5, 1, {VK_NEXT}, 5, {LBN_SELCHANGE}},
      {"page up clamps at line 1", 40, 3, {VK_PRIOR}, 1, {LBN_SELCHANGE}},
      {"enter activates", 5, 2, {VK_RETURN}, 2, {LBN_DBLCLK}},
      {"enter with none only reports", 5, 0, {VK_RETURN}, 0, {LBN_SELCHANGE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clear also drops the selection, which the cases with Start 0 depend on: the case before may
    // have left a line selected.
    list->Clear();
    Fill(c.Lines);
    if (c.Start) list->SelectItem(NativeInt(c.Start - 1));
    Pump();
    for (UINT key : c.Keys) list->ProcessKey(key);
    EXPECT_EQ(list->Selected, c.Selected);
    EXPECT_EQ(Pump(), c.Posted);
  }
}

TEST_F(ListBoxFixture, ALongListScrollsToFollowTheSelection) {
  Fill(100);
  const int visible = list->GetWidget() ? static_cast<QAbstractScrollArea*>(list->GetWidget())
                                                  ->viewport()->height() / list->GetLineHeight()
                                        : 0;
  ASSERT_GT(visible, 2);
  EXPECT_TRUE(list->IsScrollBarShown());
  EXPECT_EQ(list->GetScrollRange(), 100 - visible);
  list->ProcessKey(VK_END);
  EXPECT_EQ(list->Selected, 100);
  EXPECT_EQ(list->GetScrollPos(), 100 - visible);
  list->ProcessKey(VK_HOME);
  EXPECT_EQ(list->GetScrollPos(), 0);
  for (int i = 0; i < visible; ++i) list->ProcessKey(VK_DOWN);
  EXPECT_EQ(list->Selected, visible + 1);
  EXPECT_EQ(list->GetScrollPos(), 1);  // the new line at the bottom
  list->ProcessKey(VK_NEXT);
  EXPECT_EQ(list->Selected, 2 * visible);
  EXPECT_EQ(list->GetScrollPos(), visible);
  // Selecting by index puts the item at the top instead of scrolling just far enough. Position 79
  // lies within the scroll range only while at most 21 lines are visible.
  list->SelectItem(79);
  EXPECT_EQ(list->GetScrollPos(), 79);
  list->Clear();
  Fill(2);
  EXPECT_FALSE(list->IsScrollBarShown());
}

TEST_F(ListBoxFixture, ClicksSelectAndDoubleClicksActivate) {
  Fill(3);
  const int row = list->GetLineHeight();
  list->EvLButtonDown(10, row + row / 2);  // line 2
  EXPECT_EQ(list->Selected, 2);
  list->EvLButtonDblClk(10, row + row / 2);
  EXPECT_EQ(Pump(), Codes({LBN_SELCHANGE, LBN_DBLCLK}));
  // Below the last line: the selection stays, is reported, and a double click does nothing.
  list->EvLButtonDown(10, 10 * row);
  list->EvLButtonDblClk(10, 10 * row);
  EXPECT_EQ(list->Selected, 2);
  EXPECT_EQ(Pump(), Codes({LBN_SELCHANGE}));
}

TEST_F(ListBoxFixture, AReplacedRowAloneIsRepaintedLater) {
  Fill(10);
  list->SelectItem(0);
  Pump();
  // Reading the counter also resets it, so this drops the rows painted while filling and
  // selecting.
  list->TakePaintedLineCount();
  list->ReplaceItem("changed", 5);
  EXPECT_EQ(list->TakePaintedLineCount(), 0);  // no paint forced at once
  Pump();
  EXPECT_EQ(list->TakePaintedLineCount(), 1);
  EXPECT_STREQ(list->ItemText(5), "changed");
  EXPECT_EQ(list->Selected, 1);
}

// A list window whose lines are all unselectable scrolls by the keys instead.
TEST(ListWindowTest, NothingSelectableScrollsByPages) {
  TestQtApplication();
  TWindow parent;
  parent.Create();
  auto* window = new RListWindow(&parent, "lines", 20, 5);
  window->Create();
  std::vector<std::string> texts(40, "line");
  std::vector<char*> lines;
  // The window is given pointers into texts, so texts must not be resized while the window uses
  // them.
  for (std::string& text : texts) lines.push_back(text.data());
  std::vector<NativeInt> none(40, 0);
  window->SetLines(40, lines.data(), none.data());
  const int page = static_cast<QAbstractScrollArea*>(window->GetWidget())->viewport()->height() /
                   window->GetLineHeight();
  ASSERT_GT(page, 0);
  window->ProcessKey(VK_NEXT);
  EXPECT_EQ(window->GetScrollPos(), page);
  EXPECT_EQ(window->Selected, 0);
  window->ProcessKey(VK_DOWN);
  EXPECT_EQ(window->GetScrollPos(), page + 1);
  window->EvLButtonDown(5, 1);
  EXPECT_EQ(window->Selected, 0);
  // With some selectable lines, Up past the first of them only scrolls to the top.
  none[10] = 1;
  window->SetLines(40, lines.data(), none.data());
  window->ProcessKey(VK_DOWN);
  EXPECT_EQ(window->Selected, 11);
  window->ProcessKey(VK_UP);
  EXPECT_EQ(window->Selected, 11);
  EXPECT_EQ(window->GetScrollPos(), 0);
}

}  // namespace
