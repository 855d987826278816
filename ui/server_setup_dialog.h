// RFTPSetupServerDialog: Setup > FTP-Server...'s dialog over its RSetupServerStr: the port, the
// user limits and idle time-outs, security and the anonymous password check, the message and
// link file names, and the buttons that open the IP homes and free-files editors over the two
// lists the caller owns. OK reads the controls back into the record; the caller checks and
// applies it.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/simple_list.h"
#include "platform/owl/dialog.h"
#include "ui/ip_home.h"

// The dialog's transfer buffer, in the order the dialog makes its controls. The number fields
// are wide enough for any 32-bit number, so a stored value is shown whole and never cut.
struct RSetupServerStr {
  char PortNr[12];             // edit 100, "%u"
  char MaxNrUsers[12];         // edit 101, "%d"; empty: no limit
  char MaxNrAnonymous[12];     // edit 102
  char TimeoutUser[12];        // edit 108, minutes; empty: none
  char TimeoutAnonymous[12];   // edit 109
  NativeUInt Security;         // check box 107 "Enable security"
  NativeUInt CheckAnonPass;    // check box 104 "Check anon. passwords"
  char DirChangeMesFile[160];  // edit 105, lower case
  char DirChangeMesFile2[160]; // edit 106
  char LinkFile[160];          // edit 111
  char LinkFile2[160];         // edit 112
};

static_assert(offsetof(RSetupServerStr, Security) == 5 * 12);
static_assert(offsetof(RSetupServerStr, DirChangeMesFile) == 5 * 12 + 2 * sizeof(NativeUInt));
static_assert(sizeof(RSetupServerStr) == 5 * 12 + 2 * sizeof(NativeUInt) + 4 * 160);

class RFTPSetupServerDialog : public TDialog {
 public:
  RFTPSetupServerDialog(TWindow* parent, RIPHomeList* homes, RSimpleList<std::string>* freeFiles);

  void EvCommand(UINT id, HWND control, UINT notifyCode) override;
  // Button 113: the IP homes editor over the homes list.
  void CmIPHomes();
  // Button 114: the free-files editor over the free-files list.
  void CmRatios();

 private:
  RIPHomeList* Homes;
  RSimpleList<std::string>* FreeFiles;
};
