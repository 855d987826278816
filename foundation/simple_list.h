// RSimpleList<T>: the program's one collection. A singly linked list of copied values with a
// cursor, a remembered search key and an optional private pool of freed nodes, so the hot paths
// (socket list, session list, reply queues) add and remove without heap traffic.
//
// Equality is T's own operator with the caller's value on the left. The list never frees what
// a stored pointer points to. Results are 1/0 in the build's int width.
#pragma once

#include "platform/non_copyable.h"
#include "platform/windows.h"

template <class T>
struct RListElem {
  T Value;
  RListElem* Next;
};

template <class T>
class RSimpleList : private NonCopyable {
 public:
  RSimpleList() = default;
  ~RSimpleList() {
    SetRecycle(0);
    Clear();
  }

  // Switching recycling off frees the pool; switching it on keeps the list as it is.
  void SetRecycle(NativeInt on) {
    if (!on && Recycle) {
      while (Pool) {
        RListElem<T>* node = Pool;
        Pool = node->Next;
        delete node;
      }
    }
    Recycle = on;
  }

  void Clear() {
    if (!Head) return;
    while (Head) {
      RListElem<T>* node = Head;
      Head = node->Next;
      Release(node);
    }
    Cursor = nullptr;
    Count = 0;
    CursorIndex = 0;
  }

  // Continues the last Find from the cursor; a search that runs off the end clears the cursor.
  NativeInt FindNext(T& value) {
    if (!Cursor || !Cursor->Next) return 0;
    while (Cursor->Next) {
      Cursor = Cursor->Next;
      ++CursorIndex;
      if (Key == Cursor->Value) {
        value = Cursor->Value;
        return 1;
      }
    }
    return NotFound();
  }

  // Found: the whole stored element is copied back, so a caller may fill only the compared
  // fields and receive the rest.
  NativeInt Find(T& value) {
    if (!Head) return 0;
    NativeUInt index = 0;
    for (RListElem<T>* node = Head; node; node = node->Next, ++index) {
      if (value == node->Value) {
        Cursor = node;
        CursorIndex = index;
        Key = value;
        value = node->Value;
        return 1;
      }
    }
    return NotFound();
  }

  NativeInt Next(T& value) {
    if (!Cursor || !Cursor->Next) return 0;
    Cursor = Cursor->Next;
    ++CursorIndex;
    value = Cursor->Value;
    return 1;
  }

  NativeInt First(T& value) {
    if (!Head) return 0;
    Cursor = Head;
    CursorIndex = 0;
    value = Head->Value;
    return 1;
  }

  NativeUInt CurrentIndex() const { return Cursor ? CursorIndex : 0; }

  NativeInt GetAt(T& value, NativeUInt index) {
    if (index >= Count) return 0;
    PositionAt(index, Cursor && index >= CursorIndex);
    value = Cursor->Value;
    return 1;
  }

  // Found or not, the cursor ends on the head.
  void Remove(const T& value) {
    if (!Head) return;
    RListElem<T>* previous = nullptr;
    for (RListElem<T>* node = Head; node; previous = node, node = node->Next) {
      if (value == node->Value) {
        if (previous)
          previous->Next = node->Next;
        else
          Head = node->Next;
        Release(node);
        --Count;
        break;
      }
    }
    Cursor = Head;
    CursorIndex = 0;
  }

  void RemoveAt(NativeUInt index) {
    if (index >= Count) return;
    RListElem<T>* node;
    if (index == 0) {
      node = Head;
      Head = node->Next;
      Cursor = Head;
      CursorIndex = 0;
    } else {
      PositionAt(index - 1, Cursor && index > CursorIndex);
      node = Cursor->Next;
      Cursor->Next = node->Next;
      Cursor = node->Next;
      CursorIndex = index;
    }
    Release(node);
    --Count;
  }

  void InsertAt(const T& value, NativeUInt index) {
    if (index >= Count) {
      Add(value);
      return;
    }
    RListElem<T>* node = Take(value);
    if (index == 0) {
      node->Next = Head;
      Head = node;
      Cursor = node;
      CursorIndex = 0;
    } else {
      PositionAt(index - 1, Cursor && index > CursorIndex);
      node->Next = Cursor->Next;
      Cursor->Next = node;
      Cursor = node;
      CursorIndex = index;
    }
    ++Count;
  }

  // Walks on from the cursor, so an Add right after an Add does not walk at all.
  void Add(const T& value) {
    RListElem<T>* node = Take(value);
    if (!Head) {
      Head = node;
      Cursor = node;
      CursorIndex = 0;
      Count = 1;
      return;
    }
    if (!Cursor) {
      Cursor = Head;
      CursorIndex = 0;
    }
    while (Cursor->Next) {
      Cursor = Cursor->Next;
      ++CursorIndex;
    }
    Cursor->Next = node;
    Cursor = node;
    ++CursorIndex;
    ++Count;
  }

  NativeUInt GetCount() const { return Count; }

  RListElem<T>* Cursor = nullptr;
  RListElem<T>* Head = nullptr;
  T Key{};
  NativeUInt Count = 0;
  NativeUInt CursorIndex = 0;
  NativeInt Recycle = 0;
  RListElem<T>* Pool = nullptr;

 private:
  // A search that finds nothing leaves no cursor.
  NativeInt NotFound() {
    Cursor = nullptr;
    CursorIndex = 0;
    return 0;
  }

  // Leaves the cursor on node `index`, walking from the cursor only when it lies before it.
  void PositionAt(NativeUInt index, bool fromCursor) {
    if (!fromCursor) {
      Cursor = Head;
      CursorIndex = 0;
    }
    while (CursorIndex < index) {
      Cursor = Cursor->Next;
      ++CursorIndex;
    }
  }

  RListElem<T>* Take(const T& value) {
    if (Pool) {
      RListElem<T>* node = Pool;
      Pool = node->Next;
      node->Next = nullptr;
      node->Value = value;
      return node;
    }
    return new RListElem<T>{value, nullptr};
  }

  void Release(RListElem<T>* node) {
    if (Recycle) {
      node->Next = Pool;
      Pool = node;
    } else {
      delete node;
    }
  }
};
