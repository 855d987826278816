// Push buttons, check boxes and automatic radio buttons of a dialog. A click by the operator
// notifies the parent with BN_CLICKED; a state set by the program does not notify.
#pragma once

#include "platform/owl/dialog.h"

class TGroupBox;

class TButton : public TControl {
 public:
  // isDefault: the default push button, pressed by Enter; while another push button has the
  // focus, Enter presses that one instead.
  TButton(TWindow* parent, int id, const char* text, int x, int y, int width, int height,
          bool isDefault = false)
      : TControl(parent, id, isDefault ? DefPushButton : PushButton, text, x, y, width, height) {}
};

// Transfers one NativeUInt: BF_CHECKED or BF_UNCHECKED.
class TCheckBox : public TControl {
 public:
  TCheckBox(TWindow* parent, int id, const char* text, int x, int y, int width, int height)
      : TControl(parent, id, CheckBox, text, x, y, width, height) {}
  void Check() { SetCheck(BF_CHECKED); }
  void Uncheck() { SetCheck(BF_UNCHECKED); }

 protected:
  TCheckBox(TWindow* parent, int id, TKind kind, const char* text, int x, int y, int width,
            int height)
      : TControl(parent, id, kind, text, x, y, width, height) {}
};

// A click checks the button and unchecks the other radio buttons of its group: those made with
// the same group box (or all made without one). The arrow keys move the focus and the check to
// the group's next or previous button, round at its ends, notifying as a click does.
class TRadioButton : public TCheckBox {
 public:
  TRadioButton(TWindow* parent, int id, const char* text, int x, int y, int width, int height,
               TGroupBox* group = nullptr);
};
