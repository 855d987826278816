// Directory enumeration: FindFirstFile / FindNextFile / FindClose for tarvix32 and the DOS
// find-first / find-next calls for TARVIX20, over the drive layer (drives.h).
//
// A pattern is a local path whose last component may hold "*" and "?": matched without regard
// to ASCII case, a star crossing dots, "*.*" matching every name (also one without a dot).
// "." and ".." are included. Attributes: directory, hidden (a name starting with a dot),
// read-only (no write bit); never system. Entries come in a stable case-blind order of their
// names, taken as one snapshot when the search starts.
#pragma once

#include <cstdint>

#include "platform/drives.h"
#include "platform/windows.h"

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// 100-nanosecond intervals since 1 January 1601.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

struct WIN32_FIND_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;  // UTC, as Windows gives it
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];  // the 8.3 alias, empty when the name fits 8.3
};
typedef WIN32_FIND_DATA* LPWIN32_FIND_DATA;

#ifndef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#endif

// The first entry matching the pattern; INVALID_HANDLE_VALUE when the directory does not exist
// or nothing matches. confineHome as in drives.h.
HANDLE FindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATA data, const char* confineHome = nullptr);
BOOL FindNextFile(HANDLE find, LPWIN32_FIND_DATA data);
BOOL FindClose(HANDLE find);

// Time conversions as the Windows calls make them (local time through the host's time zone).
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* system);
// Host seconds to a FILETIME (and back); the 64-bit size of a find record.
FILETIME UnixTimeToFileTime(time_t seconds, long nanoseconds = 0);
uint64_t FindDataSize(const WIN32_FIND_DATA& data);

// The DOS form. The names are 8.3 names in upper case (short_name.h); a name that does not fit
// is shown by its alias, which the drive layer resolves back to the long name. The packed date
// and time are local time with 2-second steps, from 1980 (earlier times show as 1 January 1980).
#define _A_NORMAL 0x00
#define _A_RDONLY 0x01
#define _A_HIDDEN 0x02
#define _A_SYSTEM 0x04
#define _A_VOLID 0x08
#define _A_SUBDIR 0x10
#define _A_ARCH 0x20

struct find_t {
  char reserved[21];  // the search this block continues (the layer's, not DOS's)
  char attrib;
  uint16_t wr_time;  // hour << 11 | minute << 5 | second / 2
  uint16_t wr_date;  // (year - 1980) << 9 | month << 5 | day
  uint32_t size;     // low 32 bits, as DOS gives it
  char name[13];
  uint64_t size64;   // the whole size
};

// Entries with hidden, system or directory attributes come only when the mask holds that bit;
// normal and read-only files always. Returns 0, or an errno value (ENOENT at the end). The search
// ends (its state freed) when _dos_findnext reaches the end or _dos_findclose is called.
unsigned _dos_findfirst(const char* pattern, unsigned attributes, find_t* block,
                        const char* confineHome = nullptr);
unsigned _dos_findnext(find_t* block);
unsigned _dos_findclose(find_t* block);

namespace platform {
// Pattern matching as the find calls do it (exposed for the listing's own filters).
bool MatchFindPattern(const char* pattern, const char* name);
}  // namespace platform
