// The miscellaneous options of a user or group over its RUserMiscStr: the account switch, the
// path and listing flags, login beyond the user limit and the login message file. OK reads the
// controls back into the record; Cancel leaves it.
#pragma once

#include "platform/owl/dialog.h"
#include "ui/user_option_records.h"

class RFTPSetupMiscellaneous : public TDialog {
 public:
  explicit RFTPSetupMiscellaneous(TWindow* parent);
};
