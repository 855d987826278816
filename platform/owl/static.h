// Texts of a dialog that the operator cannot change: static texts and group boxes, whose
// captions the program may change (SetText). Neither takes room in a transfer buffer.
#pragma once

#include "platform/owl/dialog.h"

class TStatic : public TControl {
 public:
  TStatic(TWindow* parent, int id, const char* text, int x, int y, int width, int height)
      : TControl(parent, id, Static, text, x, y, width, height) {}
};

class TGroupBox : public TControl {
 public:
  TGroupBox(TWindow* parent, int id, const char* text, int x, int y, int width, int height)
      : TControl(parent, id, GroupBox, text, x, y, width, height) {}
};
