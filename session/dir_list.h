// The directory enumerator of the listings: the entries of one directory that match a pattern,
// one at a time. tarvix32 uses FindFirstFile/FindNextFile; TARVIX20 the DOS find calls, which
// give 8.3 names in upper case and 2-second DOS time stamps.
#pragma once

#include <cstdint>

#include "platform/find_file.h"
#include "platform/non_copyable.h"
#include "platform/windows.h"

// RDirEntryStr::Attributes bits.
enum {
  DE_DIRECTORY = 1,
  DE_SYSTEM = 2,
  DE_READONLY = 4,
  DE_HIDDEN = 8,
};

// Room for a local path and the "\*.*" a directory listing appends to it.
enum { DIR_PATTERN_SIZE = 516 };

struct RDirEntryStr {
  NativeInt Attributes;
  // Local time; all 0 when it cannot be converted.
  NativeInt CreateSecond, CreateMinute, CreateHour, CreateDay, CreateMonth, CreateYear;
  NativeInt WriteSecond, WriteMinute, WriteHour, WriteDay, WriteMonth, WriteYear;
  // The whole size: files of 4 GB and more list correctly.
  uint64_t Size;
  char Name[200];
};

class RDirList : private NonCopyable {
 public:
  RDirList();
  ~RDirList();

  // A local path whose last component may hold * and ? (at most DIR_PATTERN_SIZE - 1
  // characters). A longer one is refused whole: nothing is listed.
  void SetPattern(const char* pattern);
  // The home a confined user may not leave (for the drive layer), or null.
  void SetConfineHome(const char* home) { ConfineHome = home; }

  // 1 with the next entry; 0 at the end, after which the next call starts again from the first.
  int Next(RDirEntryStr& entry);
  void Close();

 private:
  NativeInt Started;
  NativeInt HandleOpen;
  char Pattern[DIR_PATTERN_SIZE];
#ifdef TARVIX20
  find_t FindBlock;
#else
  HANDLE FindHandle;
#endif
  const char* ConfineHome;
};
