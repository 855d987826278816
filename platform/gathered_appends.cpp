#include "platform/gathered_appends.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/loop_internal.h"
#include "platform/open_cache.h"

namespace platform::gathered_appends {
namespace {

constexpr size_t kCapacity = 256 * 1024;
// Gathered bytes no append has added to for this long are written out at a pass's end, also
// while the loop stays busy with other work.
constexpr uint64_t kStillMs = 2;
// Buffers kept for the gathers of the next descriptors; more are given back.
constexpr size_t kSpareBuffers = 8;
// Refusals no upload came back for (its session went without a word) are forgotten beyond this.
constexpr size_t kFailures = 64;

// Gathered bytes of one appender, one after another.
struct Run {
  const void* appender = nullptr;
  size_t bytes = 0;
};

struct Gather {
  int fd = -1;
  std::string localPath;
  dev_t device = 0;
  ino_t inode = 0;
  int64_t fileEnd = 0;  // the file's length after the last write
  std::unique_ptr<char[]> bytes;
  size_t held = 0;
  uint64_t lastAppendMs = 0;  // clock milliseconds
  std::vector<Run> runs;      // in order; they add up to `held`
};

struct Failure {
  std::string localPath;
  const void* appender = nullptr;
  int error = 0;
  uint64_t unwritten = 0;
};

std::vector<Gather> g_gathers;
std::vector<std::unique_ptr<char[]>> g_spareBuffers;
std::vector<Failure> g_failures;
bool g_hooked = false;

bool AnyHeld() {
  return std::any_of(g_gathers.begin(), g_gathers.end(),
                     [](const Gather& gather) { return gather.held > 0; });
}

void Record(const std::string& localPath, const void* appender, int error, uint64_t unwritten) {
  for (Failure& failure : g_failures) {
    if (failure.localPath != localPath || failure.appender != appender) continue;
    failure.unwritten += unwritten;  // the first refusal is the one told
    return;
  }
  if (g_failures.size() >= kFailures) g_failures.erase(g_failures.begin());
  g_failures.push_back({localPath, appender, error, unwritten});
}

// Writes what is held; nothing is held afterwards. After a refusal, false with *error: each
// appender's bytes that did not reach the file are recorded for it, but the caller's (when there
// is one) are added to *callerLost instead.
bool Write(Gather& gather, std::optional<const void*> caller, int* error, uint64_t* callerLost) {
  if (gather.held == 0) return true;
  size_t written = 0;
  int failure = WriteAll(gather.fd, gather.bytes.get(), gather.held, &written);
  gather.held = 0;
  off_t end = lseek(gather.fd, 0, SEEK_CUR);
  if (end >= 0) gather.fileEnd = end;
  if (failure != 0) {
    size_t start = 0;
    for (const Run& run : gather.runs) {
      size_t runEnd = start + run.bytes;
      size_t lost = runEnd > written ? runEnd - std::max(start, written) : 0;
      start = runEnd;
      if (lost == 0) continue;
      if (caller && *caller == run.appender)
        *callerLost += lost;
      else
        Record(gather.localPath, run.appender, failure, lost);
    }
    *error = failure;
  }
  gather.runs.clear();
  return failure == 0;
}

void WriteOut(Gather& gather) {
  int error;
  uint64_t unwritten = 0;
  Write(gather, std::nullopt, &error, &unwritten);
}

void OnPassEnd(bool queueEmpty) {
  if (!AnyHeld()) return;
  if (queueEmpty) {
    WriteOutAll();
    return;
  }
  uint64_t now = ClockMilliseconds();
  for (Gather& gather : g_gathers)
    if (gather.held > 0 && now - gather.lastAppendMs >= kStillMs) WriteOut(gather);
}

void WriteOutAtExit() { WriteOutAll(); }

Gather* Find(int fd) {
  for (Gather& gather : g_gathers)
    if (gather.fd == fd) return &gather;
  return nullptr;
}

Gather* Start(int fd, const char* localPath) {
  struct stat st;
  if (open_cache::LookAtOpenFile(fd, &st) != 0) return nullptr;
  if (!g_hooked) {
    g_hooked = true;
    loop::AddPassEndHandler(OnPassEnd);
    std::atexit(WriteOutAtExit);
  }
  Gather& gather = g_gathers.emplace_back();
  gather.fd = fd;
  gather.localPath = localPath;
  gather.device = st.st_dev;
  gather.inode = st.st_ino;
  gather.fileEnd = st.st_size;
  if (!g_spareBuffers.empty()) {
    gather.bytes = std::move(g_spareBuffers.back());
    g_spareBuffers.pop_back();
  } else {
    gather.bytes = std::make_unique_for_overwrite<char[]>(kCapacity);
  }
  return &gather;
}

// Bytes too many to gather go straight to the file.
int64_t WriteAtOnce(Gather& gather, const void* from, size_t size) {
  size_t written = 0;
  if (int failure = WriteAll(gather.fd, from, size, &written)) {
    errno = failure;
    return -1;
  }
  off_t end = lseek(gather.fd, 0, SEEK_CUR);
  if (end < 0) return -1;
  gather.fileEnd = end;
  return end;
}

}  // namespace

int64_t Append(int fd, const char* localPath, const void* appender, const void* bytes, size_t size,
               uint64_t* unwritten) {
  *unwritten = 0;
  Gather* gather = Find(fd);
  if (gather == nullptr) gather = Start(fd, localPath);
  if (gather == nullptr) return -1;
  if (gather->held + size > kCapacity) {
    int error;
    if (!Write(*gather, appender, &error, unwritten)) {
      errno = error;
      return -1;
    }
  }
  if (size > kCapacity) return WriteAtOnce(*gather, bytes, size);
  if (size == 0) return gather->fileEnd + static_cast<int64_t>(gather->held);
  std::memcpy(gather->bytes.get() + gather->held, bytes, size);
  gather->held += size;
  gather->lastAppendMs = ClockMilliseconds();
  if (gather->runs.empty() || gather->runs.back().appender != appender)
    gather->runs.push_back({appender, 0});
  gather->runs.back().bytes += size;
  return gather->fileEnd + static_cast<int64_t>(gather->held);
}

void WriteOutBeforeClose(int fd) {
  for (size_t i = 0; i < g_gathers.size(); ++i) {
    if (g_gathers[i].fd != fd) continue;
    WriteOut(g_gathers[i]);
    if (g_spareBuffers.size() < kSpareBuffers) g_spareBuffers.push_back(std::move(g_gathers[i].bytes));
    g_gathers[i] = std::move(g_gathers.back());
    g_gathers.pop_back();
    return;
  }
}

int WriteAll(int fd, const void* bytes, size_t size, size_t* written) {
  const char* from = static_cast<const char*>(bytes);
  *written = 0;
  while (*written < size) {
    ssize_t n = write(fd, from + *written, size - *written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    *written += static_cast<size_t>(n);
  }
  return 0;
}

void WriteOutAll() {
  if (!AnyHeld()) return;
  for (Gather& gather : g_gathers) WriteOut(gather);
}

void WriteOutFileOf(int fd) {
  if (!AnyHeld()) return;
  struct stat st;
  if (open_cache::LookAtOpenFile(fd, &st) != 0) {
    WriteOutAll();
    return;
  }
  for (Gather& gather : g_gathers)
    if (gather.device == st.st_dev && gather.inode == st.st_ino) WriteOut(gather);
}

bool TakeFailure(const char* localPath, const void* appender, int* error, uint64_t* unwritten) {
  for (size_t i = 0; i < g_failures.size(); ++i) {
    if (g_failures[i].localPath != localPath || g_failures[i].appender != appender) continue;
    *error = g_failures[i].error;
    *unwritten = g_failures[i].unwritten;
    g_failures.erase(g_failures.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

}  // namespace platform::gathered_appends
