// Finding TARVIX.INI at start: beside the program, else in the folder TARVIX names, else the
// first one in the current folder or a folder of PATH, else beside the program. These are host
// paths.
#pragma once

#include <string>

// The folder of the running executable, with a trailing "/".
std::string ProgramFolder();
std::string LocateIniFile(const std::string& programFolder);

enum class IniCreation { Existed, Created, Failed };
// Creates an empty file (mode 0600) only where no file of that name exists.
IniCreation CreateIniFileIfMissing(const std::string& path);
bool IsReadableFile(const std::string& path);
