/*
 * Makes the server set-up dialog's controls in code and opens two more editors from its buttons.
 * The constructor follows the field order of RSetupServerStr, because values pass between the
 * record and the controls by position and not by id. EvCommand sends clicks on the two extra
 * buttons to CmIPHomes and CmRatios and leaves the rest to TDialog. The dialog keeps only pointers
 * to the caller's lists, so both must outlive it.
 */
#include "ui/server_setup_dialog.h"

#include "platform/owl/button.h"
#include "platform/owl/edit.h"
#include "platform/owl/static.h"
#include "ui/free_files_dialog.h"
#include "ui/ip_homes_dialog.h"

namespace {

const int kIPHomes = 113;
const int kRatios = 114;

}  // namespace

RFTPSetupServerDialog::RFTPSetupServerDialog(TWindow* parent, RIPHomeList* homes,
                                             RSimpleList<std::string>* freeFiles)
    : TDialog(parent, "SetupServer"), Homes(homes), FreeFiles(freeFiles) {
  SetTemplate("Setup FTP-Server", 8, 40, 20, 191, 227);
  new TGroupBox(this, -1, "Server setup", 6, 4, 179, 202);
  // The record's order: the numbers, the two switches, the four names.
  struct Number {
    int Id;
    const char* Label;
    const char* Placeholder;
    UINT Size;
    bool Minutes;
  };
  const Number numbers[] = {
      {100, "FTP &port number", "99999", sizeof RSetupServerStr::PortNr, false},
      {101, "Max. no. of &users", "999", sizeof RSetupServerStr::MaxNrUsers, false},
      {102, "Max. no. &anonymous", "999", sizeof RSetupServerStr::MaxNrAnonymous, false},
      {108, "&Time-out users", "9999", sizeof RSetupServerStr::TimeoutUser, true},
      {109, "T&ime-out anonymous", "9999", sizeof RSetupServerStr::TimeoutAnonymous, true},
  };
  int y = 16;
  // Five rows 14 apart from y 16 put the last edit at 72 to 84, just above the check box at 88.
  for (const Number& number : numbers) {
    new TStatic(this, -1, number.Label, 12, y + 2, 86, 8);
    new TEdit(this, number.Id, number.Placeholder, 100, y, 48, 12, number.Size, ES_AUTOHSCROLL);
    if (number.Minutes) new TStatic(this, -1, "min.", 152, y + 2, 24, 8);
    y += 14;
  }
  // Box 107 is made before 104 because Security precedes CheckAnonPass in the record.
  new TCheckBox(this, 107, "Enable &security", 12, 88, 166, 10);
  new TCheckBox(this, 104, "&Check anon. passwords", 12, 100, 166, 10);
  const struct {
    int Id;
    const char* Label;
  } names[] = {
      {105, "P&rimary dir change message file"},
      {106, "S&econdary dir change message file"},
      {111, "Primary &file containing 'links'"},
      {112, "Secondary file containing '&links'"},
  };
  y = 114;
  // The fourth edit lands at 114 + 3 * 23 + 9 = 192 and ends at 204, inside the group box that
  // ends at 206.
  for (const auto& name : names) {
    new TStatic(this, -1, name.Label, 12, y, 166, 8);
    // The size of LinkFile serves all four edits, since the four name fields are equally long.
    new TEdit(this, name.Id, "", 12, y + 9, 166, 12, sizeof RSetupServerStr::LinkFile,
              ES_LOWERCASE | ES_AUTOHSCROLL);
    y += 23;
  }
  new TButton(this, IDOK, "OK", 6, 210, 42, 14, true);
  new TButton(this, IDCANCEL, "Cancel", 52, 210, 42, 14);
  new TButton(this, kIPHomes, "IP &Homes", 98, 210, 42, 14);
  new TButton(this, kRatios, "U/&D ratios", 144, 210, 42, 14);
}

void RFTPSetupServerDialog::EvCommand(UINT id, HWND control, UINT notifyCode) {
  if (notifyCode == BN_CLICKED && id == kIPHomes) CmIPHomes();
  else if (notifyCode == BN_CLICKED && id == kRatios) CmRatios();
  else TDialog::EvCommand(id, control, notifyCode);
}

void RFTPSetupServerDialog::CmIPHomes() {
  RFTPSetupIPHomesDialog dialog(this, Homes);
  dialog.Execute();
}

void RFTPSetupServerDialog::CmRatios() {
  RFTPSetupServerRatios dialog(this, FreeFiles);
  dialog.Execute();
}
