// Walks the drives and directories of the drive layer to pick a path: the path field, the
// directories below it (with ".." where the directory has it) and a line per drive of
// dosdevices/. A double click on a line goes there; OK on a path typed by the operator shows
// that path first, and OK again takes it. The path is not checked for existence; one holding a
// control character is refused with the warning beep.
#pragma once

#include <cstddef>
#include <string>

#include "platform/owl/dialog.h"

class TEdit;
class TListBox;

class RFTPBrowsePath : public TDialog {
 public:
  // buffer[size] holds the path to start with (empty: the drive layer's current directory) and
  // gets the result (at most size - 1 characters; a longer one is refused, never cut).
  RFTPBrowsePath(TWindow* parent, char* buffer, size_t size);
  void SetupWindow() override;
  void CmOk() override;
  void EvCommand(UINT id, HWND control, UINT notifyCode) override;
  // The path field's text made the browsed directory, and the list filled from it.
  void Refresh();
  // Goes to the selected line: "..", a drive, or a directory below the path.
  void EvListDblClk();

  TEdit* GetPathEdit() const { return Path; }
  TListBox* GetDirectoryList() const { return Directories; }

 private:
  char* Buffer;
  size_t Size;
  TEdit* Path;
  TListBox* Directories;
};
