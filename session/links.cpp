// Link files: "name|target" lines, read afresh for every call.
#include "session/links.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/text_helpers.h"
#include "platform/drives.h"

namespace {

// One line of a link file is read with at most this many characters; a longer line comes in
// pieces, each counting as a line.
constexpr int LINK_LINE_SIZE = 460;
constexpr int LINK_NAME_SIZE = 50;
constexpr int LINK_PATH_SIZE = 400;
constexpr int LOOKUP_TARGET_LIMIT = 400;

char* CopyName(const char* name) {
  if (name == nullptr || *name == '\0') return nullptr;
  size_t length = strlen(name);
  char* copy = static_cast<char*>(malloc(length + 1));
  if (copy != nullptr) memcpy(copy, name, length + 1);
  return copy;
}

// Copies at most size-1 characters and terminates.
void CopyCut(char* destination, const char* source, int size) {
  if (size <= 0) return;
  size_t length = strlen(source);
  if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
  memcpy(destination, source, length);
  destination[length] = '\0';
}

// Link files are opened in binary so that positions remembered between FindFirst and FindNext
// are exact; the line end (LF or CR LF) is removed by ReadLink.
FILE* OpenForReading(const char* path) { return platform::DriveFileOpen(path, "rb"); }

// Names compare without regard to ASCII case only.
bool EqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
    char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

}  // namespace

char* RLinks::LinkFile = nullptr;
char* RLinks::LinkFile2 = nullptr;

RLinks Links;

RLinks::RLinks(const char* linkFile, const char* linkFile2)
    : TargetLimit(0), SearchPos(-1) {
  SearchFile[0] = '\0';
  Pattern[0] = '\0';
  if (linkFile != nullptr || linkFile2 != nullptr) SetLinkFiles(linkFile, linkFile2);
}

RLinks::~RLinks() {
  free(LinkFile);
  free(LinkFile2);
  LinkFile = nullptr;
  LinkFile2 = nullptr;
}

void RLinks::SetLinkFiles(const char* linkFile, const char* linkFile2) {
  // Copy first: a caller may pass the names we are about to free.
  char* first = CopyName(linkFile);
  char* second = CopyName(linkFile2);
  free(LinkFile);
  free(LinkFile2);
  LinkFile = first;
  LinkFile2 = second;
}

int RLinks::LinkFilePath(const char* directory, const char* configured, char* path, int size) {
  if (size <= 0) return 0;
  path[0] = '\0';
  if (configured == nullptr || *configured == '\0') return 0;
  std::string result;
  if (configured[0] != '\0' && configured[1] == ':') {
    result = configured;
  } else if (configured[0] == '\\') {
    result.assign(directory, strnlen(directory, 2));
    result += configured;
  } else {
    result = directory;
    if (result.empty() || result.back() != '\\') result += '\\';
    result += configured;
  }
  // A cut path would be another file: a directory too deep for its link file has none.
  if (result.size() >= static_cast<size_t>(size)) return 0;
  CopyCut(path, result.c_str(), size);
  return 1;
}

FILE* RLinks::OpenLinkFile(const char* directory, char* path, int size) {
  if (LinkFilePath(directory, LinkFile, path, size)) {
    if (FILE* file = OpenForReading(path)) return file;
  }
  if (LinkFilePath(directory, LinkFile2, path, size)) {
    if (FILE* file = OpenForReading(path)) return file;
  }
  path[0] = '\0';
  return nullptr;
}

int RLinks::ReadLink(FILE* file, char* name, char* target, int limit) {
  char line[LINK_LINE_SIZE];
  if (fgets(line, sizeof line, file) == nullptr) return 0;
  char* bar = strchr(line, '|');
  if (bar == nullptr) return 0;
  *bar = '\0';
  char* text = bar + 1;
  size_t length = strlen(text);
  if (length > 0 && text[length - 1] == '\n') text[--length] = '\0';
  if (length > 0 && text[length - 1] == '\r') text[--length] = '\0';
  TrimBlanks(line);
  TrimBlanks(text);
  CopyCut(target, text, limit);
  CopyCut(name, line, limit < LINK_NAME_SIZE ? limit : LINK_NAME_SIZE);
  return 1;
}

int RLinks::ScanFrom(FILE* file, char* name, char* target) {
  while (ReadLink(file, name, target, TargetLimit)) {
    if (MatchWildcard(name, Pattern)) {
      SearchPos = static_cast<int32_t>(ftell(file));
      fclose(file);
      return 1;
    }
  }
  SearchPos = -1;
  fclose(file);
  return 0;
}

int RLinks::FindFirst(const char* pathWithPattern, char* name, char* target, int targetLimit) {
  SearchPos = -1;
  SearchFile[0] = '\0';
  if (LinkFile == nullptr && LinkFile2 == nullptr) return 0;
  char path[LINK_PATH_SIZE];
  // A cut path would search another directory's links.
  if (strlen(pathWithPattern) >= sizeof path) return 0;
  CopyCut(path, pathWithPattern, sizeof path);
  char* slash = strrchr(path, '\\');
  if (slash == nullptr) return 0;
  *slash = '\0';
  // A cut pattern would list links of names the client did not ask for.
  if (strlen(slash + 1) >= sizeof Pattern) return 0;
  CopyCut(Pattern, slash + 1, sizeof Pattern);
  FILE* file = OpenLinkFile(path, SearchFile, sizeof SearchFile);
  if (file == nullptr) return 0;
  TargetLimit = targetLimit;
  return ScanFrom(file, name, target);
}

int RLinks::FindNext(char* name, char* target) {
  if (SearchPos <= 0 || SearchFile[0] == '\0') return 0;
  FILE* file = OpenForReading(SearchFile);
  if (file == nullptr) {
    SearchPos = -1;
    return 0;
  }
  if (fseek(file, SearchPos, SEEK_SET) != 0) {
    fclose(file);
    SearchPos = -1;
    return 0;
  }
  return ScanFrom(file, name, target);
}

int RLinks::Lookup(const char* directory, char* nameAndTarget, int targetLimit) {
  if (LinkFile == nullptr && LinkFile2 == nullptr) return 0;
  char path[LINK_PATH_SIZE];
  FILE* file = OpenLinkFile(directory, path, sizeof path);
  if (file == nullptr) return 0;
  int limit = targetLimit < LOOKUP_TARGET_LIMIT ? targetLimit : LOOKUP_TARGET_LIMIT;
  char name[LINK_NAME_SIZE];
  char target[LOOKUP_TARGET_LIMIT];
  int found = 0;
  while (ReadLink(file, name, target, limit)) {
    // The client's name is compared whole: one longer than a link's name can be never
    // follows that link for its first characters.
    if (EqualNoCase(name, nameAndTarget)) {
      CopyCut(nameAndTarget, target, targetLimit);
      found = 1;
      break;
    }
  }
  fclose(file);
  return found;
}
