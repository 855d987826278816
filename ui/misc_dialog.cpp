#include "ui/misc_dialog.h"

#include "platform/owl/button.h"
#include "platform/owl/edit.h"
#include "platform/owl/static.h"

RFTPSetupMiscellaneous::RFTPSetupMiscellaneous(TWindow* parent)
    : TDialog(parent, "UserMiscellaneous") {
  SetTemplate("User/Group Miscellaneous Setup", 8, 40, 40, 212, 116);
  new TGroupBox(this, -1, "Miscellaneous", 6, 4, 200, 84);
  new TCheckBox(this, 101, "&Disable account", 12, 16, 188, 10);
  new TCheckBox(this, 103, "Show path &relative to homedir", 12, 28, 188, 10);
  new TCheckBox(this, 104, "&Hide 'hidden' files", 12, 40, 188, 10);
  new TCheckBox(this, 105, "&Allow login when max. no. of users is reached", 12, 52, 188, 10);
  new TStatic(this, -1, "&Message file", 12, 70, 46, 8);
  new TEdit(this, 102, "", 60, 68, 140, 12, sizeof(RUserMiscStr::LoginMesFile),
            ES_LOWERCASE | ES_AUTOHSCROLL);
  new TButton(this, IDOK, "OK", 52, 94, 48, 16, true);
  new TButton(this, IDCANCEL, "Cancel", 112, 94, 48, 16);
}
