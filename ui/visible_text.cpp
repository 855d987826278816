#include "ui/visible_text.h"

std::string VisibleText(const char* text) {
  std::string shown;
  for (const char* c = text ? text : ""; *c; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (byte < 0x20) {
      shown += '^';
      shown += char(byte + 0x40);
    } else if (byte == 0x7F) {
      shown += "^?";
    } else {
      shown += char(byte);
    }
  }
  return shown;
}
