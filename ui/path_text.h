// Text handling shared by the path and name dialogs: a field's text trimmed of blanks and tabs
// at both ends, and a text put into a caller's buffer only when it fits whole.
#pragma once

#include <cstddef>
#include <string>

std::string TrimmedText(const std::string& text);
// Copies text and its terminator into buffer[size]; false (the buffer untouched) when it is
// longer than size - 1.
bool CopyWhole(const std::string& text, char* buffer, size_t size);
// True when the text holds a control character (below blank, or DEL): such a path cannot be
// written into TARVIX.INI whole.
bool HasControlCharacters(const std::string& text);
// ASCII letters to lower case; other bytes (UTF-8 among them) stay.
std::string LowerAscii(std::string text);
