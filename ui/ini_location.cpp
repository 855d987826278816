/*
 * Works out which configuration file the program uses and offers the checks and the creation that
 * go with it. The search only builds and tests paths and never creates anything, so the path it
 * returns may name a file that does not exist yet; the caller then tests it and can have it made.
 * Relative folders are resolved against the current folder.
 */
#include "ui/ini_location.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

const char kIniName[] = "TARVIX.INI";

// Being there is enough, readable or not; a folder of that name does not count.
bool Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string CurrentFolder() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

// The file search of Windows as it applies here: the current folder, then every folder of PATH.
std::string SearchPath() {
  std::string candidate = WithSlash(CurrentFolder()) + kIniName;
  if (Exists(candidate)) return candidate;
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string folders = path;
  size_t start = 0;
  // For "/a:/b" start takes the values 0, 3 and 6; 6 is beyond the length 5 and ends the loop.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    // An empty entry of PATH is the current folder, which was looked at first.
    if (!folder.empty()) {
      if (folder[0] != '/') folder = WithSlash(CurrentFolder()) + folder;
      candidate = WithSlash(folder) + kIniName;
      if (Exists(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return WithSlash(CurrentFolder());
  // readlink writes no terminating null, so the length it returns sets the end.
  std::string path(buffer, static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1);
}

std::string LocateIniFile(const std::string& programFolder) {
  std::string beside = WithSlash(programFolder) + kIniName;
  if (Exists(beside)) return beside;
  // An empty TARVIX names no folder (it would point at the root).
  const char* named = std::getenv("TARVIX");
  // Returned without a test for the file: a set TARVIX decides the place even before the file
  // exists.
  if (named && named[0]) return WithSlash(named) + kIniName;
  std::string found = SearchPath();
  return found.empty() ? beside : found;
}

IniCreation CreateIniFileIfMissing(const std::string& path) {
  // O_EXCL makes the test and the creation one step, so a file that appears in between is kept and
  // reported as Existed.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? IniCreation::Existed : IniCreation::Failed;
  ::fchmod(fd, 0600);
  ::close(fd);
  return IniCreation::Created;
}

bool IsReadableFile(const std::string& path) {
  if (path.empty()) return false;
  // O_NONBLOCK keeps the open from waiting on a pipe, which fstat then refuses.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  return regular;
}
