/*
 * Walks the entries of one directory that match a pattern and turns the host's find records into
 * RDirEntryStr. SetPattern and SetConfineHome come first; Next then makes the first find when no
 * search runs and a next find otherwise, and hands the record to FillEntry. Started carries that
 * state between calls. The home pointer is kept, not copied, so the string must outlive the calls
 * to Next.
 */
#include "session/dir_list.h"

#include <cstring>

namespace {

// The host's attribute bits, whichever build's they are, as the entry's own.
NativeInt EntryAttributes(unsigned bits, unsigned directory, unsigned system, unsigned readOnly,
                          unsigned hidden) {
  NativeInt attributes = 0;
  // The tests are independent: a hidden read-only directory gives 1 + 4 + 8 = 13. Host bits beyond
  // these four are dropped.
  if (bits & directory) attributes |= DE_DIRECTORY;
  if (bits & system) attributes |= DE_SYSTEM;
  if (bits & readOnly) attributes |= DE_READONLY;
  if (bits & hidden) attributes |= DE_HIDDEN;
  return attributes;
}

void CopyName(char* destination, const char* name) {
  // One byte stays free for the terminator, so a name of 200 bytes or more is cut to its first
  // 199.
  size_t length = strnlen(name, sizeof(RDirEntryStr::Name) - 1);
  memcpy(destination, name, length);
  destination[length] = '\0';
}

#ifndef TARVIX20
// UTC file time to the six local fields; they stay 0 when it cannot be converted.
void SplitTime(const FILETIME& utc, NativeInt& second, NativeInt& minute, NativeInt& hour,
               NativeInt& day, NativeInt& month, NativeInt& year) {
  second = minute = hour = day = month = year = 0;
  FILETIME local;
  SYSTEMTIME system;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &system)) return;
  second = static_cast<NativeInt>(system.wSecond);
  minute = static_cast<NativeInt>(system.wMinute);
  hour = static_cast<NativeInt>(system.wHour);
  day = static_cast<NativeInt>(system.wDay);
  month = static_cast<NativeInt>(system.wMonth);
  // A time stamp of zero.
  year = static_cast<NativeInt>(system.wYear == 1601 ? 1980 : system.wYear);
}

void FillEntry(const WIN32_FIND_DATA& data, RDirEntryStr& entry) {
  entry.Attributes = EntryAttributes(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY,
                                     FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_READONLY,
                                     FILE_ATTRIBUTE_HIDDEN);
  SplitTime(data.ftCreationTime, entry.CreateSecond, entry.CreateMinute, entry.CreateHour,
            entry.CreateDay, entry.CreateMonth, entry.CreateYear);
  SplitTime(data.ftLastWriteTime, entry.WriteSecond, entry.WriteMinute, entry.WriteHour,
            entry.WriteDay, entry.WriteMonth, entry.WriteYear);
  entry.Size = FindDataSize(data);
  CopyName(entry.Name, data.cFileName);
}
#else
// Hidden, system and directory entries besides the normal and read-only files.
constexpr unsigned FIND_MASK = _A_HIDDEN | _A_SYSTEM | _A_SUBDIR;

void FillEntry(const find_t& block, RDirEntryStr& entry) {
  entry.Attributes =
      EntryAttributes(block.attrib, _A_SUBDIR, _A_SYSTEM, _A_RDONLY, _A_HIDDEN);
  // DOS keeps one packed stamp for both times.
  entry.WriteYear = entry.CreateYear = static_cast<NativeInt>((block.wr_date >> 9) + 1980);
  // Year, month and day take 7, 4 and 5 bits: 8289 is 16, 3 and 1, so 1 March 1996.
  entry.WriteMonth = entry.CreateMonth = static_cast<NativeInt>((block.wr_date >> 5) & 15);
  entry.WriteDay = entry.CreateDay = static_cast<NativeInt>(block.wr_date & 31);
  // Hour, minute and half seconds take 5, 6 and 5 bits: 28079 is 13, 45 and 15, so 13:45:30.
  entry.WriteHour = entry.CreateHour = static_cast<NativeInt>(block.wr_time >> 11);
  entry.WriteMinute = entry.CreateMinute = static_cast<NativeInt>((block.wr_time >> 5) & 63);
  entry.WriteSecond = entry.CreateSecond = static_cast<NativeInt>((block.wr_time & 31) * 2);
  entry.Size = block.size64;
  CopyName(entry.Name, block.name);
}
#endif

}  // namespace

RDirList::RDirList() : Started(0), HandleOpen(0), ConfineHome(nullptr) {
  Pattern[0] = '\0';
#ifdef TARVIX20
  memset(&FindBlock, 0, sizeof FindBlock);
#else
  FindHandle = INVALID_HANDLE_VALUE;
#endif
}

RDirList::~RDirList() { Close(); }

void RDirList::SetPattern(const char* pattern) {
  // 515 characters still fit; from 516 on the pattern becomes empty and Next returns 0 without a
  // find. A search already running keeps its old pattern until the next first find.
  size_t length = strlen(pattern);
  // A cut pattern would list another folder or other names.
  if (length >= sizeof Pattern) length = 0;
  memcpy(Pattern, pattern, length);
  Pattern[length] = '\0';
}

void RDirList::Close() {
#ifdef TARVIX20
  if (Started) _dos_findclose(&FindBlock);
#else
  // HandleOpen keeps a handle from being closed twice, so Close may be repeated or called before
  // any search.
  if (HandleOpen) FindClose(FindHandle);
  FindHandle = INVALID_HANDLE_VALUE;
#endif
  HandleOpen = 0;
  Started = 0;
}

int RDirList::Next(RDirEntryStr& entry) {
#ifdef TARVIX20
  if (!Started) {
    if (Pattern[0] == '\0') return 0;
    if (_dos_findfirst(Pattern, FIND_MASK, &FindBlock, ConfineHome) != 0) return 0;
    Started = 1;
  } else if (_dos_findnext(&FindBlock) != 0) {
    Started = 0;
    return 0;
  }
  FillEntry(FindBlock, entry);
  return 1;
#else
  // The record can be local because FindHandle holds the position between calls; the DOS calls
  // keep theirs in FindBlock, hence a member.
  WIN32_FIND_DATA data;
  if (!Started) {
    Close();
    if (Pattern[0] == '\0') return 0;
    FindHandle = FindFirstFile(Pattern, &data, ConfineHome);
    // Started stays 0 here, so a later call retries the first find and FindNextFile never gets an
    // invalid handle.
    if (FindHandle == INVALID_HANDLE_VALUE) return 0;
    Started = 1;
    HandleOpen = 1;
  } else if (!FindNextFile(FindHandle, &data)) {
    Close();
    return 0;
  }
  FillEntry(data, entry);
  return 1;
#endif
}
