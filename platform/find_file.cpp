// Directory enumeration over the drive layer: one sorted snapshot per search.

#include "platform/find_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/drive_mapping.h"
#include "platform/gathered_appends.h"
#include "platform/short_name.h"

namespace platform {

// Lists a folder as one sorted snapshot and hands its entries out one at a time, through a handle
// interface and a DOS block interface. Both start in Snapshot, which maps the folder to the host,
// picks names with the wildcard matcher and stats each one; Fill and FillDos then turn an entry
// into the caller's record. Running searches live in two process-wide tables, one keyed by handle
// address, the other by a number stored in the caller's block. Those tables have no lock, so calls
// must not overlap between threads. The time conversions shift between the 1970 and 1601 epochs.
bool MatchFindPattern(const char* pattern, const char* name) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  std::string p = pattern;
  if (p == "*.*" || p == "*") return true;
  // Iterative wildcard match with back-tracking to the last star.
  auto match = [&](const std::string& pat, const char* text) {
    // The star position and the text position it currently reaches are kept for retries. For "a*b"
    // against "aXbb" the star first takes nothing, then "X", then "Xb", and the last b ends both
    // strings.
    size_t pi = 0, star = std::string::npos;
    const char* ti = text;
    const char* starText = nullptr;
    while (*ti) {
      // The test for '*' in the pattern keeps a star inside a file name from using up the
      // pattern's star as an ordinary character.
      if (pi < pat.size() && (pat[pi] == '?' || (pat[pi] != '*' && lower(pat[pi]) == lower(*ti)))) {
        ++pi;
        ++ti;
      } else if (pi < pat.size() && pat[pi] == '*') {
        star = pi++;
        starText = ti;
      } else if (star != std::string::npos) {
        // On a mismatch the last star swallows one more character and the rest of the pattern
        // starts again. Earlier stars need no retry, since their shortest match leaves the most
        // text for what follows.
        pi = star + 1;
        ti = ++starText;
      } else {
        return false;
      }
    }
    while (pi < pat.size() && pat[pi] == '*') ++pi;
    return pi == pat.size();
  };
  if (match(p, name)) return true;
  // "name.*" also finds the name without an extension, as Windows does.
  return p.size() > 2 && p.compare(p.size() - 2, 2, ".*") == 0 &&
         std::strchr(name, '.') == nullptr && match(p.substr(0, p.size() - 2), name);
}

}  // namespace platform

namespace {

using platform::drive_mapping::MappedPath;

// For a symbolic link that may be followed, st describes the target while name stays the link's
// own.
struct Entry {
  std::string name;
  struct stat st;
};

struct Search {
  std::vector<Entry> entries;
  size_t next = 0;
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Ranks "." and ".." first, then compares folded bytes, then length. The final exact comparison
// gives names that differ only in case a fixed order: "README" comes before "readme".
bool CaseBlindLess(const Entry& a, const Entry& b) {
  auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
  if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
  size_t n = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < n; ++i) {
    char x = Lower(a.name[i]), y = Lower(b.name[i]);
    // Compared as unsigned so that bytes above 127 sort after ASCII whether or not char is signed
    // on the host.
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

// The entries of the pattern's folder that match its last component. False when the folder
// cannot be searched.
bool Snapshot(const char* pattern, const char* confineHome,
              std::vector<Entry>* entries) {
  if (pattern == nullptr || pattern[0] == '\0') return false;
  platform::gathered_appends::WriteOutAll();  // the sizes listed are what was appended
  std::string text = pattern;
  size_t cut = text.find_last_of("\\/");
  std::string folder, namePattern;
  if (cut != std::string::npos) {
    // The separator stays with the folder, so "c:\*.txt" searches "c:\" and not a bare "c:".
    folder = text.substr(0, cut + 1);
    namePattern = text.substr(cut + 1);
  } else if (text.size() >= 2 && text[1] == ':') {
    // A drive letter without a separator means the drive's root here: "d:*.txt" becomes folder
    // "d:\" and pattern "*.txt".
    folder = text.substr(0, 2) + "\\";
    namePattern = text.substr(2);
  } else {
    folder = platform::drive_mapping::CurrentDirectory();
    namePattern = text;
  }
  // A path that ends in a separator, or a bare "d:", names no entry to look for and fails.
  if (namePattern.empty()) return false;
  MappedPath mapped;
  if (!platform::drive_mapping::Map(folder.c_str(), &mapped) || mapped.device || !mapped.exists)
    return false;
  if (!platform::drive_mapping::LeadsInside(mapped.host, true, mapped, confineHome)) return false;
  DIR* dir = opendir(mapped.host.c_str());
  if (dir == nullptr) return false;
  // This descriptor belongs to dir and ends with closedir; it must not be closed separately.
  int dirFd = dirfd(dir);
  while (dirent* item = readdir(dir)) {
    std::string name = item->d_name;
    bool dots = name == "." || name == "..";
    // A drive's root lists neither "." nor "..", whatever the pattern.
    if (dots && mapped.isRoot) continue;
    bool matches = platform::MatchFindPattern(namePattern.c_str(), name.c_str());
    // A long name is also found by its 8.3 alias, so a pattern built from a name the DOS calls
    // returned still matches. The entry keeps the long name.
    if (!matches && !dots && !platform::FitsShortName(name))
      matches = platform::MatchFindPattern(namePattern.c_str(), platform::ShortName(name).c_str());
    if (!matches) continue;
    Entry entry;
    entry.name = name;
    // The item itself is looked at first, since following at once would hide that it is a link. An
    // entry that vanished since readdir is skipped and does not fail the search.
    if (fstatat(dirFd, name.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(entry.st.st_mode)) {
      // A link is shown as what it leads to, and only when it may be followed.
      std::string host = mapped.host + (mapped.host.back() == '/' ? "" : "/") + name;
      if (!platform::drive_mapping::LeadsInside(host, true, mapped, confineHome)) continue;
      // Flags of 0 follow the link, so size, times and type are the target's; a dangling link
      // fails here and is left out.
      if (fstatat(dirFd, name.c_str(), &entry.st, 0) != 0) continue;
    }
    entries->push_back(entry);
  }
  closedir(dir);
  std::sort(entries->begin(), entries->end(), CaseBlindLess);
  return true;
}

bool IsHiddenName(const std::string& name) {
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

// The archive or normal attribute is given only when no other bit is set: a writable plain file
// shows archive, a read-only one shows read-only alone.
DWORD AttributesOf(const Entry& entry) {
  DWORD attributes = 0;
  if (S_ISDIR(entry.st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (IsHiddenName(entry.name)) attributes |= FILE_ATTRIBUTE_HIDDEN;
  if ((entry.st.st_mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  if (attributes == 0)
    attributes = S_ISREG(entry.st.st_mode) ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_NORMAL;
  return attributes;
}

void Fill(const Entry& entry, WIN32_FIND_DATA* data) {
  // Clearing the whole record also supplies the terminators, as each strncpy below stops one byte
  // short of its array.
  std::memset(data, 0, sizeof *data);
  data->dwFileAttributes = AttributesOf(entry);
  data->ftLastWriteTime = UnixTimeToFileTime(entry.st.st_mtim.tv_sec, entry.st.st_mtim.tv_nsec);
  data->ftCreationTime = data->ftLastWriteTime;
  data->ftLastAccessTime = UnixTimeToFileTime(entry.st.st_atim.tv_sec, entry.st.st_atim.tv_nsec);
  // Directories report size 0. A file of 5368709120 bytes is split into high 1 and low 1073741824.
  uint64_t size = S_ISDIR(entry.st.st_mode) ? 0 : static_cast<uint64_t>(entry.st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  std::strncpy(data->cFileName, entry.name.c_str(), sizeof data->cFileName - 1);
  if (entry.name != "." && entry.name != ".." && !platform::FitsShortName(entry.name))
    std::strncpy(data->cAlternateFileName, platform::ShortName(entry.name).c_str(),
                 sizeof data->cAlternateFileName - 1);
}

// A handle is looked up here by address before it is dereferenced, so null or INVALID_HANDLE_VALUE
// is simply refused.
std::set<Search*>& OpenSearches() {
  static std::set<Search*> searches;
  return searches;
}

}  // namespace

HANDLE FindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATA data, const char* confineHome) {
  auto search = std::make_unique<Search>();
  if (!Snapshot(pattern, confineHome, &search->entries) || search->entries.empty())
    return INVALID_HANDLE_VALUE;
  Fill(search->entries[0], data);
  search->next = 1;
  // Ownership passes to the caller's handle; the snapshot stays in memory until FindClose deletes
  // it, even after FindNextFile has reached the end.
  Search* handle = search.release();
  OpenSearches().insert(handle);
  return handle;
}

BOOL FindNextFile(HANDLE find, LPWIN32_FIND_DATA data) {
  Search* search = static_cast<Search*>(find);
  if (!OpenSearches().count(search) || search->next >= search->entries.size()) return FALSE;
  Fill(search->entries[search->next++], data);
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  Search* search = static_cast<Search*>(find);
  if (!OpenSearches().erase(search)) return FALSE;
  delete search;
  return TRUE;
}

// 11644473600 is the number of seconds from 1601 to 1970. One second and 500 nanoseconds after the
// 1970 epoch gives 116444736010000005 ticks; times before 1601 become 0.
FILETIME UnixTimeToFileTime(time_t seconds, long nanoseconds) {
  int64_t ticks = (static_cast<int64_t>(seconds) + 11644473600LL) * 10000000LL + nanoseconds / 100;
  if (ticks < 0) ticks = 0;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return time;
}

uint64_t FindDataSize(const WIN32_FIND_DATA& data) {
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

namespace {

// A value with the top bit set comes out negative, which both callers refuse.
int64_t Ticks(const FILETIME* time) {
  return static_cast<int64_t>((static_cast<uint64_t>(time->dwHighDateTime) << 32) |
                              time->dwLowDateTime);
}

}  // namespace

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  if (utc == nullptr || local == nullptr) return FALSE;
  int64_t ticks = Ticks(utc);
  if (ticks < 0) return FALSE;
  time_t seconds = static_cast<time_t>(ticks / 10000000LL - 11644473600LL);
  struct tm parts;
  if (localtime_r(&seconds, &parts) == nullptr) return FALSE;
  // The offset is the one in force at that moment, daylight saving included. It is added to the
  // full tick count, so the fraction of a second survives; UTC+1 adds 36000000000 ticks.
  int64_t shifted = ticks + static_cast<int64_t>(parts.tm_gmtoff) * 10000000LL;
  if (shifted < 0) return FALSE;
  local->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(shifted) & 0xFFFFFFFFu);
  local->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(shifted) >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* system) {
  if (time == nullptr || system == nullptr) return FALSE;
  int64_t ticks = Ticks(time);
  if (ticks < 0) return FALSE;
  int64_t wholeSeconds = ticks / 10000000LL;
  time_t seconds = static_cast<time_t>(wholeSeconds - 11644473600LL);
  struct tm parts;
  // 30827 is the last year a SYSTEMTIME may hold.
  if (gmtime_r(&seconds, &parts) == nullptr || parts.tm_year + 1900 > 30827) return FALSE;
  system->wYear = static_cast<WORD>(parts.tm_year + 1900);
  system->wMonth = static_cast<WORD>(parts.tm_mon + 1);
  system->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
  system->wDay = static_cast<WORD>(parts.tm_mday);
  system->wHour = static_cast<WORD>(parts.tm_hour);
  system->wMinute = static_cast<WORD>(parts.tm_min);
  system->wSecond = static_cast<WORD>(parts.tm_sec);
  system->wMilliseconds = static_cast<WORD>((ticks % 10000000LL) / 10000);
  return TRUE;
}

// The DOS form.
namespace {

struct DosSearch {
  std::vector<Entry> entries;
  size_t next = 0;
  unsigned attributes = 0;
};

constexpr uint32_t kDosMagic = 0x54465846;  // marks a block the layer filled
constexpr size_t kMaxDosSearches = 256;     // blocks abandoned mid-way are forgotten in time

// Ordered by number, so the entry dropped from the front when the table is full is the one with
// the lowest number.
std::map<uint32_t, DosSearch>& DosSearches() {
  static std::map<uint32_t, DosSearch> searches;
  return searches;
}

// 0 is kept to mean "no search" in BlockSearch, so the counter skips it when it wraps.
uint32_t g_nextDosSearch = 1;

void PackDosTime(time_t seconds, find_t* block) {
  struct tm parts;
  if (localtime_r(&seconds, &parts) == nullptr || parts.tm_year + 1900 < 1980) {
    block->wr_date = static_cast<uint16_t>((1 << 5) | 1);
    block->wr_time = 0;
    return;
  }
  // The year has seven bits, so 2107 is the last that fits; 2108 would wrap to 1980. Later times
  // show as the last 2-second step of 2107.
  if (parts.tm_year + 1900 > 2107) {
    block->wr_date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    block->wr_time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  // 15 March 2024 packs as 44 << 9 | 3 << 5 | 15 = 22639, and 13:45:31 below as 13 << 11 | 45 << 5
  // | 15 = 28079.
  block->wr_date = static_cast<uint16_t>(((parts.tm_year + 1900 - 1980) << 9) |
                                         ((parts.tm_mon + 1) << 5) | parts.tm_mday);
  block->wr_time = static_cast<uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) |
                                         (parts.tm_sec / 2));
}

bool DosWanted(const Entry& entry, unsigned mask) {
  if (S_ISDIR(entry.st.st_mode) && !(mask & _A_SUBDIR)) return false;
  if (IsHiddenName(entry.name) && !(mask & _A_HIDDEN)) return false;
  return true;
}

void FillDos(const Entry& entry, find_t* block) {
  char attrib = 0;
  if (S_ISDIR(entry.st.st_mode)) attrib |= _A_SUBDIR;
  if (IsHiddenName(entry.name)) attrib |= _A_HIDDEN;
  if ((entry.st.st_mode & 0222) == 0) attrib |= _A_RDONLY;
  block->attrib = attrib;
  PackDosTime(entry.st.st_mtime, block);
  uint64_t size = S_ISDIR(entry.st.st_mode) ? 0 : static_cast<uint64_t>(entry.st.st_size);
  block->size = static_cast<uint32_t>(size & 0xFFFFFFFFu);
  block->size64 = size;
  std::memset(block->name, 0, sizeof block->name);
  std::strncpy(block->name, platform::ShortName(entry.name).c_str(), sizeof block->name - 1);
}

// Returns 0 for a block without the mark, such as one that was cleared. The bytes are copied out
// because reserved is a char array with no alignment for a 32-bit read.
uint32_t BlockSearch(const find_t* block) {
  uint32_t magic, id;
  std::memcpy(&magic, block->reserved, 4);
  std::memcpy(&id, block->reserved + 4, 4);
  return magic == kDosMagic ? id : 0;
}

unsigned NextDos(uint32_t id, find_t* block) {
  auto found = DosSearches().find(id);
  if (found == DosSearches().end()) return ENOENT;
  DosSearch& search = found->second;
  while (search.next < search.entries.size()) {
    // The position moves on before the mask is applied, so a rejected entry is not looked at
    // again.
    const Entry& entry = search.entries[search.next++];
    if (!DosWanted(entry, search.attributes)) continue;
    FillDos(entry, block);
    return 0;
  }
  // Erasing ends the life of search, so nothing may use it afterwards. The cleared block makes a
  // further _dos_findnext return ENOENT.
  DosSearches().erase(found);
  std::memset(block->reserved, 0, sizeof block->reserved);
  return ENOENT;
}

}  // namespace

unsigned _dos_findfirst(const char* pattern, unsigned attributes, find_t* block,
                        const char* confineHome) {
  if (block == nullptr) return EINVAL;
  std::memset(block, 0, sizeof *block);
  DosSearch search;
  search.attributes = attributes;
  if (!Snapshot(pattern, confineHome, &search.entries)) return ENOENT;
  while (DosSearches().size() >= kMaxDosSearches) DosSearches().erase(DosSearches().begin());
  uint32_t id = g_nextDosSearch++;
  if (g_nextDosSearch == 0) g_nextDosSearch = 1;
  DosSearches()[id] = std::move(search);
  std::memcpy(block->reserved, &kDosMagic, 4);
  std::memcpy(block->reserved + 4, &id, 4);
  // The first entry takes the same path as later ones; if the mask rejects every match, the search
  // is already freed when ENOENT comes back.
  return NextDos(id, block);
}

unsigned _dos_findnext(find_t* block) {
  if (block == nullptr) return EINVAL;
  uint32_t id = BlockSearch(block);
  return id == 0 ? ENOENT : NextDos(id, block);
}

unsigned _dos_findclose(find_t* block) {
  if (block == nullptr) return EINVAL;
  uint32_t id = BlockSearch(block);
  // Closing a search that has ended or was dropped from the table changes nothing there and still
  // returns 0.
  if (id != 0) DosSearches().erase(id);
  std::memset(block->reserved, 0, sizeof block->reserved);
  return 0;
}
