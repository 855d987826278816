/*
 * Edits one path in a field and hands it back through the caller's buffer only when OK accepts it.
 * Typed and browsed paths both end up in the field, so CmOk is the one place where the text is
 * trimmed, checked by AcceptRulePath and copied out.
 */
#include "ui/add_path_dialog.h"

#include <string>

#include "platform/owl/button.h"
#include "platform/owl/edit.h"
#include "platform/owl/message_box.h"
#include "platform/owl/static.h"
#include "resources/string_table.h"
#include "ui/browse_path_dialog.h"
#include "ui/path_text.h"

namespace {

const int kBrowseButton = 200;
const int kPathEdit = 101;
const size_t kBrowseBufferSize = 512;

}  // namespace

bool AcceptRulePath(std::string& text) {
  // An empty path passes, so OK on an empty field stores an empty text.
  if (text.empty()) return true;
  if (HasControlCharacters(text)) return false;
  // "c:\pub\" becomes "c:\pub", while "\" and "c:\" stay, because their first backslash is also
  // the last character.
  if (text.back() == '\\' && text.find('\\') != text.size() - 1) text.pop_back();
  // Device names: LPT1:, PRN: and the like.
  if (text.size() >= 4 && (text[3] == ':' || (text.size() >= 5 && text[4] == ':'))) return true;
  // What is left must start at a root: "pub" fails here, "c:pub\a" on the next line for want of a
  // backslash after the colon, and "pub\a" on the one after.
  if (text.find('\\') == std::string::npos) return false;
  if (text.size() > 1 && text[1] == ':' && (text.size() < 3 || text[2] != '\\')) return false;
  if (text.size() > 1 && text[1] != ':' && text[0] != '\\') return false;
  return true;
}

RFTPAddPath::RFTPAddPath(TWindow* parent, char* buffer, size_t size)
    : TDialog(parent, "AddEditPath"), Buffer(buffer), Size(size) {
  SetTemplate("Path Name", 8, 40, 40, 232, 52);
  new TStatic(this, -1, "&Path", 6, 8, 20, 8);
  Path = new TEdit(this, kPathEdit, "", 28, 6, 198, 12, static_cast<UINT>(size),
                   ES_LOWERCASE | ES_AUTOHSCROLL);
  new TButton(this, IDOK, "OK", 28, 28, 44, 16, true);
  new TButton(this, IDCANCEL, "Cancel", 80, 28, 44, 16);
  new TButton(this, kBrowseButton, "&Browse", 182, 28, 44, 16);
}

void RFTPAddPath::SetupWindow() {
  TDialog::SetupWindow();
  Path->SetText(Buffer);
}

void RFTPAddPath::EvCommand(UINT id, HWND control, UINT notifyCode) {
  if (id == kBrowseButton && notifyCode == BN_CLICKED) CmBrowse();
  else TDialog::EvCommand(id, control, notifyCode);
}

void RFTPAddPath::CmOk() {
  std::string text = TrimmedText(Path->GetText());
  bool accepted = AcceptRulePath(text);
  if (accepted && CopyWhole(text, Buffer, Size)) {
    TDialog::CmOk();
    return;
  }
  MessageBeep(MB_ICONEXCLAMATION);
  // A well-formed path that does not fit the buffer gets the beep alone.
  if (!accepted)
    StringMessageBox(GetModule(), GetHandle(), IDS_BOX_INVALID_PATH, MB_OK | MB_ICONEXCLAMATION);
}

void RFTPAddPath::CmBrowse() {
  char path[kBrowseBufferSize];
  if (!CopyWhole(Path->GetText(), path, sizeof path)) {
    MessageBeep(MB_ICONEXCLAMATION);
    return;
  }
  // The browser works on this local copy, so cancelling it leaves the field as it was.
  RFTPBrowsePath browser(this, path, sizeof path);
  if (browser.Execute() == IDOK) Path->SetText(path);
}
