/*
 * Edits two lists of text lines in two multi-line edits and writes them back only after a change.
 * SetupWindow fills the edits through FillEdit; CmOk asks both for their modified flag and, if
 * either is set, rebuilds both lists through StoreEdit, which passes each line through StoredLine.
 * The lists and the changed flag belong to the caller and must outlive the dialog.
 */
#include "ui/signon_dialog.h"

#include "platform/owl/button.h"
#include "platform/owl/edit.h"
#include "platform/owl/static.h"

namespace {

const int kSignOnEdit = 101;
const int kSignOffEdit = 102;
// The most bytes of a line read from an edit before it is cut to the stored length.
const int kLineReadLength = 158;
// U+009F in UTF-8.
const char kApplicationCommand[] = "\xC2\x9F";

// UTF-8 continuation bytes have the top bits 10: 0x9F is one, the lead byte 0xC2 is not.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

RFTPSetupSignDialog::RFTPSetupSignDialog(TWindow* parent, RSignLines* signOnLines,
                                         RSignLines* signOffLines, int* changed)
    : TDialog(parent, "SetupSign"), SignOnLines(signOnLines), SignOffLines(signOffLines),
      Changed(changed) {
  *Changed = 0;
  SetTemplate("Setup Signon/Signoff Text", 8, 20, 20, 324, 226);
  new TStatic(this, -1, "&Signon message", 8, 6, 120, 8);
  SignOnEdit = new TEdit(this, kSignOnEdit, "", 8, 16, 308, 84, 0, ES_MULTILINE);
  new TStatic(this, -1, "Signo&ff message", 8, 106, 120, 8);
  SignOffEdit = new TEdit(this, kSignOffEdit, "", 8, 116, 308, 84, 0, ES_MULTILINE);
  new TButton(this, IDOK, "OK", 96, 206, 50, 14, true);
  new TButton(this, IDCANCEL, "Cancel", 178, 206, 50, 14);
}

void RFTPSetupSignDialog::SetupWindow() {
  TDialog::SetupWindow();
  SignOnEdit->SetFixedFont();
  SignOffEdit->SetFixedFont();
  FillEdit(SignOnEdit, *SignOnLines);
  FillEdit(SignOffEdit, *SignOffLines);
}

void RFTPSetupSignDialog::FillEdit(TEdit* edit, const RSignLines& lines) {
  for (const std::string& line : lines) {
    edit->SetSelection(edit->GetTextLen(), edit->GetTextLen());
    edit->Insert((line + "\r\n").c_str());
  }
  // The inserts above must not count as the operator's change, or CmOk would rewrite untouched
  // lists.
  edit->ClearModify();
  edit->SetSelection(1, 1);
}

void RFTPSetupSignDialog::CmOk() {
  if (SignOnEdit->IsModified() || SignOffEdit->IsModified()) {
    *Changed = 1;
    StoreEdit(SignOnEdit, *SignOnLines);
    StoreEdit(SignOffEdit, *SignOffLines);
  }
  TDialog::CmOk();
}

void RFTPSetupSignDialog::StoreEdit(TEdit* edit, RSignLines& lines) {
  lines.clear();
  const int count = edit->GetNumLines();
  for (int i = 0; i < count; ++i) {
    // FillEdit ends each line with a line break, which leaves an empty last line; storing it would
    // add a line at each edit.
    if (i == count - 1 && edit->GetLineLength(i) == 0) continue;
    char line[kLineReadLength + 1];
    if (!edit->GetLine(line, sizeof line, i)) line[0] = '\0';
    lines.push_back(StoredLine(line));
  }
}

std::string RFTPSetupSignDialog::StoredLine(const std::string& line) {
  std::string stored = line;
  if (stored.size() > static_cast<size_t>(StoredLineLength)) {
    // With a two-byte character at 149 and 150, length steps back to 149 and the whole character
    // goes.
    size_t length = StoredLineLength;
    while (length > 0 && IsContinuationByte(stored[length])) --length;
    stored.resize(length);
  }
  // Loops because removing one kind of trailing character can uncover another, as in a blank
  // before U+009F before a tab.
  for (;;) {
    if (!stored.empty() && (stored.back() == ' ' || stored.back() == '\t')) {
      stored.pop_back();
    } else if (stored.size() >= 2 && stored.compare(stored.size() - 2, 2, kApplicationCommand) == 0) {
      stored.resize(stored.size() - 2);
    } else {
      return stored;
    }
  }
}
