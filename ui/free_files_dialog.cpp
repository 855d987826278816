/*
 * Edits the list of file patterns that are free for downloading. The constructor copies the
 * caller's list into EditList, Add and Remove change that copy together with the list box, and
 * only CmOk writes it back, so Cancel leaves the caller's list as it was.
 */
#include "ui/free_files_dialog.h"

#include "platform/owl/button.h"
#include "platform/owl/edit.h"
#include "platform/owl/list_box.h"
#include "platform/owl/static.h"
#include "ui/option_fields.h"

namespace {

const int kPatternEdit = 100;
const int kFreeList = 101;
const int kAdd = 102;
const int kRemove = 103;
// What the operator may type, and the most a pattern is taken from.
const UINT kPatternField = 462;
const size_t kPatternLength = 511;

}  // namespace

// The pointer freeFiles is kept and written to on OK, so the list must outlive the dialog.
RFTPSetupServerRatios::RFTPSetupServerRatios(TWindow* parent, RSimpleList<std::string>* freeFiles)
    : TDialog(parent, "SetupRatios"), ResultList(freeFiles) {
  std::string pattern;
  // GetAt returns false past the last entry, which ends the loop; an empty list gives no rounds.
  for (NativeUInt i = 0; freeFiles->GetAt(pattern, i); ++i) EditList.Add(pattern);
  SetTemplate("Setup Upload/Download Ratios", 8, 40, 40, 330, 126);
  new TGroupBox(this, -1, "Files Free for Downloading", 6, 4, 318, 96);
  new TStatic(this, -1, "&Path/File Name", 12, 16, 130, 8);
  Pattern = new TEdit(this, kPatternEdit, "", 12, 28, 130, 12, kPatternField, ES_AUTOHSCROLL);
  new TStatic(this, -1, "-->", 146, 30, 14, 8);
  new TButton(this, kAdd, "&Add", 162, 27, 44, 14);
  new TButton(this, kRemove, "&Remove", 162, 47, 44, 14);
  new TStatic(this, -1, "<--", 146, 50, 14, 8);
  new TStatic(this, -1, "&Free Files List", 212, 16, 106, 8);
  // The box sorts its lines, so a line's index says nothing about the entry's place in EditList;
  // the two are matched by text.
  FreeList = new TListBox(this, kFreeList, 212, 28, 106, 66, LBS_NOTIFY | LBS_SORT);
  new TStatic(this, -1, "Examples:", 12, 46, 60, 8);
  const char* examples[] = {"index.txt", "*.txt", "c:\\*\\*.txt", "\\pub\\cat??.jpg"};
  for (int i = 0; i < 4; ++i) new TStatic(this, -1, examples[i], 20, 56 + 10 * i, 120, 8);
  new TButton(this, IDOK, "OK", 107, 106, 48, 16, true);
  new TButton(this, IDCANCEL, "Cancel", 175, 106, 48, 16);
}

void RFTPSetupServerRatios::SetupWindow() {
  TDialog::SetupWindow();
  std::string pattern;
  for (NativeUInt i = 0; EditList.GetAt(pattern, i); ++i) FreeList->AddString(pattern.c_str());
}

void RFTPSetupServerRatios::EvCommand(UINT id, HWND control, UINT notifyCode) {
  if (notifyCode == BN_CLICKED && id == kAdd) CmAdd();
  else if (notifyCode == BN_CLICKED && id == kRemove) CmRemove();
  else TDialog::EvCommand(id, control, notifyCode);
}

void RFTPSetupServerRatios::CmAdd() {
  std::string pattern = Pattern->GetText();
  // A pattern of 512 or more characters, or one already listed, is refused and stays in the field.
  // Keeping entries unique lets CmRemove find the right one by its text.
  if (pattern.size() > kPatternLength || EditList.Find(pattern)) {
    RefuseField(*Pattern);
    return;
  }
  Pattern->SetText("");
  // AddString returns the place the sort gave the new line, which is then selected.
  FreeList->SetSelIndex(FreeList->AddString(pattern.c_str()));
  EditList.Add(pattern);
}

void RFTPSetupServerRatios::CmRemove() {
  const int selected = FreeList->GetSelIndex();
  if (selected < 0) {
    MessageBeep(MB_ICONWARNING);
    return;
  }
  // The text is read before the line is deleted, because afterwards the same index means another
  // line or none.
  const std::string pattern = FreeList->GetString(selected);
  FreeList->DeleteString(selected);
  // The removed pattern goes back into the field, fully selected, so an entry can be changed by
  // removing, editing and adding it again.
  Pattern->SetText(pattern.c_str());
  Pattern->SetSelection(0, -1);
  EditList.Remove(pattern);
  Pattern->SetFocus();
}

void RFTPSetupServerRatios::CmOk() {
  // The old entries go first; otherwise those kept in EditList would be added a second time.
  ResultList->Clear();
  std::string pattern;
  for (NativeUInt i = 0; EditList.GetAt(pattern, i); ++i) ResultList->Add(pattern);
  TDialog::CmOk();
}
