// The name of a new user or group, exchanged with the caller's 50-character buffer through the
// transfer buffer: OK puts the name in as typed (blanks included), Cancel leaves it untouched.
#pragma once

#include "platform/owl/dialog.h"

class TEdit;

class RFTPNewName : public TDialog {
 public:
  // The size of the caller's name buffer.
  static constexpr int NameSize = 50;
  explicit RFTPNewName(TWindow* parent);
  TEdit* GetNameEdit() const { return Name; }

 private:
  TEdit* Name;
};
