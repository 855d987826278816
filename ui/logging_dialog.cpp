#include "ui/logging_dialog.h"

#include <cstring>
#include <string>

#include "foundation/text_helpers.h"
#include "platform/owl/button.h"
#include "platform/owl/edit.h"
#include "platform/owl/message_box.h"
#include "platform/owl/static.h"

namespace {

const int kLoggingBox = 101;
const int kLogfileEdit = 102;
const int kFirstOptionBox = 103;

// The option boxes in the record's order, which is their order on the screen too.
const char* const kOptionTexts[] = {
    "Log file &GETs (sending)", "Log file &PUTs (receiving)", "Log s&ystem messages",
    "Log &security messages",   "Log FTP &commands",          "Log FTP &replies",
    "Log &IP Names",            "Log &WinSock activity",
};

}  // namespace

RFTPSetupLoggingDialog::RFTPSetupLoggingDialog(TWindow* parent) : TDialog(parent, "SetupLogging") {
  SetTemplate("Setup Logging", 8, 30, 30, 177, 187);
  new TGroupBox(this, -1, "Log File", 6, 4, 165, 52);
  new TGroupBox(this, -1, "Log Options", 6, 60, 165, 102);
  int y = 72;
  int id = kFirstOptionBox;
  for (const char* text : kOptionTexts) {
    new TCheckBox(this, id++, text, 14, y, 150, 10);
    y += 11;
  }
  new TCheckBox(this, kLoggingBox, "Enable &logging to file", 14, 16, 150, 10);
  new TStatic(this, -1, "File &name", 14, 28, 60, 8);
  LogfileEdit = new TEdit(this, kLogfileEdit, "Logfile space...", 14, 38, 150, 12,
                          sizeof(RSetupLoggingStr::Logfile), ES_LOWERCASE | ES_AUTOHSCROLL);
  new TButton(this, IDOK, "OK", 30, 167, 50, 14, true);
  new TButton(this, IDCANCEL, "Cancel", 97, 167, 50, 14);
}

void RFTPSetupLoggingDialog::SetupWindow() {
  TDialog::SetupWindow();
  std::vector<int> order = {kLoggingBox, kLogfileEdit};
  for (int id = kFirstOptionBox; id < kFirstOptionBox + 8; ++id) order.push_back(id);
  order.push_back(IDOK);
  order.push_back(IDCANCEL);
  SetTabOrder(order);
}

bool RFTPSetupLoggingDialog::IsLogfileName(const char* trimmed) {
  return trimmed[0] == '\0' ||
         (std::strlen(trimmed) > 3 && trimmed[1] == ':' && trimmed[2] == '\\');
}

void RFTPSetupLoggingDialog::CmOk() {
  std::string name = LogfileEdit->GetText();
  TrimBlanks(name.data());
  if (!IsLogfileName(name.c_str())) {
    MessageBeep(MB_ICONWARNING);
    StringMessageBox(GetModule(), GetHandle(), IDS_BOX_INVALID_FILENAME, MB_OK | MB_ICONEXCLAMATION);
    LogfileEdit->SetSelection(0, -1);
    LogfileEdit->SetFocus();
    return;
  }
  TDialog::CmOk();
}
