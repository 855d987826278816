// Appends gathered in memory: the program never meets a file without what it appended, nothing
// is held once a loop pass leaves nothing to do, and a write the host refuses later is told with
// the bytes it lost.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/find_file.h"
#include "platform/loop_internal.h"
#include "platform/message_loop.h"
#include "support/temp_drive.h"

namespace {

using testsupport::TempDrive;

constexpr size_t kChunk = 16384;

// Chunk number `n` of an upload: bytes that tell where each came from.
std::string Chunk(int n, size_t size = kChunk) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('A' + (n * 7 + i / 97) % 26);
  return bytes;
}

int64_t Append(const char* localPath, const std::string& bytes, uint64_t* unwritten = nullptr,
               const void* appender = nullptr) {
  platform::DriveAppendShortfall shortfall;
  int64_t end = platform::DriveFileAppendChunk(localPath, bytes.data(), bytes.size(), nullptr,
                                               appender, &shortfall);
  if (unwritten != nullptr) *unwritten = shortfall.unwritten;
  return end;
}

std::string ReadLocal(const char* localPath) {
  FILE* file = platform::DriveFileOpen(localPath, "rb");
  if (file == nullptr) return "<none>";
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

std::string ReadChunkAt(const char* localPath, uint64_t offset, size_t size) {
  std::string bytes(size, '\0');
  int64_t got = platform::DriveFileReadChunk(localPath, offset, bytes.data(), size);
  if (got < 0) return "<none>";
  bytes.resize(static_cast<size_t>(got));
  return bytes;
}

uint64_t ListedSize(const char* pattern) {
  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) return UINT64_MAX;
  FindClose(find);
  return FindDataSize(data);
}

}  // namespace

// Whatever the layer is asked next about the file, or to do with it, finds what was appended,
// and the file stays as that left it.
TEST(GatheredAppends, TheLayerNeverMeetsAFileWithoutWhatWasAppended) {
  struct Case {
    const char* what;
    std::function<std::string()> ask;  // what the layer tells or did
    std::string expected;
    const char* hostFile;   // where the bytes are then
    std::string hostAfter;  // the file as another program then finds it
  } cases[] = {
      {"status", [] {
         platform::DriveFileInfo info;
         return platform::DriveFileStatus("c:\\up.bin", &info) == 0 ? std::to_string(info.size)
                                                                     : "<none>";
       }, "5", "up.bin", "abcde"},
      {"listing", [] { return std::to_string(ListedSize("c:\\*.bin")); }, "5", "up.bin", "abcde"},
      {"open", [] { return ReadLocal("c:\\UP.BIN"); }, "abcde", "up.bin", "abcde"},
      {"emptied by an open", [] {
         FILE* file = platform::DriveFileOpen("c:\\up.bin", "wb");
         if (file == nullptr) return std::string("<none>");
         std::fclose(file);
         return std::string("emptied");
       }, "emptied", "up.bin", ""},
      {"a download's chunk", [] { return ReadChunkAt("c:\\up.bin", 1, 64); }, "bcde", "up.bin",
       "abcde"},
      {"cut back", [] { return std::to_string(platform::DriveTruncate("c:\\up.bin", 2)); },
       "0", "up.bin", "ab"},
      {"renamed", [] { return std::to_string(platform::DriveRename("c:\\up.bin", "c:\\moved.bin")); },
       "0", "moved.bin", "abcde"},
      {"made read-only", [] {
         return std::to_string(platform::DriveSetReadOnly("c:\\up.bin", true));
       }, "0", "up.bin", "abcde"},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    ASSERT_EQ(Append("c:\\up.bin", "abc"), 3) << c.what;
    ASSERT_EQ(Append("c:\\up.bin", "de"), 5) << c.what;
    EXPECT_EQ(c.ask(), c.expected) << c.what;
    EXPECT_EQ(drive.ReadFile(c.hostFile), c.hostAfter) << c.what;
    uint64_t unwritten = 1;
    EXPECT_EQ(platform::DriveFileAppendsDone("c:\\up.bin", nullptr, &unwritten), 0) << c.what;
    EXPECT_EQ(unwritten, 0u) << c.what;
    EXPECT_EQ(drive.ReadFile(c.hostFile), c.hostAfter) << c.what << ", once the appends are over";
  }
}

// Many chunks, the clock moving between some (a new open of the file), the buffer filling up,
// a download of the same file and another upload running beside: every byte in its place.
TEST(GatheredAppends, ChunksReachTheFileWholeAndInOrder) {
  TempDrive drive;
  platform::SetManualClock(true);
  std::string expected, other;
  for (int n = 0; n < 70; ++n) {
    std::string chunk = Chunk(n, n == 33 ? 1000 : kChunk);  // a short one off the boundaries
    expected += chunk;
    ASSERT_EQ(Append("c:\\up.bin", chunk), static_cast<int64_t>(expected.size())) << n;
    if (n % 3 == 0) {
      other += Chunk(n + 100, 700);
      ASSERT_EQ(Append("c:\\other.bin", Chunk(n + 100, 700)), static_cast<int64_t>(other.size()));
    }
    if (n % 9 == 4) platform::AdvanceClock(1);
    if (n % 20 == 10) {
      EXPECT_EQ(ReadChunkAt("c:\\up.bin", expected.size() - 10, 64),
                expected.substr(expected.size() - 10));
    }
  }
  uint64_t unwritten;
  EXPECT_EQ(platform::DriveFileAppendsDone("c:\\up.bin", nullptr, &unwritten), 0);
  EXPECT_EQ(platform::DriveFileAppendsDone("c:\\other.bin", nullptr, &unwritten), 0);
  EXPECT_TRUE(drive.ReadFile("up.bin") == expected);
  EXPECT_TRUE(drive.ReadFile("other.bin") == other);
  platform::SetManualClock(false);
}

// A pass of the loop that leaves nothing queued: what was gathered goes to the host, so an
// upload that stalls holds nothing back from other programs.
TEST(GatheredAppends, APassThatLeavesNothingQueuedWritesEverythingOut) {
  TempDrive drive;
  ASSERT_EQ(Append("c:\\up.bin", "stalled"), 7);
  platform::DispatchPendingMessages();
  EXPECT_EQ(drive.ReadFile("up.bin"), "stalled");
  uint64_t unwritten;
  EXPECT_EQ(platform::DriveFileAppendsDone("c:\\up.bin", nullptr, &unwritten), 0);
}

// A loop that stays busy with other work: bytes no append has added to for a while go to the
// host at a pass's end all the same.
TEST(GatheredAppends, ABusyLoopWritesOutWhatNoAppendAddedToForAWhile) {
  TempDrive drive;
  platform::SetManualClock(true);
  // Each pass leaves one more message behind it, while the loop is to stay busy.
  static bool busy;
  static std::function<bool()> again = [] {
    if (busy) platform::loop::PostMessageWithAction(nullptr, WM_USER, 0, 0, again);
    return false;
  };
  busy = true;
  platform::loop::PostMessageWithAction(nullptr, WM_USER, 0, 0, again);
  ASSERT_EQ(Append("c:\\up.bin", "busy"), 4);
  platform::DispatchPendingMessages();
  platform::AdvanceClock(1);
  platform::DispatchPendingMessages();
  EXPECT_EQ(drive.ReadFile("up.bin"), "");  // still being added to, as far as the loop can tell
  platform::AdvanceClock(1);
  platform::DispatchPendingMessages();
  EXPECT_EQ(drive.ReadFile("up.bin"), "busy");
  busy = false;
  platform::DispatchPendingMessages();
  uint64_t unwritten;
  EXPECT_EQ(platform::DriveFileAppendsDone("c:\\up.bin", nullptr, &unwritten), 0);
  platform::SetManualClock(false);
}

namespace {

// The host refuses writes past `limit` bytes in any file (EFBIG) while the object lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit lowered = previous_;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = SIG_DFL;
};

}  // namespace

// The host refuses a write of gathered bytes, wherever that write happens: the upload is told
// at its next append or at its end, once, with the bytes that never reached the file, and the
// file holds exactly the rest, in order.
TEST(GatheredAppends, AWriteTheHostRefusesIsToldWithTheBytesItLost) {
  constexpr size_t kLimit = 100000;
  enum class MetAt { NextAppend, NewMillisecond, AnotherFilesStatus, PassEnd, End };
  struct Case {
    const char* what;
    int chunks;  // appended before the refusal is met
    MetAt metAt;
  } cases[] = {
      {"the buffer full at the next append", 17, MetAt::NextAppend},
      {"a new millisecond's open", 8, MetAt::NewMillisecond},
      {"another file looked at", 8, MetAt::AnotherFilesStatus},
      {"a quiet pass of the loop", 8, MetAt::PassEnd},
      {"the end of the appends", 8, MetAt::End},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    drive.WriteFile("small.txt", "x");
    platform::SetManualClock(true);
    FileSizeLimit limit(kLimit);
    std::string sent;
    int64_t result = 0;
    uint64_t unwritten = 0;
    int error = 0;
    for (int n = 0; n < c.chunks && result >= 0; ++n) {
      sent += Chunk(n);
      result = Append("c:\\up.bin", Chunk(n), &unwritten);
      error = errno;
    }
    if (c.metAt == MetAt::NextAppend) {
      // The 17th chunk does not fit beside the 16 gathered: writing them out is refused.
      EXPECT_EQ(result, -1) << c.what;
      sent.resize(sent.size() - kChunk);  // the failing append's own bytes never count
    } else {
      ASSERT_GE(result, 0) << c.what;
      if (c.metAt == MetAt::NewMillisecond) platform::AdvanceClock(1);
      if (c.metAt == MetAt::AnotherFilesStatus) {
        platform::DriveFileInfo info;
        EXPECT_EQ(platform::DriveFileStatus("c:\\small.txt", &info), 0) << c.what;
      }
      if (c.metAt == MetAt::PassEnd) platform::DispatchPendingMessages();
      if (c.metAt == MetAt::End) {
        result = platform::DriveFileAppendsDone("c:\\up.bin", nullptr, &unwritten);
      } else {
        result = Append("c:\\up.bin", Chunk(99), &unwritten);
      }
      error = errno;
      EXPECT_EQ(result, -1) << c.what;
    }
    EXPECT_EQ(error, EFBIG) << c.what;
    EXPECT_EQ(unwritten, sent.size() - kLimit) << c.what;
    EXPECT_TRUE(drive.ReadFile("up.bin") == sent.substr(0, kLimit)) << c.what;
    // Told once: the end of the appends finds nothing more to tell.
    uint64_t again = 1;
    EXPECT_EQ(platform::DriveFileAppendsDone("c:\\up.bin", nullptr, &again), 0) << c.what;
    EXPECT_EQ(again, 0u) << c.what;
    platform::SetManualClock(false);
  }
}

// Two uploads append to one file by turns and share its gathered bytes: a refusal tells each of
// them its own bytes that were lost, and only its own.
TEST(GatheredAppends, EachAppenderIsToldOfItsOwnLostBytes) {
  constexpr size_t kLimit = 100000;
  TempDrive drive;
  platform::SetManualClock(true);
  FileSizeLimit limit(kLimit);
  const int first = 0, second = 0;
  const void* appenders[] = {&first, &second};
  uint64_t lost[2] = {0, 0};
  size_t offset = 0;
  for (int n = 0; n < 16; ++n) {
    ASSERT_GE(Append("c:\\up.bin", Chunk(n), nullptr, appenders[n % 2]), 0) << n;
    size_t end = offset + kChunk;
    if (end > kLimit) lost[n % 2] += end - std::max(offset, kLimit);
    offset = end;
  }
  uint64_t unwritten = 0;
  EXPECT_EQ(Append("c:\\up.bin", Chunk(16), &unwritten, appenders[0]), -1);
  EXPECT_EQ(unwritten, lost[0]);
  EXPECT_EQ(Append("c:\\up.bin", Chunk(17), &unwritten, appenders[1]), -1);
  EXPECT_EQ(unwritten, lost[1]);
  for (const void* appender : appenders) {
    EXPECT_EQ(platform::DriveFileAppendsDone("c:\\up.bin", appender, &unwritten), 0);
    EXPECT_EQ(unwritten, 0u);
  }
  EXPECT_EQ(drive.ReadFile("up.bin").size(), kLimit);
  platform::SetManualClock(false);
}
