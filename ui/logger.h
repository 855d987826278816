// A read-only multi-line edit control used as a scrolling log: it holds at most Capacity
// characters and drops its oldest lines ten at a time to make room.
#pragma once

#include "platform/non_copyable.h"
#include "platform/owl/edit.h"
#include "platform/owl/window.h"

struct RLogFont {
  const char* Face;
  int PixelHeight;
  int Weight;
};

class RLogger : private NonCopyable {
 public:
  // Creates the edit control as a child of the parent (whose window exists) and shows it.
  RLogger(TWindow* parent, int id, int capacity, const RLogFont* font = nullptr);
  ~RLogger();

  HINSTANCE GetInstance() const { return Instance; }
  TEdit* GetHandle() const { return Edit; }
  int GetCapacity() const { return Capacity; }

  void Show();
  // Fits the control into the parent's client area and scrolls to the last line.
  void Fit(bool force);
  void AddLine(const char* text);
  void Clear();
  void Copy();
  void DeleteFirstHalf();

  // The last parent client size that Fit fitted to, kept for all loggers together.
  static void LastFittedSize(int& width, int& height);
  static void ForgetFittedSize();

 protected:
  int Id;
  int Capacity;
  int FontGiven;
  HINSTANCE Instance;
  TEdit* Edit;
  RLogFont Font;
  float PixelsPerPoint;
  int LineHeight;
  TWindow* Parent;
};
