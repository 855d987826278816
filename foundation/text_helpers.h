// Small text helpers on NUL-terminated single-byte strings, shared by the session engine, the
// account database and the dialogs. Case folding maps only a-z onto A-Z.
#pragma once

#include <string>

#include "platform/windows.h"

// Removes leading and trailing blanks and tabs in place.
void TrimBlanks(char* text);

// Removes, at both ends, blanks, tabs and bytes 240 and above (Telnet command codes some clients
// put around a command). At the start, a byte 0xF0-0xF4 that begins a whole, valid 4-byte
// UTF-8 character is kept and ends the trimming: it is the first byte of a name.
void TrimLine(char* text);

// First character equal to c ignoring case, or null; searching for NUL always gives null.
const char* FindCharNoCase(const char* text, char c);
char* FindCharNoCase(char* text, char c);

// 1 when name matches pattern. "*" and "*.*" match every name; otherwise a star takes the
// first occurrence of the character after it (no backtracking), a trailing star matches one
// or more characters, '?' any one.
NativeInt MatchWildcard(const char* name, const char* pattern);

// The text with every byte below 0x20 and the byte 0x7F written as a visible escape ("\x1b"),
// so that text from a client can neither steer a terminal nor pass for a line of its own.
std::string EscapeControlBytes(const char* text);
