/*
 * Pins down the behaviour of RSimpleList, a linked list with an element count, a built-in cursor
 * and an optional pool of spare nodes. The tests fill small lists, edit or search them and compare
 * contents, count and cursor. The cursor is the state to watch, since walks, searches and edits
 * all move it. The helper that collects the contents walks with that same cursor, so a test has to
 * check the cursor before it collects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/simple_list.h"

namespace {

// The shape of the account database's IP-home record: equality on the address only.
struct HomeIP {
  // Left out of the comparison, so a test can see whether Find brought it back from the stored
  // element.
  int32_t HomeNr;
  uint32_t IPAddr;
  bool operator==(const HomeIP& other) const { return IPAddr == other.IPAddr; }
};

// Walks with the list's own cursor and leaves it on the last element. An empty list gives an empty
// vector, because First answers 0.
std::vector<int> Contents(RSimpleList<int>& list) {
  std::vector<int> values;
  int value;
  for (int more = list.First(value); more; more = list.Next(value)) values.push_back(value);
  return values;
}

// Each Add puts the cursor on the new element, so a filled list starts with its cursor at the end.
RSimpleList<int>& Filled(RSimpleList<int>& list, std::initializer_list<int> values) {
  for (int v : values) list.Add(v);
  return list;
}

TEST(SimpleList, EmptyListAnswersZeroAndChangesNothing) {
  RSimpleList<int> list;
  // A marker value: calls that answer 0 must leave their argument as it was.
  int value = 7;
  EXPECT_EQ(list.First(value), 0);
  EXPECT_EQ(list.Next(value), 0);
  EXPECT_EQ(list.Find(value), 0);
  EXPECT_EQ(list.FindNext(value), 0);
  EXPECT_EQ(list.GetAt(value, 0), 0);
  EXPECT_EQ(value, 7);
  list.Clear();
  list.Remove(7);
  list.RemoveAt(0);
  EXPECT_EQ(list.Count, 0u);
  // An index beyond the end appends, even when the list is empty.
  list.InsertAt(5, 5);
  EXPECT_EQ(Contents(list), std::vector<int>{5});
}

TEST(SimpleList, CursorMovesByIndexAndByWalk) {
  RSimpleList<int> list;
  Filled(list, {10, 20, 30});
  int value;
  ASSERT_EQ(list.GetAt(value, 1), 1);
  EXPECT_EQ(value, 20);
  ASSERT_EQ(list.GetAt(value, 2), 1);
  EXPECT_EQ(value, 30);
  ASSERT_EQ(list.GetAt(value, 0), 1);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(list.CurrentIndex(), 0u);
  EXPECT_EQ(list.GetAt(value, 3), 0);

  // Next on the last element keeps the cursor there.
  list.GetAt(value, 2);
  EXPECT_EQ(list.Next(value), 0);
  EXPECT_EQ(list.CurrentIndex(), 2u);
}

TEST(SimpleList, FindCopiesTheStoredElementBack) {
  RSimpleList<HomeIP> list;
  list.Add({1, 0x0A000001});
  list.Add({2, 0x0A000002});
  // Only the address matches the second element. Find overwrites the probe with the stored record,
  // which turns HomeNr from 0 into 2.
  HomeIP probe = {0, 0x0A000002};
  ASSERT_EQ(list.Find(probe), 1);
  EXPECT_EQ(probe.HomeNr, 2);
  EXPECT_EQ(list.CurrentIndex(), 1u);

  HomeIP absent = {0, 0x0B000000};
  EXPECT_EQ(list.Find(absent), 0);
  HomeIP next;
  EXPECT_EQ(list.Next(next), 0) << "a failed Find leaves no cursor";
}

TEST(SimpleList, FindNextContinuesAndClearsAtTheEnd) {
  RSimpleList<int> list;
  Filled(list, {1, 2, 1, 3});
  // The value 1 stands at indexes 0 and 2. The third search starts behind index 2, passes the 3
  // and runs off the end, which clears the cursor.
  int value = 1;
  ASSERT_EQ(list.Find(value), 1);
  EXPECT_EQ(list.CurrentIndex(), 0u);
  ASSERT_EQ(list.FindNext(value), 1);
  EXPECT_EQ(list.CurrentIndex(), 2u);
  EXPECT_EQ(list.FindNext(value), 0);
  EXPECT_EQ(list.Cursor, nullptr);

  // On the last element FindNext keeps the cursor.
  value = 3;
  ASSERT_EQ(list.Find(value), 1);
  EXPECT_EQ(list.FindNext(value), 0);
  EXPECT_EQ(list.CurrentIndex(), 3u);
  EXPECT_NE(list.Cursor, nullptr);
}

// One edit of the list {1, 2, 3, 4}, whose cursor stands on the 4 unless the edit moves it first.
struct EditCase {
  const char* what;
  void (*edit)(RSimpleList<int>&);
  std::vector<int> contents;
  bool cursor;
  // 0 also where no cursor is left, since CurrentIndex answers 0 then; the flag above tells the
  // two apart.
  unsigned cursorIndex;
};

// Remove sets the cursor to the head, even when nothing matched. RemoveAt leaves it on the element
// that moved into the gap, or nowhere if the last one went; an index out of range changes nothing.
// InsertAt and Add leave it on the new element.
TEST(SimpleList, EditsLeaveTheCursorWhereTheRulesSay) {
  const EditCase cases[] = {
      {"remove absent", [](RSimpleList<int>& l) { int v; l.GetAt(v, 2); l.Remove(9); },
       {1, 2, 3, 4}, true, 0},
      {"remove middle", [](RSimpleList<int>& l) { l.Remove(3); }, {1, 2, 4}, true, 0},
      {"remove at 0", [](RSimpleList<int>& l) { l.RemoveAt(0); }, {2, 3, 4}, true, 0},
      {"remove at 1", [](RSimpleList<int>& l) { l.RemoveAt(1); }, {1, 3, 4}, true, 1},
      {"remove last", [](RSimpleList<int>& l) { l.RemoveAt(3); }, {1, 2, 3}, false, 0},
      {"remove at count", [](RSimpleList<int>& l) { l.RemoveAt(4); }, {1, 2, 3, 4}, true, 3},
      {"remove behind cursor",
       [](RSimpleList<int>& l) { int v; l.GetAt(v, 3); l.RemoveAt(2); }, {1, 2, 4}, true, 2},
      {"insert at 0", [](RSimpleList<int>& l) { l.InsertAt(0, 0); }, {0, 1, 2, 3, 4}, true, 0},
      {"insert at 2", [](RSimpleList<int>& l) { l.InsertAt(9, 2); }, {1, 2, 9, 3, 4}, true, 2},
      {"insert past end", [](RSimpleList<int>& l) { l.InsertAt(9, 7); }, {1, 2, 3, 4, 9}, true,
       4},
      {"add after walk", [](RSimpleList<int>& l) { int v; l.GetAt(v, 1); l.Add(5); },
       {1, 2, 3, 4, 5}, true, 4},
  };
  for (const EditCase& c : cases) {
    RSimpleList<int> list;
    Filled(list, {1, 2, 3, 4});
    c.edit(list);
    // The cursor is checked before Contents, which would move it.
    EXPECT_EQ(list.Cursor != nullptr, c.cursor) << c.what;
    EXPECT_EQ(list.CurrentIndex(), c.cursorIndex) << c.what;
    EXPECT_EQ(list.Count, c.contents.size()) << c.what;
    EXPECT_EQ(Contents(list), c.contents) << c.what;
  }
}

TEST(SimpleList, RecyclingReusesNodesAndFreesThePoolWhenSwitchedOff) {
  RSimpleList<int> list;
  list.SetRecycle(1);
  Filled(list, {1, 2, 3});
  // The node addresses are kept so that the second filling can be recognised as using the same
  // nodes.
  std::vector<RListElem<int>*> nodes;
  for (RListElem<int>* n = list.Head; n; n = n->Next) nodes.push_back(n);
  list.Clear();
  EXPECT_EQ(list.Count, 0u);
  ASSERT_NE(list.Pool, nullptr);
  Filled(list, {4, 5, 6});
  EXPECT_EQ(list.Pool, nullptr) << "three adds take the three pooled nodes";
  for (RListElem<int>* n = list.Head; n; n = n->Next)
    EXPECT_NE(std::find(nodes.begin(), nodes.end(), n), nodes.end());

  // Puts one node into the pool, so that switching recycling off has something to free while 5 and
  // 6 stay in the list.
  list.RemoveAt(0);
  list.SetRecycle(0);
  EXPECT_EQ(list.Pool, nullptr);
  EXPECT_EQ(Contents(list), (std::vector<int>{5, 6}));
}

TEST(SimpleList, StringNodesReleaseTheirTextAlsoFromThePool) {
  // Run under a leak checker this shows that pooled texts are freed with the list.
  auto* list = new RSimpleList<std::string>;
  list->SetRecycle(1);
  // A text of 100 characters is too long for the usual inline storage of std::string, so it has
  // heap memory that a leak checker can miss or find.
  list->Add(std::string(100, 'a'));
  list->Add(std::string(100, 'b'));
  list->RemoveAt(0);
  std::string key = std::string(100, 'b');
  EXPECT_EQ(list->Find(key), 1);
  delete list;
}

TEST(SimpleList, PointerListComparesPointersNotTexts) {
  // Two arrays with equal text but different addresses: a comparison of texts would find the
  // second one.
  char first[] = "same";
  char second[] = "same";
  RSimpleList<char*> list;
  list.Add(first);
  char* probe = second;
  EXPECT_EQ(list.Find(probe), 0);
  list.Remove(second);
  EXPECT_EQ(list.Count, 1u);
  probe = first;
  EXPECT_EQ(list.Find(probe), 1);
}

}  // namespace
