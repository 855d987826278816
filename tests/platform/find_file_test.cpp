// Directory enumeration: the Win32 calls and the DOS form over a fixture tree.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/find_file.h"
#include "platform/short_name.h"
#include "support/local_time.h"
#include "support/temp_drive.h"

namespace {

using testsupport::TempDrive;
namespace fs = std::filesystem;

// An empty result stands both for a search that finds nothing and for one that can't start, such
// as a missing directory, so callers compare against "" in either case.
std::vector<std::string> Names(const char* pattern, const char* confineHome = nullptr) {
  std::vector<std::string> names;
  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile(pattern, &data, confineHome);
  if (find == INVALID_HANDLE_VALUE) return names;
  // FindFirstFile has already filled `data` with the first match, so the name is taken before
  // FindNextFile overwrites it.
  do names.push_back(data.cFileName);
  while (FindNextFile(find, &data));
  EXPECT_TRUE(FindClose(find));
  return names;
}

// Keeps the order of the names, so comparing the joined text checks the enumeration order as well
// as the set. A name with spaces is not quoted and looks like several.
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

void SetTime(const std::string& path, time_t seconds) {
  // The first entry is the access time, left alone by UTIME_OMIT; the second is the modification
  // time. A failed ASSERT here returns only from this helper, not from the test that called it.
  struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class FindFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each file holds five bytes, the size that the DOS date test later expects of README.TXT. The
    // mixed case of the names shows whether listings sort without regard to it.
    for (const char* name : {"readme.txt", "README2.TXT", "b.dat", "A.dat", "a.x.b.c",
                             "Long File Name.text", ".hidden", "noext", "ro.txt"})
      drive.WriteFile(std::string("pub/") + name, "12345");
    drive.MakeDir("pub/sub");
    chmod(drive.HostPath("pub/ro.txt").c_str(), 0444);
    std::string outside = drive.Folder() + "/outside";
    fs::create_directories(outside);
    // This link's target is not among the drive's own entries, and the expected listings leave the
    // link out. zz-inside points to a directory on the drive and is listed as one.
    fs::create_symlink(outside, drive.HostPath("pub/zz-escape"));
    fs::create_symlink(drive.HostPath("pub/sub"), drive.HostPath("pub/zz-inside"));
  }
  TempDrive drive;
};

TEST_F(FindFile, PatternsMatchAsWindowsMatchesThem) {
  struct Case {
    const char* pattern;
    const char* names;
  } cases[] = {
      {"c:\\pub\\*.*",
       ". .. .hidden A.dat a.x.b.c b.dat Long File Name.text noext readme.txt README2.TXT ro.txt "
       "sub zz-inside"},
      {"c:\\pub\\*", ". .. .hidden A.dat a.x.b.c b.dat Long File Name.text noext readme.txt "
                     "README2.TXT ro.txt sub zz-inside"},
      {"c:\\PUB\\*.TXT", "readme.txt README2.TXT ro.txt"},
      {"c:\\pub\\?eadme*.txt", "readme.txt README2.TXT"},
      {"c:\\pub\\a*c", "a.x.b.c"},  // the star crosses dots
      {"c:\\pub\\noext.*", "noext"},
      {"c:\\pub\\*.text", "Long File Name.text"},
      {"c:\\pub\\readme.txt", "readme.txt"},
      {"c:\\pub\\nothing*", ""},
      {"c:\\missing\\*.*", ""},
      {"c:\\pub\\", ""},
      {"c:\\*.*", "pub"},  // no dot entries at a drive's root
  };
  // The expected text is in case-blind order: A.dat comes before a.x.b.c and b.dat, and readme.txt
  // before README2.TXT because '.' sorts below '2'.
  for (const Case& c : cases) EXPECT_EQ(Joined(Names(c.pattern)), c.names) << c.pattern;
  // The short alias of a long name finds it too.
  std::string alias = "c:\\pub\\" + platform::ShortName("Long File Name.text");
  EXPECT_EQ(Joined(Names(alias.c_str())), "Long File Name.text");
}

TEST_F(FindFile, RecordsCarryAttributesSizesAndTimes) {
  // Truncating upwards extends the file to 5 GiB without writing the data. It has to come before
  // SetTime, because changing the size also updates the modification time.
  ASSERT_EQ(truncate(drive.HostPath("pub/b.dat").c_str(), 5LL << 30), 0);
  SetTime(drive.HostPath("pub/b.dat"), 1000000000);  // 2001-09-09 01:46:40 UTC
  WIN32_FIND_DATA data;
  struct Case {
    const char* name;
    DWORD attributes;
  } cases[] = {{"sub", FILE_ATTRIBUTE_DIRECTORY},
               {".hidden", FILE_ATTRIBUTE_HIDDEN},
               {"ro.txt", FILE_ATTRIBUTE_READONLY},
               {"readme.txt", 0},
               {"zz-inside", FILE_ATTRIBUTE_DIRECTORY}};
  // Only these four bits are compared, so any other attribute bit reported for a plain file
  // doesn't upset its expected 0.
  const DWORD shown = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY |
                      FILE_ATTRIBUTE_SYSTEM;
  for (const Case& c : cases) {
    std::string pattern = std::string("c:\\pub\\") + c.name;
    HANDLE find = FindFirstFile(pattern.c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE) << c.name;
    EXPECT_EQ(data.dwFileAttributes & shown, c.attributes) << c.name;
    FindClose(find);
  }

  HANDLE find = FindFirstFile("c:\\pub\\b.dat", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  // 5 GiB is 2^32 + 2^30, so the high half is 1 and the low half is 1 << 30.
  EXPECT_EQ(data.nFileSizeHigh, 1u);
  EXPECT_EQ(data.nFileSizeLow, 1u << 30);
  EXPECT_EQ(FindDataSize(data), 5ULL << 30);
  EXPECT_STREQ(data.cAlternateFileName, "");

  // Local time through the host's time zone.
  std::string savedTz = getenv("TZ") != nullptr ? getenv("TZ") : "";
  // An unset TZ and an empty one mean different things, so the flag decides between restoring the
  // value and unsetting the variable.
  bool hadTz = getenv("TZ") != nullptr;
  // POSIX zone strings count hours west of UTC, so "XYZ-2" is two hours ahead: 01:46:40 UTC
  // becomes 03:46:40 local.
  setenv("TZ", "XYZ-2", 1);
  tzset();
  FILETIME local;
  SYSTEMTIME parts;
  ASSERT_TRUE(FileTimeToLocalFileTime(&data.ftLastWriteTime, &local));
  ASSERT_TRUE(FileTimeToSystemTime(&local, &parts));
  if (hadTz)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  EXPECT_EQ(parts.wYear, 2001);
  EXPECT_EQ(parts.wMonth, 9);
  EXPECT_EQ(parts.wDay, 9);
  EXPECT_EQ(parts.wHour, 3);
  EXPECT_EQ(parts.wMinute, 46);
  EXPECT_EQ(parts.wSecond, 40);
  ASSERT_TRUE(FileTimeToSystemTime(&data.ftLastWriteTime, &parts));
  EXPECT_EQ(parts.wHour, 1);
}

TEST_F(FindFile, HandlesAreChecked) {
  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile("c:\\pub\\readme.txt", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // An exact name has a single match, so the next step fails. The handle stays open all the same
  // until FindClose, which therefore succeeds once.
  EXPECT_FALSE(FindNextFile(find, &data));
  EXPECT_TRUE(FindClose(find));
  EXPECT_FALSE(FindClose(find));
  EXPECT_FALSE(FindNextFile(find, &data));
}

TEST_F(FindFile, ConfinedSearchesStayInTheHome) {
  EXPECT_EQ(Joined(Names("c:\\pub\\sub\\*.*", "c:\\pub")), ". ..");
  // The searched directory is the parent of the home, so nothing is found, although zz-inside
  // itself leads into the home.
  EXPECT_EQ(Joined(Names("c:\\pub\\zz-*", "c:\\pub\\sub")), "");
  EXPECT_EQ(Joined(Names("c:\\pub\\sub\\*.*", "c:\\pub\\sub")), ". ..");
}

// Zero means an entry was found; any other result ends the loop. The same block is passed to each
// _dos_findnext, which carries on from it, while `blocks` receives a copy per entry.
std::vector<std::string> DosNames(const char* pattern, unsigned mask, std::vector<find_t>* blocks) {
  std::vector<std::string> names;
  find_t block;
  for (unsigned result = _dos_findfirst(pattern, mask, &block); result == 0;
       result = _dos_findnext(&block)) {
    names.push_back(block.name);
    if (blocks != nullptr) blocks->push_back(block);
  }
  return names;
}

TEST_F(FindFile, DosFormGivesShortUpperCaseNames) {
  std::string alias = platform::ShortName("Long File Name.text");
  std::string hiddenAlias = platform::ShortName(".hidden");
  // Six characters of the name, "~1", the dot and three of the extension: 6 + 2 + 1 + 3 = 12.
  EXPECT_EQ(alias.size(), 12u);
  EXPECT_EQ(alias.substr(6, 2), "~1");
  EXPECT_EQ(alias.substr(8), ".TEX");
  EXPECT_TRUE(platform::FitsShortName(alias));
  EXPECT_EQ(platform::ShortName("readme.txt"), "README.TXT");
  // Short as it is, this name has more than one dot, so it doesn't fit the 8.3 form and gets a
  // tilde alias.
  EXPECT_EQ(platform::ShortName("a.x.b.c").find('~') != std::string::npos, true);

  std::string all = Joined(DosNames("c:\\pub\\*.*", _A_HIDDEN | _A_SYSTEM | _A_SUBDIR, nullptr));
  std::string expected = ". .. " + hiddenAlias + " A.DAT " + platform::ShortName("a.x.b.c") +
                         " B.DAT " + alias + " NOEXT README.TXT README2.TXT RO.TXT SUB "
                         + platform::ShortName("zz-inside");
  EXPECT_EQ(all, expected);
  // Without the mask bits, directories and hidden files are left out.
  EXPECT_EQ(Joined(DosNames("c:\\pub\\*.*", _A_NORMAL, nullptr)),
            "A.DAT " + platform::ShortName("a.x.b.c") + " B.DAT " + alias +
                " NOEXT README.TXT README2.TXT RO.TXT");
  // The real extension is .text, so this match comes through the alias.
  EXPECT_EQ(Joined(DosNames("c:\\pub\\*.TEX", _A_NORMAL, nullptr)), alias);

  // The alias leads back to the long name, and a new file never changes it.
  drive.WriteFile("pub/Long File Name.text2", "x");
  // The new file's name shares its beginning and the first three letters of its extension with the
  // old one, so the two compete for the same alias.
  EXPECT_EQ(platform::ShortName("Long File Name.text"), alias);
  std::string path = "c:\\pub\\" + alias;
  FILE* file = platform::DriveFileOpen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  fclose(file);
  std::string host;
  ASSERT_TRUE(platform::DriveHostPath(path.c_str(), &host));
  EXPECT_EQ(host, drive.HostPath("pub/Long File Name.text"));
}

TEST_F(FindFile, DosDatesAreLocalTwoSecondStepsFrom1980) {
  SetTime(drive.HostPath("pub/readme.txt"), testsupport::LocalTime(1996, 3, 1, 10, 30, 5));
  // DOS dates can't go below 1980, so this time is reported as 1 January 1980, midnight: year 0,
  // month 1, day 1.
  SetTime(drive.HostPath("pub/b.dat"), 86400);  // 1970
  ASSERT_EQ(truncate(drive.HostPath("pub/A.dat").c_str(), (4LL << 30) + 7), 0);
  std::vector<find_t> blocks;
  DosNames("c:\\pub\\*.*", _A_NORMAL, &blocks);
  for (const find_t& block : blocks) {
    std::string name = block.name;
    if (name == "README.TXT") {
      // Years since 1980 sit above bit 9, the month above bit 5, the day below: 8192 + 96 + 1 =
      // 8289.
      EXPECT_EQ(block.wr_date, ((1996 - 1980) << 9) | (3 << 5) | 1);
      // Seconds are stored halved, so 5 becomes 2: 20480 + 960 + 2 = 21442.
      EXPECT_EQ(block.wr_time, (10 << 11) | (30 << 5) | 2);
      EXPECT_EQ(block.size, 5u);
    } else if (name == "B.DAT") {
      EXPECT_EQ(block.wr_date, (1 << 5) | 1);
      EXPECT_EQ(block.wr_time, 0);
    } else if (name == "A.DAT") {
      // `size` keeps the low 32 bits, which leaves 7 of 4 GiB + 7; `size64` has the whole length.
      EXPECT_EQ(block.size, 7u);
      EXPECT_EQ(block.size64, (4ULL << 30) + 7);
    } else if (name == "RO.TXT") {
      // Read-only files are listed even under _A_NORMAL, unlike hidden ones and directories.
      EXPECT_EQ(block.attrib & _A_RDONLY, _A_RDONLY);
    }
  }
  // An abandoned search can be closed; a closed block finds nothing more.
  find_t block;
  ASSERT_EQ(_dos_findfirst("c:\\pub\\*.*", _A_NORMAL, &block), 0u);
  EXPECT_EQ(_dos_findclose(&block), 0u);
  EXPECT_NE(_dos_findnext(&block), 0u);
  // Here the first call itself reports that nothing matches, reusing a block whose earlier search
  // was closed.
  EXPECT_NE(_dos_findfirst("c:\\pub\\none*", _A_NORMAL, &block), 0u);
}

}  // namespace
