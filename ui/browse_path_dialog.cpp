#include "ui/browse_path_dialog.h"

#include <vector>

#include "platform/drives.h"
#include "platform/find_file.h"
#include "platform/owl/button.h"
#include "platform/owl/edit.h"
#include "platform/owl/list_box.h"
#include "platform/owl/static.h"
#include "ui/path_text.h"

namespace {

const int kDirectoryList = 101;
const int kPathEdit = 102;
// The longest path the browser walks.
const size_t kPathLimit = 511;
// Matches no file, so the directory fill adds only its drive lines.
const char kNoFile[] = "dontexis.ttt";

// The names of the directories the search pattern finds, "." left out. TARVIX20 searches as
// DOS does, so names come as their 8.3 aliases.
std::vector<std::string> DirectoryNames(const std::string& pattern) {
  std::vector<std::string> names;
#ifdef TARVIX20
  find_t found;
  if (_dos_findfirst(pattern.c_str(), _A_SUBDIR | _A_HIDDEN, &found) != 0) return names;
  do {
    if ((found.attrib & _A_SUBDIR) && std::string(found.name) != ".") names.push_back(found.name);
  } while (_dos_findnext(&found) == 0);
#else
  WIN32_FIND_DATA found;
  HANDLE search = FindFirstFile(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && std::string(found.cFileName) != ".")
      names.push_back(found.cFileName);
  } while (FindNextFile(search, &found));
  FindClose(search);
#endif
  return names;
}

}  // namespace

RFTPBrowsePath::RFTPBrowsePath(TWindow* parent, char* buffer, size_t size)
    : TDialog(parent, "BrowsePath"), Buffer(buffer), Size(size) {
  SetTemplate("Browse Directories", 8, 40, 40, 200, 156);
  new TStatic(this, -1, "&Path", 6, 6, 60, 8);
  Path = new TEdit(this, kPathEdit, "", 6, 16, 188, 12, kPathLimit + 1, ES_AUTOHSCROLL);
  new TStatic(this, -1, "&Directories", 6, 34, 80, 8);
  Directories = new TListBox(this, kDirectoryList, 6, 44, 132, 106, LBS_SORT | LBS_NOTIFY);
  new TButton(this, IDOK, "OK", 146, 44, 48, 16, true);
  new TButton(this, IDCANCEL, "Cancel", 146, 64, 48, 16);
}

void RFTPBrowsePath::SetupWindow() {
  TDialog::SetupWindow();
  std::string start = Buffer;
  if (start.empty()) {
    start = platform::DriveCurrentDirectory();
    if (start.size() > kPathLimit) start.clear();
  }
  Path->SetText(start.c_str());
  Refresh();
}

void RFTPBrowsePath::EvCommand(UINT id, HWND control, UINT notifyCode) {
  if (id == kDirectoryList && notifyCode == LBN_DBLCLK) EvListDblClk();
  else TDialog::EvCommand(id, control, notifyCode);
}

void RFTPBrowsePath::Refresh() {
  std::string path = TrimmedText(Path->GetText());
  if (path.size() == 2 && path[1] == ':') {
    path += '\\';
    Path->SetText(path.c_str());
  } else if (path.size() > 3 && path.back() == '\\') {
    path.pop_back();
    Path->SetText(path.c_str());
  }
  Directories->ClearList();
  // A path too long to walk is searched nowhere: only the drives are listed.
  if (path.size() <= kPathLimit) {
    std::string pattern = path;
    if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
    pattern += "*.*";
    for (const std::string& name : DirectoryNames(pattern))
      Directories->AddString(LowerAscii(name).c_str());
  }
  Directories->DirectoryList(DDL_DRIVES, kNoFile);
  Path->SetSelection(-1, -1);
}

void RFTPBrowsePath::EvListDblClk() {
  int selected = Directories->GetSelIndex();
  if (selected < 0) return;
  std::string line = Directories->GetString(selected);
  std::string path = TrimmedText(Path->GetText());
  if (line == "..") {
    size_t last = path.rfind('\\');
    if (last == std::string::npos) return;
    path.resize(last);
  } else if (!line.empty() && line[0] == '[') {
    if (line.size() < 3) return;
    path = std::string(1, line[2]) + ":\\";
  } else {
    if (path.empty() || path.back() != '\\') path += '\\';
    path += line;
  }
  // A name with a control character is listed, but cannot be a path of the configuration.
  if (path.size() > kPathLimit || HasControlCharacters(path)) {
    MessageBeep(MB_ICONEXCLAMATION);
    return;
  }
  Path->SetText(path.c_str());
  Refresh();
}

void RFTPBrowsePath::CmOk() {
  if (Path->IsModified()) {
    // The operator typed a path: show it first.
    Path->ClearModify();
    Refresh();
    return;
  }
  std::string path = TrimmedText(Path->GetText());
  if (HasControlCharacters(path) || !CopyWhole(path, Buffer, Size)) {
    MessageBeep(MB_ICONEXCLAMATION);
    return;
  }
  TDialog::CmOk();
}
