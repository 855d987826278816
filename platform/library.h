// LoadLibrary, GetProcAddress and FreeLibrary over dlopen.
//
// A name with a folder is a drive path (drives.h); a name without one is looked up in the
// program's folder and then in the configuration file's folder (host folders, set below), never
// in the current directory, as written and then with ".so" added when it has no extension.
#pragma once

#include <string>

#include "platform/windows.h"

typedef HINSTANCE HMODULE;
typedef void (*FARPROC)();

// NULL when the library cannot be loaded.
HMODULE LoadLibrary(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

namespace platform {

// An empty program folder (the default) means the folder of the running program
// (/proc/self/exe); until set there is no configuration folder.
void SetLibraryFolders(const std::string& programFolder, const std::string& configFolder);

}  // namespace platform
