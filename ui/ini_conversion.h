// Converting a configuration file of a version before 2.0.4 to the current format, with the old
// file kept as "Tarvix.bak" beside it.
#pragma once

#include <string>

#include "platform/windows.h"

// a*1000000 + b*10000 + c*100 + d of "a.b.c.d"; missing numbers count 0.
long IniVersionValue(const char* stamp);
// One line of the copy: an access rule of a file whose stamp's first number is below 2 gets the
// rights "LP" unless it ends with a comma.
std::string ConvertIniLine(const std::string& line, int majorVersion);

// The conversion at start; its screen line goes to logWindow with WM_LogMessage LK_SCREEN.
// Returns true when the file was converted.
bool ConvertIniFile(const char* iniPath, HINSTANCE instance, HWND logWindow);
