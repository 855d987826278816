// The drives-and-files layer on a temporary drive: each rule with the case that breaks without it.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/short_name.h"
#include "support/temp_drive.h"

namespace {

using testsupport::TempDrive;
namespace fs = std::filesystem;

std::string HostOf(const char* localPath, const char* confineHome = nullptr) {
  std::string host;
  if (!platform::DriveHostPath(localPath, &host, confineHome)) return "<none>";
  return host;
}

// Reads from the current position until fread returns nothing; closing the file is left to the
// caller.
std::string ReadAll(FILE* file) {
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

std::string ReadLocal(const char* localPath, const char* mode = "rb",
                      const char* confineHome = nullptr) {
  FILE* file = platform::DriveFileOpen(localPath, mode, confineHome);
  if (file == nullptr) return "<none>";
  std::string text = ReadAll(file);
  fclose(file);
  return text;
}

TEST(Drives, FindsEveryComponentWithoutRegardToCase) {
  TempDrive drive;
  drive.WriteFile("Pub/README.TXT", "upper");
  drive.WriteFile("Pub/ReadMe.txt", "mixed");
  drive.WriteFile("Pub/Long File Name.text", "long");
  std::string root = drive.DriveRoot();
  // "README.TXT" comes before "ReadMe.txt" in byte order because "E" is below "e" at the second
  // letter, so a spelling that matches neither exactly finds the first. Going up with ".." stops
  // at the drive's root, and D: has no link and thus no host path.
  struct Case {
    const char* local;
    std::string host;
  } cases[] = {
      {"c:\\pub\\readme.txt", root + "/Pub/README.TXT"},  // lowest in byte order
      {"C:\\PUB\\ReadMe.txt", root + "/Pub/ReadMe.txt"},  // the exact name first
      {"c:/pub/README.TXT", root + "/Pub/README.TXT"},
      {"c:\\pub\\new\\file.txt", root + "/Pub/new/file.txt"},  // a missing tail as written
      {"c:\\", root},
      {"c:\\pub\\..\\..\\pub", root + "/Pub"},
      {"d:\\pub", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostOf(c.local), c.host) << c.local;

  // The alias is computed from the long name, so this checks that a lookup also accepts a file's
  // short name.
  std::string alias = "c:\\pub\\" + platform::ShortName("Long File Name.text");
  EXPECT_EQ(HostOf(alias.c_str()), root + "/Pub/Long File Name.text");
  EXPECT_EQ(ReadLocal("c:\\PUB\\readme.TXT"), "upper");
}

TEST(Drives, DriveLettersAreLinksBesideTheConfiguration) {
  TempDrive drive;
  std::string d = drive.AddDrive('d');
  EXPECT_EQ(HostOf("D:\\data"), d + "/data");
  EXPECT_EQ(HostOf("e:\\"), "<none>");
  // A link pointed elsewhere counts at once.
  std::string other = drive.Folder() + "/other";
  fs::create_directories(other);
  fs::remove(drive.Folder() + "/dosdevices/d:");
  fs::create_symlink(other, drive.Folder() + "/dosdevices/d:");
  EXPECT_EQ(HostOf("d:\\data"), other + "/data");
  // A moved home is no longer found where it was, even with a new folder in its place.
  drive.MakeDir("home/bob");
  drive.WriteFile("home/bob/own.txt", "own");
  // Looks the home up once before it is moved, so that a stale answer kept from this call would
  // show in the checks below.
  EXPECT_TRUE(platform::DriveIsDirectory("c:\\home\\bob", "c:\\home\\bob"));
  fs::rename(drive.HostPath("home/bob"), drive.HostPath("moved"));
  drive.MakeDir("home/bob");
  // The confinement goes by where the home's path leads now: the moved folder lies outside it, and
  // the new folder in the old place counts as the home.
  EXPECT_FALSE(platform::DriveIsDirectory("c:\\moved", "c:\\home\\bob"));
  EXPECT_TRUE(platform::DriveIsDirectory("c:\\home\\bob", "c:\\home\\bob"));

  // Without dosdevices/c: the C: drive is the host's root (only mapped here, never touched).
  std::string empty = drive.Folder() + "/empty";
  fs::create_directories(empty + "/dosdevices");
  platform::SetDosDevicesFolder(empty);
  EXPECT_EQ(HostOf("c:\\etc\\hostname"), "/etc/hostname");
  // Points the layer back at the temporary drive, so that the mapping to the host's root ends with
  // the check above.
  platform::SetDosDevicesFolder(drive.Folder());
}

TEST(Drives, CurrentDirectoryIsTheLayersOwn) {
  TempDrive drive;
  drive.WriteFile("pub/readme.txt", "text");
  char before[PATH_MAX];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  EXPECT_TRUE(platform::DriveIsDirectory("c:\\PUB"));
  EXPECT_FALSE(platform::DriveIsDirectory("c:\\pub\\readme.txt"));
  EXPECT_FALSE(platform::DriveIsDirectory("c:\\missing"));
  // A path to a file is refused and must not become the current directory.
  EXPECT_EQ(platform::DriveSetCurrentDirectory("c:\\pub\\readme.txt"), -1);
  ASSERT_EQ(platform::DriveSetCurrentDirectory("c:\\pub"), 0);
  EXPECT_EQ(platform::DriveCurrentDirectory(), "c:\\pub");
  EXPECT_EQ(ReadLocal("readme.txt"), "text");
  // A leading backslash starts at the root of the current drive, so this gives /pub and not
  // /pub/pub.
  EXPECT_EQ(HostOf("\\pub"), drive.DriveRoot() + "/pub");
  char after[PATH_MAX];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  // The process's own working directory stays where it was; only the layer's notion of it has
  // moved.
  EXPECT_STREQ(before, after);
}

TEST(Drives, OpensOnlyRegularFilesAndNeverBlocks) {
  TempDrive drive;
  drive.MakeDir("dir");
  // A plain blocking open of a FIFO waits for the other end, so without the rule this test would
  // hang instead of fail.
  ASSERT_EQ(mkfifo(drive.HostPath("fifo").c_str(), 0666), 0);
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = drive.HostPath("sock");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  // Binding is what creates the socket's file on the drive.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Making a device node usually needs privileges, so the checks on it run only where this
  // succeeds.
  bool haveDevice = mknod(drive.HostPath("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

  const char* refused[] = {"c:\\dir", "c:\\fifo", "c:\\sock", "c:\\", "c:\\missing"};
  for (const char* path : refused)
    for (const char* mode : {"rb", "rt", "wb", "ab"}) {
      // A missing file is refused for reading only, since "wb" and "ab" would create it.
      if (std::strcmp(path, "c:\\missing") == 0 && mode[0] != 'r') continue;
      EXPECT_EQ(platform::DriveFileOpen(path, mode), nullptr) << path << " " << mode;
    }
  if (haveDevice) {
    EXPECT_EQ(platform::DriveFileOpen("c:\\null", "rb"), nullptr);
    EXPECT_EQ(platform::DriveFileOpen("c:\\null", "wb"), nullptr);
  }
  close(listener);
  // A mode the layer does not know is refused and opens nothing.
  EXPECT_EQ(platform::DriveFileOpen("c:\\x", "zz"), nullptr);
}

TEST(Drives, ModesReadWriteAppendAndText) {
  TempDrive drive;
  // Text mode drops a CR only when an LF follows it directly: the one between "b" and "c" and the
  // last one, with nothing after it, both stay.
  drive.WriteFile("crlf.txt", "a\r\nb\rc\r\n\r\n\r");
  EXPECT_EQ(ReadLocal("c:\\crlf.txt", "rt"), "a\nb\rc\n\n\r");
  EXPECT_EQ(ReadLocal("c:\\crlf.txt", "rb"), "a\r\nb\rc\r\n\r\n\r");

  FILE* file = platform::DriveFileOpen("c:\\new.bin", "wb");
  ASSERT_NE(file, nullptr);
  fputs("12345", file);
  fclose(file);
  // The other spelling has to find new.bin and append to it; a second file NEW.BIN would leave the
  // first at "12345".
  file = platform::DriveFileOpen("c:\\NEW.BIN", "ab");
  ASSERT_NE(file, nullptr);
  fputs("678", file);
  fclose(file);
  EXPECT_EQ(drive.ReadFile("new.bin"), "12345678");
  EXPECT_EQ(platform::DriveTruncate("c:\\new.bin", 3), 0);
  EXPECT_EQ(drive.ReadFile("new.bin"), "123");
  // Opening with "wb" already empties the file, even when nothing is written before it is closed.
  file = platform::DriveFileOpen("c:\\new.bin", "wb");
  ASSERT_NE(file, nullptr);
  fclose(file);
  EXPECT_EQ(drive.ReadFile("new.bin"), "");
}

TEST(Drives, ReadOnlyFilesStayAsTheyAreEvenForRoot) {
  TempDrive drive;
  drive.WriteFile("ro.txt", "keep");
  // The host lets root write despite these permission bits, so the refusals below have to come
  // from the layer's own check.
  chmod(drive.HostPath("ro.txt").c_str(), 0444);
  EXPECT_TRUE(platform::DriveGetAttributes("c:\\ro.txt") & FILE_ATTRIBUTE_READONLY);
  for (const char* mode : {"wb", "ab", "r+b", "w"})
    EXPECT_EQ(platform::DriveFileOpen("c:\\ro.txt", mode), nullptr) << mode;
  EXPECT_EQ(platform::DriveTruncate("c:\\ro.txt", 0), -1);
  // On the host, deleting depends on the folder's permissions and not on the file's, so this too
  // needs a check by the layer.
  EXPECT_EQ(platform::DriveRemoveFile("c:\\ro.txt"), -1);
  EXPECT_EQ(drive.ReadFile("ro.txt"), "keep");

  ASSERT_EQ(platform::DriveSetReadOnly("c:\\ro.txt", false), 0);
  EXPECT_FALSE(platform::DriveGetAttributes("c:\\ro.txt") & FILE_ATTRIBUTE_READONLY);
  ASSERT_EQ(platform::DriveSetReadOnly("c:\\ro.txt", true), 0);
  // The same call succeeds two lines on, which shows that the read-only mark alone stopped it.
  EXPECT_EQ(platform::DriveRemoveFile("c:\\ro.txt"), -1);
  ASSERT_EQ(platform::DriveSetReadOnly("c:\\ro.txt", false), 0);
  EXPECT_EQ(platform::DriveRemoveFile("c:\\ro.txt"), 0);
  EXPECT_FALSE(fs::exists(drive.HostPath("ro.txt")));
}

TEST(Drives, LinksLeadingOutsideAreNotFollowed) {
  TempDrive drive;
  std::string outside = drive.Folder() + "/outside";
  fs::create_directories(outside);
  {
    FILE* f = fopen((outside + "/secret.txt").c_str(), "w");
    fputs("secret", f);
    fclose(f);
  }
  drive.WriteFile("pub/in.txt", "inside");
  drive.WriteFile("home/bob/own.txt", "own");
  fs::create_symlink(outside, drive.HostPath("escape"));
  fs::create_symlink(outside + "/secret.txt", drive.HostPath("secret.txt"));
  // The target does not exist, so a write that followed the link would create it outside the
  // drive.
  fs::create_symlink(outside + "/created.txt", drive.HostPath("dangling.txt"));
  fs::create_symlink(drive.HostPath("pub"), drive.HostPath("home/bob/pub"));
  fs::create_symlink(drive.HostPath("pub/in.txt"), drive.HostPath("alias.txt"));

  EXPECT_EQ(ReadLocal("c:\\escape\\secret.txt"), "<none>");
  EXPECT_EQ(ReadLocal("c:\\secret.txt"), "<none>");
  EXPECT_FALSE(platform::DriveIsDirectory("c:\\escape"));
  EXPECT_EQ(platform::DriveFileStatus("c:\\secret.txt", nullptr), -1);
  EXPECT_EQ(platform::DriveFileOpen("c:\\escape\\new.txt", "wb"), nullptr);
  EXPECT_EQ(platform::DriveFileOpen("c:\\dangling.txt", "wb"), nullptr);
  // A null result alone would not show that nothing was made, so the outside folder itself is
  // looked at.
  EXPECT_FALSE(fs::exists(outside + "/new.txt"));
  EXPECT_FALSE(fs::exists(outside + "/created.txt"));
  EXPECT_EQ(platform::DriveMakeDir("c:\\escape\\sub"), -1);
  // The target of a rename is held to the same rule as a path that is opened.
  EXPECT_EQ(platform::DriveRename("c:\\pub\\in.txt", "c:\\escape\\moved.txt"), -1);
  EXPECT_EQ(HostOf("c:\\escape\\secret.txt"), "<none>");

  // Inside the drive a link is followed; for a confined user only inside the home.
  EXPECT_EQ(ReadLocal("c:\\alias.txt"), "inside");
  EXPECT_EQ(ReadLocal("c:\\home\\bob\\pub\\in.txt"), "inside");
  const char* home = "c:\\home\\bob";
  EXPECT_EQ(ReadLocal("c:\\home\\bob\\own.txt", "rb", home), "own");
  // The same path was readable just above without a confinement; here the link leads out of the
  // home to c:\pub and is refused.
  EXPECT_EQ(ReadLocal("c:\\home\\bob\\pub\\in.txt", "rb", home), "<none>");
  EXPECT_FALSE(platform::DriveIsDirectory("c:\\home\\bob\\pub", home));
  EXPECT_EQ(platform::DriveFileOpen("c:\\home\\bob\\pub\\x.txt", "wb", home), nullptr);
  EXPECT_FALSE(fs::exists(drive.HostPath("pub/x.txt")));
  // No link is involved here: a path that simply lies outside the home is refused as well.
  EXPECT_EQ(ReadLocal("c:\\pub\\in.txt", "rb", home), "<none>");
}

TEST(Drives, DeviceNamesOpenOnlyThroughTheirLinks) {
  TempDrive drive;
  // Case does not matter and the colon may be left out, but a folder before the name or more text
  // after the colon makes it no device. NUL, CON and LPT5 do not count as devices here.
  struct Case {
    const char* path;
    bool device;
  } names[] = {{"LPT1:", true}, {"lpt1", true},      {"prn:", true},  {"Com4:", true},
               {"aux", true},   {"nul:", false},     {"con", false},  {"lpt5:", false},
               {"c:\\lpt1", false}, {"lpt1:x", false}};
  for (const Case& c : names) EXPECT_EQ(platform::DriveIsDeviceName(c.path), c.device) << c.path;

  // Until a link for lpt1 exists the name is known but leads nowhere, so the open fails.
  EXPECT_EQ(platform::DriveFileOpen("LPT1:", "wb"), nullptr);
  // An ordinary file plays the printer, so that what was sent to it can be read back.
  std::string printer = drive.Folder() + "/printer.out";
  { FILE* f = fopen(printer.c_str(), "w"); fclose(f); }
  drive.LinkDevice("lpt1", printer);
  FILE* file = platform::DriveFileOpen("lpt1:", "wb");
  ASSERT_NE(file, nullptr);
  fputs("page", file);
  fclose(file);
  platform::DriveFileInfo info;
  ASSERT_EQ(platform::DriveFileStatus("LPT1:", &info), 0);
  // The link's target is a regular file, yet the status says device, because the name decides it.
  EXPECT_TRUE(info.isDevice);
  // Removing and truncating are refused for a device name, which leaves the link and what it leads
  // to alone.
  EXPECT_EQ(platform::DriveRemoveFile("LPT1:"), -1);
  EXPECT_EQ(platform::DriveTruncate("LPT1:", 0), -1);
  // A file called lpt1 in a folder is an ordinary file.
  drive.WriteFile("lpt1", "plain");
  EXPECT_EQ(ReadLocal("c:\\lpt1"), "plain");
  std::string printed;
  { FILE* f = fopen(printer.c_str(), "r"); printed = ReadAll(f); fclose(f); }
  EXPECT_EQ(printed, "page");
}

TEST(Drives, RenameNeverReplacesATarget) {
  TempDrive drive;
  drive.WriteFile("a.txt", "A");
  drive.WriteFile("b.txt", "B");
  drive.MakeDir("sub");
  drive.AddDrive('d');
  // The target is looked up without regard to case, so B.TXT finds b.txt and the rename fails with
  // EEXIST, both files keeping their contents.
  EXPECT_EQ(platform::DriveRename("c:\\a.txt", "c:\\B.TXT"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(drive.ReadFile("a.txt"), "A");
  EXPECT_EQ(drive.ReadFile("b.txt"), "B");
  // An existing folder counts as a target that is taken; the file is not moved into it.
  EXPECT_EQ(platform::DriveRename("c:\\a.txt", "c:\\sub"), -1);
  // A rename does not cross from one drive to another, although the name is free on D:.
  EXPECT_EQ(platform::DriveRename("c:\\a.txt", "d:\\a.txt"), -1);
  EXPECT_EQ(platform::DriveRename("c:\\missing", "c:\\x"), -1);
  EXPECT_EQ(platform::DriveRename("c:\\a.txt", "c:\\sub\\moved.txt"), 0);
  EXPECT_EQ(drive.ReadFile("sub/moved.txt"), "A");
  // A change of case only.
  EXPECT_EQ(platform::DriveRename("c:\\b.txt", "c:\\B.TXT"), 0);
  EXPECT_TRUE(fs::exists(drive.HostPath("B.TXT")));
  EXPECT_FALSE(fs::exists(drive.HostPath("b.txt")));
}

TEST(Drives, DirectoriesAndFiles) {
  TempDrive drive;
  drive.WriteFile("full/file.txt", "x");
  EXPECT_EQ(platform::DriveMakeDir("c:\\new"), 0);
  EXPECT_TRUE(fs::is_directory(drive.HostPath("new")));
  // The folder exists under another case, so a second one beside it is refused.
  EXPECT_EQ(platform::DriveMakeDir("c:\\NEW"), -1);
  // Only the last component is made; a missing parent is an error.
  EXPECT_EQ(platform::DriveMakeDir("c:\\missing\\sub"), -1);
  // A folder that still holds a file is not removed, and below, each remove call refuses the other
  // kind: RemoveDir a file, RemoveFile a folder.
  EXPECT_EQ(platform::DriveRemoveDir("c:\\full"), -1);
  EXPECT_EQ(platform::DriveRemoveDir("c:\\full\\file.txt"), -1);
  EXPECT_EQ(platform::DriveRemoveFile("c:\\full"), -1);
  EXPECT_EQ(platform::DriveRemoveDir("c:\\"), -1);
  EXPECT_EQ(platform::DriveRemoveDir("c:\\New"), 0);
  EXPECT_FALSE(fs::exists(drive.HostPath("new")));
  EXPECT_EQ(platform::DriveRemoveFile("c:\\full\\FILE.TXT"), 0);
  EXPECT_EQ(platform::DriveRemoveFile("c:\\full\\file.txt"), -1);
}

TEST(Drives, SizesTimesAttributesAndFreeSpace) {
  TempDrive drive;
  drive.WriteFile(".hidden", "h");
  drive.WriteFile("big.bin", "");
  // Five GiB without writing the data. The size is above 32 bits, and one cut to 32 bits would
  // read as 1 GiB.
  ASSERT_EQ(truncate(drive.HostPath("big.bin").c_str(), 5LL << 30), 0);
  // The first entry is the access time, left alone by UTIME_OMIT; the second sets the write time
  // that is compared below.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  utimensat(AT_FDCWD, drive.HostPath("big.bin").c_str(), times, 0);

  platform::DriveFileInfo info;
  ASSERT_EQ(platform::DriveFileStatus("c:\\BIG.BIN", &info), 0);
  EXPECT_EQ(info.size, 5ULL << 30);
  EXPECT_EQ(info.writeTime, 1000000000);
  EXPECT_TRUE(info.isRegular);
  EXPECT_FALSE(info.isDirectory);
  EXPECT_EQ(info.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), 0u);
  // A leading dot in the host name is what makes the file hidden.
  EXPECT_TRUE(platform::DriveGetAttributes("c:\\.hidden") & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(platform::DriveGetAttributes("c:\\") & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(platform::DriveGetAttributes("c:\\none"), INVALID_FILE_ATTRIBUTES);

  struct statvfs vfs;
  ASSERT_EQ(statvfs(drive.DriveRoot().c_str(), &vfs), 0);
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize, so the product is in
  // bytes.
  int64_t expected = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
  // The folders of the path need not exist; the answer is for the drive that would hold them.
  int64_t free = platform::DriveFreeBytes("c:\\not\\yet\\there");
  EXPECT_GT(free, 0);
  // Other processes may write between the two readings, so they may differ by less than 64 MiB.
  EXPECT_LT(std::llabs(free - expected), 64LL << 20);
  EXPECT_EQ(platform::DriveFreeBytes("q:\\"), -1);
}

}  // namespace

std::string ReadChunk(const char* localPath, uint64_t offset = 0, size_t size = 64,
                      const char* confineHome = nullptr) {
  char buffer[64];
  int64_t got = platform::DriveFileReadChunk(localPath, offset, buffer, size, confineHome);
  return got < 0 ? "<none>" : std::string(buffer, static_cast<size_t>(got));
}

TEST(Drives, ChunksAreReadAtTheirOffsetAndAppendedAtTheEnd) {
  TempDrive drive;
  drive.WriteFile("data.bin", "0123456789");
  drive.MakeDir("folder");
  EXPECT_EQ(ReadChunk("c:\\data.bin", 0, 4), "0123");
  // Only two bytes are left from offset 8, so a request for four returns those two.
  EXPECT_EQ(ReadChunk("c:\\data.bin", 8, 4), "89");
  // Offset 10 is the end of the ten bytes, which is an empty chunk and no error.
  EXPECT_EQ(ReadChunk("c:\\data.bin", 10, 4), "");
  EXPECT_EQ(ReadChunk("c:\\DATA.BIN", 3, 2), "34");
  EXPECT_EQ(ReadChunk("c:\\missing.bin"), "<none>");
  EXPECT_EQ(ReadChunk("c:\\folder"), "<none>");

  // The result is the file's size after the append, not the bytes added: 3, then 5, and 10 + 1 =
  // 11 for the file that already had content.
  EXPECT_EQ(platform::DriveFileAppendChunk("c:\\new.bin", "abc", 3), 3);
  EXPECT_EQ(platform::DriveFileAppendChunk("c:\\new.bin", "de", 2), 5);
  EXPECT_EQ(platform::DriveFileAppendChunk("c:\\data.bin", "x", 1), 11);
  uint64_t unwritten;
  // Both files are read from the host only after their appends have been reported done with 0.
  EXPECT_EQ(platform::DriveFileAppendsDone("c:\\new.bin", nullptr, &unwritten), 0);
  EXPECT_EQ(platform::DriveFileAppendsDone("c:\\data.bin", nullptr, &unwritten), 0);
  EXPECT_EQ(drive.ReadFile("new.bin"), "abcde");
  EXPECT_EQ(drive.ReadFile("data.bin"), "0123456789x");
  EXPECT_EQ(platform::DriveFileAppendChunk("c:\\folder", "x", 1), -1);
  EXPECT_EQ(platform::DriveFileAppendChunk("c:\\nofolder\\new.bin", "x", 1), -1);
}

// How many of this process's descriptors lead to `hostPath` (also once it is deleted).
int DescriptorsTo(const std::string& hostPath) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // The error form is used because a descriptor can be gone by the time its link is read, the
    // one used for this listing for example; such an entry is skipped.
    std::string target = fs::read_symlink(entry.path(), error).string();
    // Linux adds " (deleted)" to the link of a file that is still open after its removal, so both
    // spellings count as the same file.
    if (!error && (target == hostPath || target == hostPath + " (deleted)")) ++count;
  }
  return count;
}

// A transfer's chunks may share an open, but its file stays open no longer than the transfer,
// and a deleted file's space is never held.
TEST(Drives, NothingOfATransferStaysOpenOnceItIsOverOrItsFileIsGone) {
  TempDrive drive;
  // With the clock moved by hand, the ages of the opens do not depend on how fast the test runs.
  platform::SetManualClock(true);
  drive.WriteFile("down.bin", "0123456789");
  // The links under /proc show resolved paths, so the name has to be resolved before it can be
  // compared.
  std::string down = fs::canonical(drive.HostPath("down.bin")).string();
  EXPECT_EQ(ReadChunk("c:\\down.bin", 0, 4), "0123");
  EXPECT_EQ(ReadChunk("c:\\down.bin", 4, 4), "4567");
  // Keeping one open between chunks is allowed and keeping none is too, but not one for each
  // chunk.
  EXPECT_LE(DescriptorsTo(down), 1);
  platform::DriveFileChunksDone("c:\\down.bin");
  EXPECT_EQ(DescriptorsTo(down), 0);

  EXPECT_EQ(platform::DriveFileAppendChunk("c:\\up.bin", "abc", 3), 3);
  // The path is resolved while the file still exists, since canonical fails once it is deleted.
  std::string up = fs::canonical(drive.HostPath("up.bin")).string();
  EXPECT_EQ(platform::DriveFileAppendChunk("c:\\up.bin", "de", 2), 5);
  // The removal uses another spelling than the appends did, and it still has to let go of the open
  // file.
  ASSERT_EQ(platform::DriveRemoveFile("c:\\UP.BIN"), 0);
  EXPECT_EQ(DescriptorsTo(up), 0);
  EXPECT_EQ(ReadChunk("c:\\up.bin"), "<none>");

  // A transfer that ended without a word: its open goes once another transfer's chunk comes
  // after a second without one of its own.
  EXPECT_EQ(ReadChunk("c:\\down.bin", 0, 4), "0123");
  platform::AdvanceClock(2000);
  drive.WriteFile("other.bin", "x");
  // The chunk of the other file is what sets off the clearing; moving the clock by two seconds
  // only makes the old open due.
  EXPECT_EQ(ReadChunk("c:\\other.bin"), "x");
  EXPECT_EQ(DescriptorsTo(down), 0);
  platform::DriveFileChunksDone("c:\\other.bin");
  platform::SetManualClock(false);
}

// The clock's next millisecond, from which a transfer's next chunk opens its file afresh.
void NextMillisecond() { platform::AdvanceClock(1); }

// A transfer opens its file again for every chunk; what an earlier open found may be used again
// only within its millisecond, and only while it is still what a fresh look would find.
TEST(Drives, AFileOpenedAgainIsFoundAfreshWhenAnythingChanged) {
  TempDrive drive;
  platform::SetManualClock(true);
  drive.WriteFile("pub/f.txt", "first");
  EXPECT_EQ(ReadChunk("c:\\pub\\f.txt"), "first");
  // Removing and writing anew puts a different file under the same name, where writing over the
  // old one would not.
  fs::remove(drive.HostPath("pub/f.txt"));
  drive.WriteFile("pub/f.txt", "replaced");
  NextMillisecond();
  EXPECT_EQ(ReadChunk("c:\\pub\\f.txt"), "replaced");

  // The drive linked elsewhere, while the old drive still holds its file.
  std::string other = drive.Folder() + "/other";
  fs::create_directories(other + "/pub");
  {
    FILE* f = fopen((other + "/pub/f.txt").c_str(), "w");
    fputs("other drive", f);
    fclose(f);
  }
  std::string link = drive.Folder() + "/dosdevices/c:";
  fs::remove(link);
  fs::create_symlink(other, link);
  NextMillisecond();
  EXPECT_EQ(ReadChunk("c:\\pub\\f.txt"), "other drive");
  fs::remove(link);
  fs::create_symlink(drive.DriveRoot(), link);
  NextMillisecond();
  EXPECT_EQ(ReadChunk("c:\\pub\\f.txt"), "replaced");

  // The folder moved out of the drive with a link left in its place: the same file, outside.
  EXPECT_EQ(ReadChunk("c:\\pub\\f.txt", 0, 64, "c:\\pub"), "replaced");
  std::string outside = drive.Folder() + "/outside";
  // The rename keeps the very same file, so comparing the file's identity would notice nothing;
  // only following the path again shows that it now leads outside.
  fs::rename(drive.HostPath("pub"), outside);
  fs::create_symlink(outside, drive.HostPath("pub"));
  NextMillisecond();
  EXPECT_EQ(ReadChunk("c:\\pub\\f.txt"), "<none>");
  EXPECT_EQ(ReadChunk("c:\\pub\\f.txt", 0, 64, "c:\\pub"), "<none>");
  // This removes only the link, and the folder then moves back to its old place for the steps that
  // follow.
  fs::remove(drive.HostPath("pub"));
  fs::rename(outside, drive.HostPath("pub"));

  // Made read-only: no more appending, also for root; reading goes on.
  EXPECT_EQ(platform::DriveFileAppendChunk("c:\\pub\\f.txt", "+", 1), 9);
  chmod(drive.HostPath("pub/f.txt").c_str(), 0444);
  NextMillisecond();
  EXPECT_EQ(platform::DriveFileAppendChunk("c:\\pub\\f.txt", "+", 1), -1);
  EXPECT_EQ(ReadChunk("c:\\pub\\f.txt"), "replaced+");
  chmod(drive.HostPath("pub/f.txt").c_str(), 0644);

  // A name that matches better appears.
  EXPECT_EQ(ReadChunk("c:\\PUB\\F.TXT"), "replaced+");
  // On the host this is a second folder beside pub. The exact spelling now wins over the
  // case-blind match that the read above had to use.
  drive.WriteFile("PUB/F.TXT", "exact");
  NextMillisecond();
  EXPECT_EQ(ReadChunk("c:\\PUB\\F.TXT"), "exact");

  // Another confinement, another current directory.
  drive.WriteFile("other/f.txt", "other folder");
  EXPECT_EQ(ReadChunk("c:\\pub\\f.txt", 0, 64, "c:\\pub"), "replaced+");
  // No millisecond passes between these two reads, so a result found under one confinement must
  // not answer for another.
  EXPECT_EQ(ReadChunk("c:\\pub\\f.txt", 0, 64, "c:\\other"), "<none>");
  ASSERT_EQ(platform::DriveSetCurrentDirectory("c:\\pub"), 0);
  EXPECT_EQ(ReadChunk("f.txt"), "replaced+");
  // The relative name stays the same while the folder it starts from changes, so an earlier result
  // for "f.txt" cannot be used by name alone.
  ASSERT_EQ(platform::DriveSetCurrentDirectory("c:\\other"), 0);
  EXPECT_EQ(ReadChunk("f.txt"), "other folder");
  ASSERT_EQ(platform::DriveSetCurrentDirectory("c:\\"), 0);
  platform::SetManualClock(false);
}
