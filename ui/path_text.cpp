#include "ui/path_text.h"

#include <cstring>
#include <vector>

#include "foundation/text_helpers.h"

std::string TrimmedText(const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  TrimBlanks(buffer.data());
  return buffer.data();
}

bool CopyWhole(const std::string& text, char* buffer, size_t size) {
  if (size == 0 || text.size() > size - 1) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

bool HasControlCharacters(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}
