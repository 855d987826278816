// Path mapping: client texts to local paths ("c:\ftp\pub\x.txt") and back to the client's view
// ("/c:/ftp/pub/x.txt", or "/pub/x.txt" for a user confined to the home c:\ftp).
#include <cstring>
#include <string>

#include "foundation/text_helpers.h"
#include "platform/drives.h"
#include "session/ftp_session.h"
#include "session/links.h"

namespace {

constexpr size_t LOCAL_PATH_MAX = SESSION_PATH_SIZE - 1;  // characters of a local path
constexpr size_t LINK_TARGET_MAX = 199;    // characters of a link's target that path mapping takes
constexpr int NORMALISATION_LIMIT = 500;   // a chain of links is followed at most 499 times

const char* const DeviceNames[] = {"PRN:",  "AUX:",  "LPT1:", "LPT2:", "LPT3:",
                                   "LPT4:", "COM1:", "COM2:", "COM3:", "COM4:"};

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (UpperAscii(*a) != UpperAscii(*b)) return false;
    if (*a == '\0') return true;
  }
}

bool PrefixNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (UpperAscii(text[i]) != UpperAscii(prefix[i])) return false;
  }
  return true;
}

bool IsDeviceText(const char* text) {
  for (const char* device : DeviceNames) {
    if (EqualNoCase(text, device)) return true;
  }
  return false;
}

void LowerInPlace(char* text) {
  for (; *text; ++text) *text = LowerAscii(*text);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void CopyCut(char* destination, const std::string& source, size_t size) {
  size_t length = source.size() < size - 1 ? source.size() : size - 1;
  memcpy(destination, source.data(), length);
  destination[length] = '\0';
}

// The current directory, a backslash unless it already ends with one, then the path.
std::string BelowDirectory(const char* directory, const std::string& path) {
  std::string text = directory;
  if (text.empty() || text.back() != '\\') text += '\\';
  return text + path;
}

std::string WithoutTrailingBackslash(const char* text) {
  std::string result = text;
  if (!result.empty() && result.back() == '\\') result.pop_back();
  return result;
}

// Removes ".", "..", blanks around components and "~" from the working text.
void WalkComponents(std::string& w, const char* homeDir) {
  size_t j = 0;
  // Characters at the start that came from an inserted home directory: a "~" among them is an
  // ordinary name.
  size_t homePart = 0;
  while (j < w.size()) {
    while (j < w.size() && IsBlank(w[j])) w.erase(j, 1);
    size_t end = w.find('\\', j);
    if (end != std::string::npos) {
      while (end > j && IsBlank(w[end - 1])) {
        w.erase(end - 1, 1);
        --end;
      }
    }
    size_t stop = end == std::string::npos ? w.size() : end;
    std::string component = w.substr(j, stop - j);
    // "." and ".." also count as the last component of a text too long for a final backslash,
    // so no ".." ever reaches the drive layer.
    bool last = end == std::string::npos;
    if (component == ".") {
      w.erase(j, last ? 1 : 2);
      continue;
    }
    if (component == "..") {
      size_t found = std::string::npos;
      if (j >= 2) {
        for (size_t i = j - 2;; --i) {
          if (w[i] == '\\') {
            found = i;
            break;
          }
          if (i == 0) break;
        }
      }
      if (found != std::string::npos) {
        if (last) {
          w.erase(found + 1);
        } else {
          w.erase(found, end - found);
        }
        j = found + 1;
        if (homePart > j) homePart = j;  // what follows is the client's text again
      } else {
        w.erase(j, last ? 2 : 3);  // ".." right after the drive: never above the root
      }
      continue;
    }
    // An empty component ("a\\b") goes: the access rules compare these paths as text, so one
    // place has one spelling.
    if (component.empty() && !last) {
      w.erase(j, 1);
      continue;
    }
    if (component == "~" && j >= homePart) {
      std::string rest = w.substr(j + 1);
      // The rest starts with its backslash: a home stored with a trailing backslash must not
      // leave an empty component behind.
      std::string home = rest.empty() ? std::string(homeDir) : WithoutTrailingBackslash(homeDir);
      w = home + rest;
      homePart = home.size();
      j = 0;
      continue;
    }
    j = end == std::string::npos ? w.size() : end + 1;
  }
}

// The client's view of a local path: forward slashes, rooted at the home for a confined user.
std::string ClientView(const char* localPath, const char* homeDir, bool confined) {
  std::string s = localPath;
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  std::string h = homeDir;
  for (char& c : h) {
    if (c == '\\') c = '/';
  }
  size_t n = h.size();
  std::string result = s;
  if (confined && n > 0 && PrefixNoCase(s, h)) {
    bool homeEndsWithSlash = h.back() == '/';
    // Only the home itself or a path below it: c:\ftpx is no part of the home c:\ftp.
    if (homeEndsWithSlash || s.size() == n || s[n] == '/') {
      result = s.substr(homeEndsWithSlash ? n - 1 : n);
      if (result.empty()) result.assign(1, '/');
    }
  }
  if (result.size() >= 3 && result[0] != '/' && result[1] == ':' && result[2] == '/') {
    result.insert(result.begin(), '/');
  }
  return result;
}

// A path refused whole: nothing of it is left for a caller to act on.
bool Refuse(char* path) {
  path[0] = '\0';
  return false;
}

}  // namespace

void RFTPSComInterp::ToLocalForm(char* text) {
  for (; *text; ++text) {
    if (*text == '/') {
      *text = '\\';
    } else {
      *text = LowerAscii(*text);
    }
  }
}

bool RFTPSComInterp::NormalizePath(char* path, char* curDir, Devices devices,
                                   Confinement confinement) {
  LowerInPlace(path);
  LowerInPlace(curDir);
  TrimLine(path);
  if (devices == Devices::Allowed && IsDeviceText(path)) {
    for (char* c = path; *c; ++c) *c = UpperAscii(*c);
    return true;
  }
  ToLocalForm(path);

  std::string p = path;
  for (size_t i = 0; i + 2 < p.size();) {
    if (p[i] == '.' && p[i + 1] == '.' && p[i + 2] == '.') {
      p.erase(i, 1);
    } else {
      ++i;
    }
  }
  if (p.size() >= 3 && p[0] == '\\' && p[2] == ':') p.erase(0, 1);
  if (!p.empty() && p.size() < LOCAL_PATH_MAX && p.back() != '\\') p += '\\';

  bool confined = RelPaths && !SecurityOff && confinement == Confinement::Applied;
  std::string w;
  if (confined) {
    if (!p.empty() && p[0] == '\\') {
      w = WithoutTrailingBackslash(HomeDir) + p;
    } else {
      w = BelowDirectory(curDir, p);
    }
  } else if (p.size() >= 3 && p[1] == ':' && p[2] == '\\') {
    w = p;
  } else if (!p.empty() && p[0] == '\\') {
    w = std::string(curDir, strnlen(curDir, 2)) + p;
  } else if (p.size() >= 2 && p[1] == ':') {
    w = p.substr(0, 2) + "\\";
  } else {
    w = BelowDirectory(curDir, p);
  }

  WalkComponents(w, HomeDir);

  if (w.size() > 3 && w.back() == '\\') w.pop_back();
  // A cut path would name another file or folder than the client's: it is refused whole,
  // before confinement, so no cut text is ever confined and used.
  if (w.size() > LOCAL_PATH_MAX) return Refuse(path);

  if (confined && !IsInsideHome(w.c_str())) w = HomeDir;
  CopyCut(path, w, SESSION_PATH_SIZE);
  return true;
}

bool RFTPSComInterp::IsInsideHome(const char* localPath) const {
  std::string path = localPath;
  std::string bare = WithoutTrailingBackslash(HomeDir);
  return EqualNoCase(localPath, HomeDir) ||
         (PrefixNoCase(path, bare) && path.size() > bare.size() && path[bare.size()] == '\\');
}

bool RFTPSComInterp::ResolvePath(char* path, char* curDir, Devices devices,
                                 Confinement confinement) {
  if (confinement == Confinement::Lifted) {
    return NormalizePath(path, curDir, devices, Confinement::Lifted);
  }
  for (int round = 1;; ++round) {
    if (!NormalizePath(path, curDir, devices, Confinement::Applied)) return false;
    if (round >= NORMALISATION_LIMIT) return true;
    const char* root = strchr(path, '\\');
    if (root == nullptr) return true;
    size_t start = static_cast<size_t>(root - path) + 1;
    bool followed = false;
    while (!followed) {
      if (path[start] == '\0') return true;
      const char* next = strchr(path + start, '\\');
      size_t end = next ? static_cast<size_t>(next - path) : strlen(path);
      if (end == start) return true;  // an empty component: nothing further is probed
      std::string probe(path, end);
      if (!platform::DriveIsDirectory(probe.c_str(), ConfinedHome())) {
        std::string parent(path, start - 1);
        // One character more than a target may have, so that a longer one shows.
        char link[LINK_TARGET_MAX + 2];
        CopyCut(link, std::string(path + start, end - start), sizeof link);
        if (Links.Lookup(parent.c_str(), link, sizeof link)) {
          // A cut target would lead somewhere the link file does not name.
          if (strlen(link) > LINK_TARGET_MAX) return Refuse(path);
          std::string target = link;
          if (!target.empty() && (target.back() == '\\' || target.back() == '/')) target.pop_back();
          target += path + end;
          // The target is mapped again as the client would have typed it, so it is confined
          // like anything else.
          std::string view = ClientView(target.c_str(), HomeDir, RelPaths && !SecurityOff);
          // The "/" before a drive goes again in the mapping; without it the view of a target
          // that fits a local path fits the buffer too.
          if (view.size() >= 3 && view[0] == '/' && view[2] == ':') view.erase(0, 1);
          if (view.size() > LOCAL_PATH_MAX) return Refuse(path);
          CopyCut(path, view, SESSION_PATH_SIZE);
          followed = true;
          continue;
        }
      }
      if (next == nullptr) return true;
      start = end + 1;
    }
  }
}

const char* RFTPSComInterp::ClientPath(const char* localPath) {
  // Room for the view of any local path or link target; nothing longer is ever passed.
  static char shared[2 * SESSION_PATH_SIZE];
  CopyCut(shared, ClientView(localPath, HomeDir, RelPaths && !SecurityOff), sizeof shared);
  return shared;
}

const char* RFTPSComInterp::BaseName(const char* path) {
  const char* cut = strrchr(path, '\\');
  if (cut == nullptr) cut = strrchr(path, '/');
  return cut ? cut + 1 : path;
}

FILE* RFTPSComInterp::OpenLocalFile(const char* localPath, const char* mode) {
  if (IsDeviceText(localPath)) {
    std::string name = localPath;
    name.pop_back();  // PRN, LPT1, COM2 ...
    return platform::DriveFileOpen(name.c_str(), mode);
  }
  return platform::DriveFileOpen(localPath, mode, ConfinedHome());
}
