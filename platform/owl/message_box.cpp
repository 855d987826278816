/*
 * Shows Windows-style message boxes as modal Qt boxes, mapping the low four bits of the type to
 * buttons, the next four to an icon, and the button pressed back to an ID code. SplitMessageBox
 * cuts its entry into caption and text and then goes through MessageBox, so both meet the one
 * process-wide answerer. When that is set, it takes the call before any Qt object is made.
 */
#include "platform/owl/message_box.h"

#include <QMessageBox>

namespace {

// A function-local static is built on first use, so an answerer can be installed even from another
// file's static initializer.
TMessageBoxAnswerer& Answerer() {
  static TMessageBoxAnswerer answerer;
  return answerer;
}

}  // namespace

void SetMessageBoxAnswerer(TMessageBoxAnswerer answerer) { Answerer() = std::move(answerer); }

void SplitMessageText(const std::string& entry, std::string& caption, std::string& text) {
  size_t dollar = entry.find('$');
  // "Disk$Costs $5" gives the caption "Disk" and the text "Costs $5".
  std::string body = dollar == std::string::npos ? entry : entry.substr(dollar + 1);
  caption = dollar == std::string::npos ? std::string() : entry.substr(0, dollar);
  text.clear();
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\n' && i + 1 < body.size() && body[i + 1] == '\r') {
      text.push_back('\n');
      ++i;
    } else {
      text.push_back(body[i]);
    }
  }
}

int MessageBox(HWND, const char* text, const char* caption, UINT type) {
  TMessageBoxCall call{caption ? caption : "", text ? text : "", type};
  if (Answerer()) return Answerer()(call);
  QMessageBox box;
  box.setWindowTitle(QString::fromUtf8(call.Caption.c_str()));
  box.setText(QString::fromUtf8(call.Text.c_str()));
  switch (type & 0xF0) {
    case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
  }
  switch (type & 0x0F) {
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNOCANCEL:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    // Cancel and any other result end here; a box of type MB_OK still answers IDOK.
    default: return (type & 0x0F) == MB_OK ? IDOK : IDCANCEL;
  }
}

int SplitMessageBox(HWND owner, const char* entry, UINT type) {
  std::string caption, text;
  SplitMessageText(entry, caption, text);
  return MessageBox(owner, text.c_str(), caption.c_str(), type);
}
