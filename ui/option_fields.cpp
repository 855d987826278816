#include "ui/option_fields.h"

#include <cctype>
#include <string>

#include "platform/owl/edit.h"
#include "server/security_text.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool FieldReadsUnsigned(const TEdit& field, uint64_t low, uint64_t high) {
  uint64_t value = 0;
  return security_text::ReadUnsigned64(field.GetText().c_str(), &value) && value >= low &&
         value <= high;
}

bool FieldReadsCredit(const TEdit& field) {
  const std::string& text = field.GetText();
  double value = 0;
  if (!security_text::ReadPlainDecimal(text.c_str(), &value)) return false;
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  bool point = false;
  for (; at < text.size(); ++at) {
    if (IsDigit(text[at])) continue;
    if (text[at] == '.' && !point) {
      point = true;
      continue;
    }
    break;
  }
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at == text.size();
}

void RefuseField(TEdit& field) {
  field.SetFocus();
  field.SetSelection(0, -1);
  MessageBeep(MB_ICONEXCLAMATION);
}
