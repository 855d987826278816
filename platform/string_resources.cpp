// LoadString over the program's string table.

#include <cstring>

#include "platform/windows.h"
#include "resources/string_table.h"

// Copies a table string into the caller's buffer, cut to leave room for the terminator: with size
// 4, "Hello" becomes "Hel" and 3 is returned.
int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  const char* text = StringTableText(id);
  if (text == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  size_t length = std::strlen(text);
  if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}
