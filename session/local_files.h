// The engine's own small file operations on local paths (c:\ftp\x.txt or a device name such as
// LPT1:), through the platform's drive layer. A device is never sized, cut or deleted.
// confineHome: a confined user's home (nothing outside it is reached), or null.
#pragma once

#include <cstdint>
#include <cstdio>

// 1 for one of the device names PRN:, AUX:, LPT1: to LPT4:, COM1: to COM4: (any case).
int IsDevicePath(const char* path);

// Size in bytes (the position at its end); 0 when it cannot be opened, and for a device.
int64_t DriveFileSize(const char* path, const char* confineHome = nullptr);

// 1 when the file was removed; a device is refused.
int DeleteDriveFile(const char* path, const char* confineHome = nullptr);

// Cuts the file to `length` bytes (a shorter file is left as it is); a device is refused.
int TruncateDriveFile(const char* path, int64_t length, const char* confineHome = nullptr);
