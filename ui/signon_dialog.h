// RFTPSetupSignDialog: Setup > Signon/off...'s dialog, the sign-on and sign-off text in two
// multi-line edits in a fixed-pitch font. It works on the handler's two lists of lines: filled
// from them at set-up, and, at OK when either edit was changed by the operator, both lists are
// replaced by the edits' lines and *changed is set.
#pragma once

#include <string>
#include <vector>

#include "platform/owl/dialog.h"

class TEdit;

using RSignLines = std::vector<std::string>;

class RFTPSetupSignDialog : public TDialog {
 public:
  // The most bytes of a line that are stored; a longer line is cut at a character boundary.
  static constexpr int StoredLineLength = 150;

  RFTPSetupSignDialog(TWindow* parent, RSignLines* signOnLines, RSignLines* signOffLines,
                      int* changed);

  void SetupWindow() override;
  void CmOk() override;

  TEdit* GetSignOnEdit() const { return SignOnEdit; }
  TEdit* GetSignOffEdit() const { return SignOffEdit; }

  // One line as it is stored: at most StoredLineLength bytes, without trailing blanks, tabs and
  // U+009F characters, never cut inside a character.
  static std::string StoredLine(const std::string& line);

 private:
  void FillEdit(TEdit* edit, const RSignLines& lines);
  void StoreEdit(TEdit* edit, RSignLines& lines);

  TEdit* SignOnEdit;
  TEdit* SignOffEdit;
  RSignLines* SignOnLines;
  RSignLines* SignOffLines;
  int* Changed;
};
