// LoadLibrary and its companions over dlopen.

#include "platform/library.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/drives.h"

namespace {

// Turns a library name into an ordered list of host paths and hands the existing regular files
// among them to dlopen until one loads. The two folders here are shared state: they are read at
// each load of a name without a folder, so setting them later affects only later loads. The handle
// returned is dlopen's own, which the symbol look-up and the release pass straight on.
std::string g_programFolder;
std::string g_configFolder;

std::string ProgramFolder() {
  if (g_programFolder.empty()) {
    char buffer[PATH_MAX];
    // readlink adds no terminator, so one byte is kept for it. On failure the folder stays empty
    // and the next call tries again.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) {
      buffer[n] = '\0';
      std::string exe = buffer;
      g_programFolder = exe.substr(0, exe.find_last_of('/'));
    }
  }
  return g_programFolder;
}

bool IsRegularFile(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The host paths to try for a name, in order.
std::vector<std::string> Candidates(const std::string& name) {
  std::vector<std::string> names = {name};
  size_t lastSeparator = name.find_last_of("\\/:");
  // Only the last part decides on the extension: "v1.2\codec" has base "codec", so "v1.2\codec.so"
  // is tried too.
  std::string base = lastSeparator == std::string::npos ? name : name.substr(lastSeparator + 1);
  if (base.find('.') == std::string::npos) names.push_back(name + ".so");

  std::vector<std::string> paths;
  if (lastSeparator != std::string::npos) {
    for (const std::string& candidate : names) {
      std::string host;
      if (platform::DriveHostPath(candidate.c_str(), &host)) paths.push_back(host);
    }
    return paths;
  }
  for (const std::string& folder : {ProgramFolder(), g_configFolder}) {
    if (folder.empty()) continue;
    for (const std::string& candidate : names) paths.push_back(folder + "/" + candidate);
  }
  return paths;
}

}  // namespace

HMODULE LoadLibrary(LPCSTR name) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  for (const std::string& path : Candidates(name)) {
    if (!IsRegularFile(path)) continue;
    // A path with a slash, so dlopen never searches on its own.
    std::string absolute = path[0] == '/' ? path : "./" + path;
    // RTLD_NOW makes unresolved functions fail here, not at their first call; a refused file just
    // moves the search on.
    if (void* module = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
  }
  return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  if (module == nullptr || procName == nullptr) return nullptr;
  void* symbol = dlsym(module, procName);
  FARPROC procedure = nullptr;
  static_assert(sizeof procedure == sizeof symbol);
  // Copies the bits because dlsym returns an object pointer, not a function pointer.
  std::memcpy(&procedure, &symbol, sizeof symbol);
  return procedure;
}

BOOL FreeLibrary(HMODULE module) { return module != nullptr && dlclose(module) == 0; }

namespace platform {

void SetLibraryFolders(const std::string& programFolder, const std::string& configFolder) {
  g_programFolder = programFolder;
  g_configFolder = configFolder;
}

}  // namespace platform
