// The path of an access rule, entered or edited and checked for its form: a full path from the
// root, with or without a drive letter, or a device name such as LPT1:. Browse picks it from
// the drives. OK puts the accepted path into the caller's buffer; Cancel leaves it untouched.
#pragma once

#include <cstddef>
#include <string>

#include "platform/owl/dialog.h"

class TEdit;

class RFTPAddPath : public TDialog {
 public:
  // buffer[size] holds the path to start with and gets the result (at most size - 1
  // characters; a longer one is refused, never cut).
  RFTPAddPath(TWindow* parent, char* buffer, size_t size);
  void SetupWindow() override;
  void CmOk() override;
  void EvCommand(UINT id, HWND control, UINT notifyCode) override;
  // Browse: the text of the path field walked in the directory browser.
  void CmBrowse();

  TEdit* GetPathEdit() const { return Path; }

 private:
  char* Buffer;
  size_t Size;
  TEdit* Path;
};

// The form check of a rule path, on a trimmed text: true when accepted, with the text changed
// as accepted (a final '\' removed unless it is the only one). A control character is refused.
bool AcceptRulePath(std::string& text);
