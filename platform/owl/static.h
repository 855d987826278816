// Texts of a dialog that the operator cannot change: static texts and group boxes, whose
// captions the program may change (SetText). Neither takes room in a transfer buffer.
// A static text's "&" marks its mnemonic, which moves the focus to the first control made after
// it that takes the focus (the edit it labels); a TControl of kind Static shows "&" as it is.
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
