// WinExec without a shell: a double fork, so the system reaps the program and the server never
// waits for it; a close-on-exec pipe tells whether the exec worked.

#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/drive_mapping.h"
#include "platform/drives.h"

namespace {

// Errors from setting up descriptors, entering the folder and exec all come through here, so a
// folder that vanishes after the caller's check reads as file not found.
UINT ResultOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return WINEXEC_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return WINEXEC_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD:
      return WINEXEC_BAD_FORMAT;
    default:
      return WINEXEC_OUT_OF_MEMORY;
  }
}

// Returns false on end of file before size bytes, which WinExecIn relies on to recognise a
// successful exec.
bool ReadFully(int fd, void* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, static_cast<char*>(data) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void WriteQuietly(int fd, const void* data, size_t size) {
  ssize_t ignored = write(fd, data, size);
  (void)ignored;
}

// In the grandchild: only async-signal-safe calls from here on.
[[noreturn]] void StartProgram(const char* program, char* const* argv, const char* folder,
                               int reportFd, int descriptorLimit) {
  // With the pipe on descriptor 3, one sweep from 4 upwards closes the rest while standard error
  // on 2 survives.
  if (reportFd != 3) {
    dup2(reportFd, 3);
    reportFd = 3;
  }
  // dup2 does not carry the close-on-exec flag over. Without it a started program would hold the
  // pipe open, and the parent's second read would block until that program closed it or ended.
  fcntl(reportFd, F_SETFD, FD_CLOEXEC);
  pid_t self = getpid();
  // The id is sent first because the parent did not fork this process itself and has no other way
  // to learn it.
  WriteQuietly(reportFd, &self, sizeof self);
  int error = 0;
  int nullFd = open("/dev/null", O_RDWR);
  if (nullFd < 0 || dup2(nullFd, 0) < 0 || dup2(nullFd, 1) < 0) error = errno;
  if (error == 0 && chdir(folder) != 0) error = errno;
  if (error == 0) {
    if (close_range(4, ~0U, 0) != 0)
      for (int fd = 4; fd < descriptorLimit; ++fd) close(fd);
    setsid();
    struct sigaction standard;
    std::memset(&standard, 0, sizeof standard);
    standard.sa_handler = SIG_DFL;
    // Ignored signals and the blocked mask survive an exec, so both are reset here. The calls for
    // SIGKILL and SIGSTOP fail, and that is harmless.
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(program, argv);
    error = errno;
  }
  WriteQuietly(reportFd, &error, sizeof error);
  // _exit skips the exit handlers and stdio buffers copied from the calling process.
  _exit(127);
}

}  // namespace

namespace platform {

UINT WinExecIn(const char* commandLine, UINT show, const char* currentDirectory,
               const char* confineHome) {
  if (commandLine == nullptr) return WINEXEC_FILE_NOT_FOUND;
  std::vector<std::string> arguments = SplitCommandLine(commandLine);
  if (arguments.empty() || arguments[0].empty()) return WINEXEC_FILE_NOT_FOUND;

  drive_mapping::MappedPath program;
  if (!drive_mapping::Map(arguments[0].c_str(), &program) || program.device || !program.exists)
    return WINEXEC_FILE_NOT_FOUND;
  if (!drive_mapping::LeadsInside(program.host, true, program, confineHome))
    return WINEXEC_ACCESS_DENIED;
  struct stat st;
  if (stat(program.host.c_str(), &st) != 0) return WINEXEC_FILE_NOT_FOUND;
  if (!S_ISREG(st.st_mode)) return WINEXEC_ACCESS_DENIED;

  std::string folder;
  if (currentDirectory == nullptr || !DriveIsDirectory(currentDirectory) ||
      !DriveHostPath(currentDirectory, &folder))
    return WINEXEC_PATH_NOT_FOUND;

  arguments[0] = program.host;
  std::vector<char*> argv;
  // These pointers lead into the strings of arguments, which must stay unchanged until the exec.
  // The array is built before the fork because allocating afterwards is not async-signal-safe.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // For kernels without close_range: every descriptor up to the limit (taken here, since the
  // child may only make async-signal-safe calls).
  struct rlimit limit;
  // This stands in for a limit that is unknown, unlimited or at least 2^20, which keeps the
  // fallback closing loop bounded.
  int descriptorLimit = 65536;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < static_cast<rlim_t>(1) << 20)
    descriptorLimit = static_cast<int>(limit.rlim_cur);

  int report[2];
  // Setting O_CLOEXEC at creation keeps a program started meanwhile by another thread from
  // inheriting the write end and delaying end of file.
  if (pipe2(report, O_CLOEXEC) != 0) return WINEXEC_OUT_OF_MEMORY;
  pid_t middle = fork();
  if (middle < 0) {
    close(report[0]);
    close(report[1]);
    return WINEXEC_OUT_OF_MEMORY;
  }
  if (middle == 0) {
    close(report[0]);
    pid_t grandchild = fork();
    if (grandchild == 0) StartProgram(program.host.c_str(), argv.data(), folder.c_str(), report[1], descriptorLimit);
    // The middle process leaves at once, orphaning the grandchild to the system's reaper, so the
    // wait below is short.
    _exit(grandchild < 0 ? 1 : 0);
  }
  // The parent's own write end has to go, or its reads would never see end of file.
  close(report[1]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  pid_t started = 0;
  int error = 0;
  bool forked = ReadFully(report[0], &started, sizeof started);
  // No id means the second fork failed. An id followed by end of file is taken as success, since
  // exec closed the pipe; an id followed by an error number is a failure.
  bool failed = forked && ReadFully(report[0], &error, sizeof error);
  close(report[0]);
  if (!forked) return WINEXEC_OUT_OF_MEMORY;
  if (failed) return ResultOfErrno(error);
  UINT task = static_cast<UINT>(started);
  // Small process ids are lifted out of the error range: 7 is returned as 39.
  return task >= 32 ? task : task + 32;
}

}  // namespace platform

UINT WinExec(LPCSTR commandLine, UINT show) {
  std::string current = platform::DriveCurrentDirectory();
  return platform::WinExecIn(commandLine, show, current.c_str());
}
