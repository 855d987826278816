#include "ui/new_name_dialog.h"

#include "platform/owl/button.h"
#include "platform/owl/edit.h"
#include "platform/owl/static.h"

RFTPNewName::RFTPNewName(TWindow* parent) : TDialog(parent, "NewName") {
  SetTemplate("New Name", 8, 40, 40, 168, 52);
  new TStatic(this, -1, "&Name", 6, 8, 24, 8);
  Name = new TEdit(this, 101, "", 32, 6, 130, 12, NameSize, ES_AUTOHSCROLL);
  new TButton(this, IDOK, "OK", 32, 28, 44, 16, true);
  new TButton(this, IDCANCEL, "Cancel", 84, 28, 44, 16);
}
