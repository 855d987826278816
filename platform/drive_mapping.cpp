// Local paths to host paths through dosdevices/, each component found case-blind.

#include "platform/drive_mapping.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/drives.h"
#include "platform/short_name.h"

namespace platform {
namespace {

std::string g_dosDevicesFolder;
bool g_dosDevicesSet = false;
std::string g_currentDirectory = "c:\\";

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerText(std::string text) {
  for (char& c : text) c = Lower(c);
  return text;
}

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool Exists(const std::string& hostPath) {
  struct stat st;
  return lstat(hostPath.c_str(), &st) == 0;
}

// The entry of folder that stands for name: the exact name, else the lowest case-blind match in
// byte order, else the long name whose short alias it is. Empty when there is none.
std::string FindEntry(const std::string& folder, const std::string& name) {
  if (Exists(Join(folder, name))) return name;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return std::string();
  std::string best;
  std::string aliasMatch;
  bool maybeAlias = name.find('~') != std::string::npos;
  std::string upperName;
  if (maybeAlias)
    for (char c : name) upperName += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  while (dirent* entry = readdir(dir)) {
    std::string candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (SameNoCase(candidate, name)) {
      if (best.empty() || candidate < best) best = candidate;
    } else if (maybeAlias && !FitsShortName(candidate) && ShortName(candidate) == upperName) {
      if (aliasMatch.empty() || candidate < aliasMatch) aliasMatch = candidate;
    }
  }
  closedir(dir);
  return best.empty() ? aliasMatch : best;
}

const char* const kDeviceNames[] = {"prn", "aux", "lpt1", "lpt2", "lpt3",
                                    "lpt4", "com1", "com2", "com3", "com4"};

// The device name of a path ("lpt1"), or empty.
std::string DeviceName(const char* localPath) {
  // No device name is longer than "lpt1:": a path is rarely one.
  if (std::strlen(localPath) > 5) return std::string();
  std::string text = LowerText(localPath);
  if (!text.empty() && text.back() == ':') text.pop_back();
  for (const char* device : kDeviceNames)
    if (text == device) return text;
  return std::string();
}

std::string RealPath(const std::string& hostPath) {
  char buffer[PATH_MAX];
  if (realpath(hostPath.c_str(), buffer) == nullptr) return std::string();
  return buffer;
}

// The real path of a directory, remembered by its identity: a directory has one path, so a
// remembered path that still leads to the same directory is still its real path.
std::string RealDirectory(const std::string& hostPath) {
  struct Known {
    dev_t device;
    ino_t inode;
    std::string real;
  };
  static std::vector<Known> known;
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return std::string();
  if (!S_ISDIR(st.st_mode)) return RealPath(hostPath);
  for (const Known& entry : known) {
    if (entry.device != st.st_dev || entry.inode != st.st_ino) continue;
    struct stat again;
    if (stat(entry.real.c_str(), &again) == 0 && again.st_dev == st.st_dev &&
        again.st_ino == st.st_ino)
      return entry.real;
    break;
  }
  std::string real = RealPath(hostPath);
  if (real.empty()) return real;
  for (Known& entry : known)
    if (entry.device == st.st_dev && entry.inode == st.st_ino) {
      entry.real = real;
      return real;
    }
  if (known.size() >= 64) known.erase(known.begin());
  known.push_back(Known{st.st_dev, st.st_ino, real});
  return real;
}

bool Below(const std::string& real, const std::string& root) {
  if (root == "/") return !real.empty() && real[0] == '/';
  if (real.compare(0, root.size(), root) != 0) return false;
  return real.size() == root.size() || real[root.size()] == '/';
}

// Where the host path really leads: the deepest existing part resolved, the rest appended.
std::string RealOfExistingPart(const std::string& hostPath, bool followLast) {
  std::string tail;
  std::string head = hostPath;
  if (!followLast) {
    size_t slash = head.find_last_of('/');
    if (slash != std::string::npos && slash + 1 < head.size()) {
      tail = head.substr(slash);
      head = slash == 0 ? "/" : head.substr(0, slash);
    }
  }
  for (;;) {
    std::string real = RealPath(head);
    if (!real.empty()) return real == "/" && !tail.empty() ? tail : real + tail;
    if (errno != ENOENT) return std::string();
    // A dangling symbolic link is never followed on into creation.
    struct stat st;
    if (lstat(head.c_str(), &st) == 0) return std::string();
    size_t slash = head.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    tail = head.substr(slash) + tail;
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
}

bool RootsFor(const drive_mapping::MappedPath& mapped, const char* confineHome,
              std::string* driveReal, std::string* homeReal) {
  // Map already gives the drive's real directory.
  *driveReal = mapped.driveRoot;
  if (driveReal->empty()) return false;
  homeReal->clear();
  if (confineHome != nullptr) {
    drive_mapping::MappedPath home;
    if (!drive_mapping::Map(confineHome, &home) || home.device || !home.exists) return false;
    *homeReal = RealDirectory(home.host);
    if (homeReal->empty()) return false;
  }
  return true;
}

}  // namespace

void SetDosDevicesFolder(const std::string& hostFolder) {
  g_dosDevicesFolder = hostFolder;
  g_dosDevicesSet = true;
}

const std::string& DosDevicesFolder() {
  if (!g_dosDevicesSet) {
    char buffer[PATH_MAX];
    g_dosDevicesFolder = getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
    g_dosDevicesSet = true;
  }
  return g_dosDevicesFolder;
}

bool DriveIsDeviceName(const char* localPath) {
  return localPath != nullptr && !DeviceName(localPath).empty();
}

namespace drive_mapping {

const std::string& CurrentDirectory() { return g_currentDirectory; }
void SetCurrentDirectoryText(const std::string& localPath) { g_currentDirectory = localPath; }

std::string HostParent(const std::string& hostPath) {
  size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

namespace {

// A device name through its own link in dosdevices/ (false when the link is missing).
bool MapDevice(const std::string& folder, const std::string& device, MappedPath* mapped) {
  std::string link = Join(folder, device);
  struct stat st;
  if (stat(link.c_str(), &st) != 0) {
    errno = ENOENT;
    return false;
  }
  mapped->host = link;
  mapped->driveRoot = link;
  mapped->name = device;
  mapped->exists = true;
  mapped->device = true;
  return true;
}

// Absolute local form: drive letter, colon, the rest; a relative path is taken from the current
// directory, one starting with a separator from its drive.
std::string AbsoluteLocalForm(const char* localPath) {
  std::string path = localPath;
  if (path.size() >= 2 && path[1] == ':' && isalpha(static_cast<unsigned char>(path[0])))
    return path;
  if (!path.empty() && (path[0] == '\\' || path[0] == '/'))
    return g_currentDirectory.substr(0, 2) + path;
  return g_currentDirectory + "\\" + path;
}

// The drive's own directory, as it really is: the checks compare real paths with it. Empty when
// the drive does not exist.
std::string DriveRoot(const std::string& folder, char drive) {
  std::string root = RealDirectory(Join(folder, std::string(1, drive) + ":"));
  if (root.empty())
    root = RealDirectory(Join(folder, std::string(1, static_cast<char>(drive - 'a' + 'A')) + ":"));
  if (root.empty() && drive == 'c') {
    struct stat st;
    std::string link = Join(folder, "c:");
    // Only a missing link makes C: the host's root; a broken one is no drive.
    if (lstat(link.c_str(), &st) != 0 && lstat(Join(folder, "C:").c_str(), &st) != 0) root = "/";
  }
  return root;
}

// The components after "x:", with "." dropped and ".." taking back the one before it.
std::vector<std::string> PathComponents(const std::string& path) {
  std::vector<std::string> components;
  std::string part;
  for (size_t i = 2; i <= path.size(); ++i) {
    char c = i < path.size() ? path[i] : '\\';
    if (c == '\\' || c == '/') {
      if (part == "..") {
        if (!components.empty()) components.pop_back();
      } else if (!part.empty() && part != ".") {
        components.push_back(part);
      }
      part.clear();
    } else {
      part += c;
    }
  }
  return components;
}

// The common case: the path exists exactly as written.
bool MapAsWritten(const std::vector<std::string>& components, MappedPath* mapped) {
  std::string exact = mapped->driveRoot;
  for (const std::string& component : components) exact = Join(exact, component);
  struct stat last;
  if (components.empty() || lstat(exact.c_str(), &last) != 0) return false;
  mapped->host = exact;
  mapped->name = components.back();
  mapped->lastIsLink = S_ISLNK(last.st_mode);
  mapped->asWritten = true;
  return true;
}

// Each component found case-blind; from the first one missing on, the rest as written.
void MapCaseBlind(const std::vector<std::string>& components, MappedPath* mapped) {
  std::string host = mapped->driveRoot;
  for (const std::string& component : components) {
    std::string found = mapped->exists ? FindEntry(host, component) : std::string();
    if (found.empty()) {
      mapped->exists = false;
      found = component;
    }
    host = Join(host, found);
    mapped->name = found;
  }
  mapped->host = host;
  struct stat last;
  mapped->lastIsLink = mapped->exists && !components.empty() &&
                       lstat(host.c_str(), &last) == 0 && S_ISLNK(last.st_mode);
}

}  // namespace

bool Map(const char* localPath, MappedPath* mapped) {
  *mapped = MappedPath();
  if (localPath == nullptr) {
    errno = ENOENT;
    return false;
  }
  std::string folder = Join(DosDevicesFolder(), "dosdevices");
  std::string device = DeviceName(localPath);
  if (!device.empty()) return MapDevice(folder, device, mapped);

  std::string path = AbsoluteLocalForm(localPath);
  char drive = Lower(path[0]);
  if (drive < 'a' || drive > 'z') {
    errno = ENOENT;
    return false;
  }
  std::string root = DriveRoot(folder, drive);
  if (root.empty()) {
    errno = ENOENT;
    return false;
  }

  std::vector<std::string> components = PathComponents(path);
  mapped->drive = drive;
  mapped->driveRoot = root;
  mapped->isRoot = components.empty();
  mapped->exists = true;
  if (!MapAsWritten(components, mapped)) MapCaseBlind(components, mapped);
  return true;
}

bool LeadsInside(const std::string& hostPath, bool followLast, const MappedPath& mapped,
                 const char* confineHome) {
  if (mapped.device) return true;
  std::string driveReal, homeReal;
  std::string real = RealOfExistingPart(hostPath, followLast);
  bool inside = !real.empty() && RootsFor(mapped, confineHome, &driveReal, &homeReal) &&
                Below(real, driveReal) && (homeReal.empty() || Below(real, homeReal));
  if (!inside) errno = EACCES;
  return inside;
}

bool DescriptorInside(int fd, const std::string& openedPath, const MappedPath& mapped,
                      const char* confineHome) {
  if (mapped.device) return true;
  // The process's own descriptor folder, opened once: each check spares the walk through
  // /proc/self.
  static const int descriptors = open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
  char buffer[PATH_MAX];
  std::string name = std::to_string(fd);
  ssize_t n = descriptors >= 0 ? readlinkat(descriptors, name.c_str(), buffer, sizeof buffer - 1)
                               : readlink(("/proc/self/fd/" + name).c_str(), buffer,
                                          sizeof buffer - 1);
  if (n <= 0) {
    // Without /proc: the path opened must still be the file the descriptor holds.
    struct stat opened, now;
    if (fstat(fd, &opened) != 0 || stat(openedPath.c_str(), &now) != 0 ||
        opened.st_dev != now.st_dev || opened.st_ino != now.st_ino) {
      errno = EACCES;
      return false;
    }
    return LeadsInside(openedPath, true, mapped, confineHome);
  }
  buffer[n] = '\0';
  std::string driveReal, homeReal;
  bool inside = RootsFor(mapped, confineHome, &driveReal, &homeReal) &&
                Below(buffer, driveReal) && (homeReal.empty() || Below(buffer, homeReal));
  if (!inside) errno = EACCES;
  return inside;
}

}  // namespace drive_mapping
}  // namespace platform
