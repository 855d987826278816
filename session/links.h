// The link-file reader: a link file gives a directory extra entries ("name|target" lines) that
// point at other directories or files. Files are read afresh for every call; nothing is cached.
#pragma once

#include <cstdint>
#include <cstdio>

class RLinks {
 public:
  // Either name given: SetLinkFiles with both.
  RLinks(const char* linkFile = nullptr, const char* linkFile2 = nullptr);
  // Frees the two shared names.
  ~RLinks();

  // Replaces the two configured names (GLOBAL LinkFile and LinkFile2); a null or empty name
  // leaves its slot unset.
  static void SetLinkFiles(const char* linkFile, const char* linkFile2);
  static const char* GetLinkFile() { return LinkFile; }
  static const char* GetLinkFile2() { return LinkFile2; }

  // The link file of `directory` for one configured name, into path[size]: an absolute name is
  // one file for all, "\name" one per drive, a plain name one per directory. 0 when the name is
  // not set or the path does not fit.
  static int LinkFilePath(const char* directory, const char* configured, char* path, int size);

  // First link of the directory of `pathWithPattern` (directory, '\', wildcard pattern) whose
  // name matches the pattern (none when that text is 400 characters or more, or the pattern 50
  // or more: neither is cut). name: char[50]; target: targetLimit characters with terminator.
  int FindFirst(const char* pathWithPattern, char* name, char* target, int targetLimit);
  int FindNext(char* name, char* target);

  // 1 when the link file of `directory` names a link equal to the whole of `nameAndTarget`
  // (ignoring case), so a name longer than a link's 49 characters matches none; the buffer then
  // holds its target, cut to targetLimit-1 characters.
  int Lookup(const char* directory, char* nameAndTarget, int targetLimit);

  // Next "name|target" line of an open link file; 0 at the end or at a line without '|', which
  // ends the file for every reader.
  static int ReadLink(FILE* file, char* name, char* target, int limit);

 private:
  // The file of LinkFile, or where that cannot be opened the file of LinkFile2; null when none.
  static FILE* OpenLinkFile(const char* directory, char* path, int size);
  int ScanFrom(FILE* file, char* name, char* target);

  int TargetLimit;
  char SearchFile[400];
  char Pattern[50];
  int32_t SearchPos;

  static char* LinkFile;
  static char* LinkFile2;
};

// The engine's one link reader, alive for the whole run.
extern RLinks Links;
