// WinExec: starts a program without any shell.
//
// The command line is split into arguments as the C runtime of Windows splits one (blanks and
// tabs separate, double quotes group, backslashes count only before a quote); its first word is
// the program's local path, mapped through the drive layer (drives.h). The program starts in a
// given current directory, with standard input and output on /dev/null (standard error kept)
// and no other inherited descriptors, and is reaped by the system when it ends: the server
// never waits for it and keeps no handle, and no SIGCHLD handler is involved.
#pragma once

#include "platform/windows.h"

// Results below 32 are WinExec's error codes.
#define WINEXEC_OUT_OF_MEMORY 0
#define WINEXEC_FILE_NOT_FOUND 2
#define WINEXEC_PATH_NOT_FOUND 3
#define WINEXEC_ACCESS_DENIED 5
#define WINEXEC_BAD_FORMAT 11

// In the layer's current directory (platform::DriveSetCurrentDirectory). Returns at least 32 on
// success (whatever the process id), else 2 (not found), 3 (current directory not found),
// 5 (access denied) or 11 (not an executable).
UINT WinExec(LPCSTR commandLine, UINT show);

namespace platform {

// WinExec in the given current directory (a local path); confineHome as in drives.h applies to
// the program's path.
UINT WinExecIn(const char* commandLine, UINT show, const char* currentDirectory,
               const char* confineHome = nullptr);

}  // namespace platform
