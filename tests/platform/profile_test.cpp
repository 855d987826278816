// The private-profile functions against files in a temporary folder.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/profile.h"
#include "support/host_file.h"
#include "support/temp_drive.h"

namespace {

using testsupport::TempDrive;

std::string Read(const TempDrive& drive, const char* section, const char* key,
                 const char* defaultValue = "<default>", DWORD size = 512) {
  char buffer[1024];
  DWORD n = GetPrivateProfileString(section, key, defaultValue, buffer, size,
                                    drive.IniPath().c_str());
  // The count leaves out the final zero, and a value holds no zero within, so it must equal the
  // text's length.
  EXPECT_EQ(n, std::string(buffer).size());
  return buffer;
}

// The names of a key or section list, joined with "|".
std::string List(const TempDrive& drive, const char* section, DWORD size = 512) {
  char buffer[1024];
  DWORD n = GetPrivateProfileString(section, nullptr, "", buffer, size, drive.IniPath().c_str());
  std::string joined;
  // Names stand one after another, each with its own zero, so every step goes past a name and that
  // zero until the reported length is used up.
  for (DWORD i = 0; i < n; i += static_cast<DWORD>(std::strlen(buffer + i)) + 1)
    joined += (joined.empty() ? "" : "|") + std::string(buffer + i);
  return joined;
}

TEST(Profile, ReadsKeysAsTheFileWritesThem) {
  std::string longValue(600, 'v');
  TempDrive drive(
      "; leading comment\r\n"
      "[global]\r\n"
      "portnr=2121\r\n"
      "  Spaced   =   padded value   \r\n"
      "Double=\"quoted text\"\r\n"
      "Single='single'\r\n"
      "Half=\"half\r\n"
      "Empty=\r\n"
      ";Commented=1\r\n"
      "Twice=first\r\n"
      "twice=second\r\n"
      "Long=" + longValue + "\r\n"
      "[SIGNONOFF]\r\n"
      "SignOn1=Hi; x\r\n"
      "[Global]\r\n"
      "Later=shadowed\r\n"
      "PortNr=99\r\n");
  // Names match without regard to case, and the first of two equal keys or sections wins: PortNr
  // stays 2121 although the second [Global] says 99. Quotes go only as a matching pair, so Half
  // keeps its single one. Long is cut from 600 to 511 characters because the size of 512 includes
  // the final zero.
  struct Case {
    const char* section;
    const char* key;
    std::string expected;
  } cases[] = {
      {"GLOBAL", "PortNr", "2121"},
      {"global", "PORTNR", "2121"},
      {"GLOBAL", "Spaced", "padded value"},
      {"GLOBAL", "Double", "quoted text"},
      {"GLOBAL", "Single", "single"},
      {"GLOBAL", "Half", "\"half"},
      {"GLOBAL", "Empty", ""},
      {"GLOBAL", "Missing", "<default>"},
      {"GLOBAL", "Commented", "<default>"},
      {"GLOBAL", ";Commented", "<default>"},
      {"GLOBAL", "Twice", "first"},
      {"GLOBAL", "Later", "<default>"},  // only the first section of a name counts
      {"GLOBAL", "Long", std::string(511, 'v')},
      {"SignOnOff", "SignOn1", "Hi; x"},
      {"NOSUCH", "PortNr", "<default>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(drive, c.section, c.key), c.expected) << c.key;
  // A null default counts as an empty one.
  EXPECT_EQ(Read(drive, "GLOBAL", "Missing", nullptr), "");
  // Size 4 leaves room for three characters and the zero.
  EXPECT_EQ(Read(drive, "GLOBAL", "Spaced", "", 4), "pad");
}

TEST(Profile, ListsKeysAndSectionsInFileOrder) {
  TempDrive drive(
      "[IP-HOMES]\nIP7=127.0.0.7\n; note\nIP2=127.0.0.2\nip7=dup\n[Other]\nA=1\n[ip-homes]\nIP9=x\n");
  // The list keeps the file's spelling and lists a repeated key twice, but takes nothing from the
  // second section of the name, so IP9 is missing. The section list names a repeated section once.
  EXPECT_EQ(List(drive, "ip-homes"), "IP7|IP2|ip7");
  EXPECT_EQ(List(drive, "Missing"), "");
  EXPECT_EQ(List(drive, nullptr), "IP-HOMES|Other");
  // A list that does not fit is cut and ends with two zeros.
  char buffer[8];
  DWORD n = GetPrivateProfileString("IP-HOMES", nullptr, "", buffer, sizeof buffer,
                                    drive.IniPath().c_str());
  // Of the 8 bytes two are kept for the closing zeros. The other six hold "IP7", its zero and the
  // first two letters of "IP2".
  EXPECT_EQ(n, 6u);
  EXPECT_STREQ(buffer, "IP7");
  EXPECT_EQ(buffer[6], '\0');
  EXPECT_EQ(buffer[7], '\0');
}

TEST(Profile, CutsValuesBeforeACharacterThatDoesNotFitWhole) {
  // a, e acute (2 bytes), euro sign (3 bytes), an emoji (4 bytes), and Latin-1 bytes.
  TempDrive drive(
      "[A]\nTwo=a\xC3\xA9z\nThree=a\xE2\x82\xACz\nFour=a\xF0\x9F\x98\x80z\n"
      "Latin=caf\xE9s\nStray=\x80\x80\x80\x80\x80\n");
  // The size counts the final zero. Two at size 3 has room for two bytes, but the accented letter
  // would need a third, so only "a" is left; at size 4 it fits. Four needs size 6 for "a" and its
  // four-byte character. Stray has no character start to go back to and is simply cut after three
  // bytes.
  struct Case {
    const char* key;
    DWORD size;
    std::string expected;
  } cases[] = {
      {"Two", 3, "a"},
      {"Two", 4, "a\xC3\xA9"},
      {"Two", 2, "a"},
      {"Three", 3, "a"},
      {"Three", 4, "a"},
      {"Three", 5, "a\xE2\x82\xAC"},
      {"Four", 2, "a"},
      {"Four", 5, "a"},
      {"Four", 6, "a\xF0\x9F\x98\x80"},
      {"Four", 7, "a\xF0\x9F\x98\x80z"},
      {"Four", 64, "a\xF0\x9F\x98\x80z"},
      {"Latin", 5, "caf\xE9"},  // not UTF-8: cut by bytes
      {"Stray", 4, "\x80\x80\x80"},
      {"Missing", 3, "d"},  // the default is cut alike
  };
  for (const Case& c : cases)
    EXPECT_EQ(Read(drive, "A", c.key, "d\xC3\xA9", c.size), c.expected) << c.key << " " << c.size;

  // A cut list keeps its length and two final zeros; the name cut short is padded with zeros.
  TempDrive names("[A]\nab=1\nc\xC3\xA9=2\n");
  char buffer[7];
  // Filling the buffer first proves that the zeros found afterwards were written by the call.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(GetPrivateProfileString("A", nullptr, "", buffer, sizeof buffer,
                                    names.IniPath().c_str()),
            5u);
  // Five bytes are left beside the two closing zeros, and the fifth would be the first half of the
  // accented letter. It becomes a zero, while the count stays 5.
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("ab\0c\0\0\0", 7));
}

TEST(Profile, ReadsNumbersAsScanfDoes) {
  TempDrive drive(
      "[N]\nPlain=2121\nBlank=  -5\nPlus=+7\nTail=12abc\nWord=abc\nWrap=4294967297\nEmpty=\n");
  // Reading stops at the first character that does not fit, so "12abc" gives 12, and without
  // digits the default 42 is used. Wrap is 2^32 + 1 and keeps only its low 32 bits, 1.
  struct Case {
    const char* key;
    int expected;
  } cases[] = {{"Plain", 2121}, {"Blank", -5}, {"Plus", 7},  {"Tail", 12},
               {"Word", 42},    {"Wrap", 1},   {"Empty", 42}, {"Missing", 42}};
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("n", c.key, 42, drive.IniPath().c_str())),
              c.expected)
        << c.key;
}

// A null value deletes the key, and a null key deletes the section.
struct EditCase {
  const char* name;
  const char* before;
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

TEST(Profile, EditsChangeOnlyTheirLines) {
  // K's value from byte 509 to 518: across the first disk sector's end.
  const std::string padding = "[A]\nP=" + std::string(500, 'p') + "\nK=";
  // The table keeps only pointers into these strings, so they are named variables that live as
  // long as it does.
  const std::string acrossBefore = padding + "0123456789\n";
  const std::string acrossAfter = padding + "9876543210\n";
  // An edited line loses its indent and blanks but keeps the key's spelling from the file. New
  // lines take the file's own line ending, and a last line without one gets it first. Deleting a
  // section also removes the comments up to the next header.
  const EditCase cases[] = {
      {"replace keeps spelling, CRLF and every other byte",
       "; top\r\n\r\n[USER=Anonymous]\r\n  homedir =  c:\\old  \r\nEnable=NO\r\n\r\n[X]\r\nA=1\r\n",
       "USER=ANONYMOUS", "HomeDir", "c:\\ftp",
       "; top\r\n\r\n[USER=Anonymous]\r\nhomedir=c:\\ftp\r\nEnable=NO\r\n\r\n[X]\r\nA=1\r\n"},
      {"new key after the section's last key, before blank and comment lines",
       "[A]\r\nK1=1\r\nK2=2\r\n\r\n; about B\r\n[B]\r\n", "a", "K3", "3",
       "[A]\r\nK1=1\r\nK2=2\r\nK3=3\r\n\r\n; about B\r\n[B]\r\n"},
      {"new key in an empty section goes right under its header", "[A]\n\n[B]\nx=1\n", "A",
       "K", "v", "[A]\nK=v\n\n[B]\nx=1\n"},
      {"new section at the end keeps LF", "[A]\nK=1\n", "B", "K", "2", "[A]\nK=1\n[B]\nK=2\n"},
      {"a last line without line end", "[A]\r\nK=1", "A", "L", "2", "[A]\r\nK=1\r\nL=2\r\n"},
      {"new section after a last line without line end", "[A]\nK=1", "B", "K", "2",
       "[A]\nK=1\n[B]\nK=2\n"},
      {"delete a key", "[A]\r\nK=1\r\nL=2\r\n", "A", "k", nullptr, "[A]\r\nL=2\r\n"},
      {"delete every section of the name",
       "[A]\r\nK=1\r\n[B]\r\nM=1\r\n[a]\r\nK=2\r\n; c\r\n[C]\r\n", "A", nullptr, nullptr,
       "[B]\r\nM=1\r\n[C]\r\n"},
      {"an unchanged value leaves the file alone", "[A]\nK = 1 \n", "A", "K", "1",
       "[A]\nK = 1 \n"},
      {"a value of the same length changes its bytes alone",
       "[A]\r\nK=11\r\nL=22\r\n[B]\r\nK=33\r\n", "A", "K", "12",
       "[A]\r\nK=12\r\nL=22\r\n[B]\r\nK=33\r\n"},
      {"a quoted value replaced by one of its length", "[A]\nK=\"1\"\nL=2\n", "A", "K", "abc",
       "[A]\nK=abc\nL=2\n"},
      {"a value of the same length across a disk sector",
       acrossBefore.c_str(), "A", "K", "9876543210", acrossAfter.c_str()},
  };
  for (const EditCase& c : cases) {
    TempDrive drive(c.before);
    EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, drive.IniPath().c_str()))
        << c.name;
    // The whole file is compared byte by byte, so a change outside the edited lines shows too.
    EXPECT_EQ(drive.ReadIni(), c.after) << c.name;
    // The cache answers like the file.
    if (c.key != nullptr && c.value != nullptr) {
      EXPECT_EQ(Read(drive, c.section, c.key), c.value) << c.name;
    }
  }
}

TEST(Profile, RefusesTextThatWouldBreakTheFile) {
  // A line break in a value would start a new line, which here would even open a [GLOBAL] section,
  // and a "]" would end the header early. Such text is refused before the file is touched.
  const char* before = "[A]\r\nK=1\r\n";
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {{"A", "K", "1\r\n[GLOBAL]"}, {"A", "K\n", "1"}, {"A]x", "K", "1"},
               {"A\r", "K", "1"},           {"A", "K", "line\n"}};
  for (const Case& c : cases) {
    TempDrive drive(before);
    EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, drive.IniPath().c_str()));
    EXPECT_EQ(drive.ReadIni(), before);
  }
}

// "key=value" texts as WritePrivateProfileSection takes them, each ending with a 0.
std::string KeyList(std::initializer_list<const char*> entries) {
  // The list ends with an empty entry, which needs no code here: c_str() adds one more zero after
  // the last entry's own.
  std::string list;
  for (const char* entry : entries) list += std::string(entry) + '\0';
  return list;
}

TEST(Profile, ReplacesASectionWholeKeepingEveryOtherByte) {
  // The section keeps its place and its header's spelling. Everything from its first key to its
  // last goes, "; inner" included, while the blank line and the comment before the next header
  // stay, since they lead up to that one.
  struct Case {
    const char* name;
    const char* before;
    const char* section;
    std::string keys;
    const char* after;
  } cases[] = {
      {"keys replaced in place, header spelling, comments around and CRLF kept",
       "; top\r\n[user=bob]\r\nPassword=x\r\n; inner\r\nHomeDir=c:\\old\r\n\r\n; next\r\n[X]\r\nA=1\r\n",
       "USER=bob", KeyList({"HomeDir=c:\\new", "Access1=c:\\,RL"}),
       "; top\r\n[user=bob]\r\nHomeDir=c:\\new\r\nAccess1=c:\\,RL\r\n\r\n; next\r\n[X]\r\nA=1\r\n"},
      {"later sections of the name go", "[A]\nK=1\n[B]\nM=1\n[a]\nK=2\n[C]\n", "A",
       KeyList({"L=3"}), "[A]\nL=3\n[B]\nM=1\n[C]\n"},
      {"a missing section is made at the end", "[A]\r\nK=1", "B", KeyList({"K=2", "L="}),
       "[A]\r\nK=1\r\n[B]\r\nK=2\r\nL=\r\n"},
      {"an empty section gets its keys under the header", "[A]\n\n[B]\n", "A",
       KeyList({"K=v"}), "[A]\nK=v\n\n[B]\n"},
      {"a header on the last line without line end", "[B]\n[A]", "A", KeyList({"K=v"}),
       "[B]\n[A]\nK=v\n"},
      {"no keys leave the header alone", "[A]\r\nK=1\r\n[B]\r\n", "A", KeyList({}),
       "[A]\r\n[B]\r\n"},
  };
  for (const Case& c : cases) {
    TempDrive drive(c.before);
    EXPECT_TRUE(WritePrivateProfileSection(c.section, c.keys.c_str(), drive.IniPath().c_str()))
        << c.name;
    EXPECT_EQ(drive.ReadIni(), c.after) << c.name;
  }
  // The cache answers like the file.
  TempDrive drive("[A]\r\nK=1\r\nGone=1\r\n");
  // Gone is not in the new list, so it must vanish from the cache as well as from the file.
  ASSERT_TRUE(WritePrivateProfileSection("a", KeyList({"K=2"}).c_str(), drive.IniPath().c_str()));
  EXPECT_EQ(Read(drive, "A", "K"), "2");
  EXPECT_EQ(Read(drive, "A", "Gone"), "<default>");
}

// In two of the cases a good entry comes before the bad one. It must not be written, so the whole
// list has to be checked before the file changes.
TEST(Profile, SectionReplaceIsAllOrNothing) {
  const std::string before = "[A]\r\nK=1\r\n";
  struct Case {
    const char* name;
    const char* section;
    std::string keys;
    bool readOnly;
  } cases[] = {
      {"a line break in a value", "A", KeyList({"K=2", "L=x\r\n[GLOBAL]"}), false},
      {"an entry without =", "A", KeyList({"K=2", "L"}), false},
      {"an entry without key name", "A", KeyList({"=2"}), false},
      {"a section name holding ]", "A]x", KeyList({"K=2"}), false},
      {"a read-only file", "A", KeyList({"K=2", "L=3"}), true},
  };
  for (const Case& c : cases) {
    TempDrive drive(before);
    if (c.readOnly) chmod(drive.IniPath().c_str(), 0444);
    EXPECT_FALSE(WritePrivateProfileSection(c.section, c.keys.c_str(), drive.IniPath().c_str()))
        << c.name;
    EXPECT_EQ(drive.ReadIni(), before) << c.name;
    // A refused write must not linger in the cache either.
    EXPECT_EQ(Read(drive, "A", "K"), "1") << c.name;
    chmod(drive.IniPath().c_str(), 0600);
  }
}

// The mask drops the file type and keeps the permission bits with set-id and sticky. stat follows
// links, so for a link this is the target's mode.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(Profile, FilesKeepTheirModeAndNewOnesArePrivate) {
  TempDrive drive;
  std::string fresh = drive.Folder() + "/NEW.INI";
  ASSERT_TRUE(WritePrivateProfileString("GLOBAL", "Version", "2.1.0.3", fresh.c_str()));
  EXPECT_EQ(ModeOf(fresh), 0600u);

  // A mode other than the 0600 of new files shows that the old one is carried over and not just
  // set afresh.
  chmod(drive.IniPath().c_str(), 0640);
  ASSERT_TRUE(WritePrivateProfileString("GLOBAL", "PortNr", "21", drive.IniPath().c_str()));
  EXPECT_EQ(ModeOf(drive.IniPath()), 0640u);

  // Written through a symbolic link: the link stays and its target changes.
  std::string link = drive.Folder() + "/LINK.INI";
  std::filesystem::create_symlink(drive.IniPath(), link);
  ASSERT_TRUE(WritePrivateProfileString("GLOBAL", "Through", "link", link.c_str()));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_NE(drive.ReadIni().find("Through=link"), std::string::npos);

  // No temporary files are left behind.
  size_t entries = 0;
  for (auto& entry : std::filesystem::directory_iterator(drive.Folder())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 4u);  // TARVIX.INI, NEW.INI, LINK.INI, dosdevices
}

// Another program's edit: the file written anew, behind the cache's back.
void EditOutside(const TempDrive& drive, const std::string& text) {
  // Opening with "wb" empties the same file and fills it again, so the inode stays as it was.
  FILE* file = fopen(drive.IniPath().c_str(), "wb");
  ASSERT_NE(file, nullptr);
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
}

TEST(Profile, ReadsAtOnceKeepToOneLookButWritesNeverLoseAnOutsideEdit) {
  TempDrive drive("[A]\r\nK=1\r\nN=5\r\n");
  EXPECT_EQ(Read(drive, "A", "K"), "1");
  {
    // While this object lives, reads share one look at the file, so several values asked for
    // together come from the same state.
    platform::ProfileReadsAtOnce round;
    EXPECT_EQ(Read(drive, "A", "K"), "1");
    EditOutside(drive, "[A]\r\nK=22\r\nN=5\r\n");
    EXPECT_EQ(Read(drive, "A", "K"), "1") << "one question sees one state of the file";
    // A write looks again: the outside edit stays, the write goes on top of it.
    EXPECT_TRUE(WritePrivateProfileString("A", "N", "6", drive.IniPath().c_str()));
    EXPECT_EQ(drive.ReadIni(), "[A]\r\nK=22\r\nN=6\r\n");
    // The write's fresh look also replaces what the round had seen, so the outside value shows
    // from here on.
    EXPECT_EQ(Read(drive, "A", "K"), "22");
  }
  EditOutside(drive, "[A]\r\nK=333\r\nN=6\r\n");
  EXPECT_EQ(Read(drive, "A", "K"), "333") << "after the round every read looks again";
  {
    platform::ProfileReadsAtOnce round;
    // The edit comes after the round has begun but before its first read, and is still seen: the
    // look is taken at that read, not when the object is made.
    EditOutside(drive, "[A]\r\nK=4444\r\nN=6\r\n");
    EXPECT_EQ(Read(drive, "A", "K"), "4444") << "a new round looks again";
  }
}

TEST(Profile, ReadOnlyFileIsNeverWritten) {
  const std::string original = "[A]\r\nK=1\r\n";
  TempDrive drive(original);
  // Root may write to such a file despite its mode, so when the test runs as root the refusal
  // cannot be left to the system's own check.
  chmod(drive.IniPath().c_str(), 0444);
  // The same length (the in-place patch), a new key (the replace), a deletion and even a write
  // that changes nothing all fail.
  EXPECT_FALSE(WritePrivateProfileString("A", "K", "2", drive.IniPath().c_str()));
  EXPECT_FALSE(WritePrivateProfileString("A", "K", "1", drive.IniPath().c_str()));
  EXPECT_FALSE(WritePrivateProfileString("A", "L", "333", drive.IniPath().c_str()));
  EXPECT_FALSE(WritePrivateProfileString("A", nullptr, nullptr, drive.IniPath().c_str()));
  EXPECT_EQ(drive.ReadIni(), original);
  EXPECT_EQ(Read(drive, "A", "K"), "1") << "the cache holds what the file holds";
  chmod(drive.IniPath().c_str(), 0600);
}

constexpr uid_t kNobody = 65534;

// Runs `work` in a child process as an unprivileged user (root may read and write anything),
// the drive's folder and TARVIX.INI made that user's first; the child's exit code, or -1.
template <typename Work>
int ExitCodeAsNobody(const TempDrive& drive, bool ownFolder, Work work) {
  bool asRoot = geteuid() == 0;
  if (asRoot) {
    // To reach the drive's folder the other user also needs the right to pass through the one
    // above it.
    chmod((drive.Folder() + "/..").c_str(), 0755);
    if (ownFolder) chown(drive.Folder().c_str(), kNobody, kNobody);
    chown(drive.IniPath().c_str(), kNobody, kNobody);
  }
  // The child works on a copy of the memory, so what it leaves in the profile cache does not reach
  // this process; only the files and the exit code do.
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    // The code 100 stands apart from the small step numbers that the callers return.
    if (asRoot && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(100);
    // _exit skips destructors and exit handlers, so the child cannot clean up the parent's
    // temporary drive or print test results.
    _exit(work());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Profile, WritesInPlaceWhereTheFolderIsReadOnly) {
  TempDrive drive("[A]\r\nK=1\r\n");
  // Without write permission on the folder no file can be created or renamed in it, so a
  // replacement beside the original is ruled out.
  chmod(drive.Folder().c_str(), 0555);
  int code = ExitCodeAsNobody(drive, false, [&] {
    // The same length (patched in place) and a longer value (the whole file rewritten).
    bool ok = WritePrivateProfileString("A", "K", "2", drive.IniPath().c_str()) &&
              WritePrivateProfileString("A", "L", "333", drive.IniPath().c_str());
    return ok ? 0 : 1;
  });
  chmod(drive.Folder().c_str(), 0700);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(drive.ReadIni(), "[A]\r\nK=2\r\nL=333\r\n");
  struct stat st;
  ASSERT_EQ(stat(drive.IniPath().c_str(), &st), 0);
  // Only root could hand the file to the other user. That it still belongs to him shows the file
  // was written into, not replaced by a new one.
  if (geteuid() == 0) {
    EXPECT_EQ(st.st_uid, kNobody);
  }
}

// Temporary files the replace left in a folder.
size_t LeftoverTempFiles(const std::string& folder) {
  size_t count = 0;
  // rfind with position 0 tests only for a match at the very start of the name, and the comparison
  // adds 1 or 0.
  for (auto& entry : std::filesystem::directory_iterator(folder))
    count += entry.path().filename().string().rfind(".tarvix-ini-", 0) == 0;
  return count;
}

// A process that may not grow a file beyond a few bytes meets what a full disk does: a write
// that stops half way. The file keeps its old contents whole, the write says it failed, and a
// write that fits works afterwards.
TEST(Profile, WriteThatRunsOutOfRoomLeavesTheFileAsItWas) {
  const std::string before = "[A]\r\nK=1\r\n";
  struct Case {
    const char* name;
    bool readOnlyFolder;  // no temporary file can be made: the file is rewritten in place
    bool throughLink;
  } cases[] = {
      {"replaced beside", false, false},
      {"rewritten in place", true, false},
      {"replaced beside, through a link", false, true},
      {"rewritten in place, through a link", true, true},
  };
  for (const Case& c : cases) {
    TempDrive drive(before);
    chmod(drive.IniPath().c_str(), 0640);
    std::string name = drive.IniPath();
    if (c.throughLink) {
      name = drive.Folder() + "/LINK.INI";
      std::filesystem::create_symlink("TARVIX.INI", name);
    }
    if (c.readOnlyFolder) chmod(drive.Folder().c_str(), 0555);
    int code = ExitCodeAsNobody(drive, !c.readOnlyFolder, [&] {
      // Going over the limit raises this signal, which by default ends the process; ignored, it
      // lets the write return an error instead.
      signal(SIGXFSZ, SIG_IGN);
      // The old file has 10 bytes. The L line adds 204 and goes over the limit of 64, while the
      // later M line adds 5 and fits. Each return value below marks the step that failed.
      struct rlimit limit = {64, 64};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
      if (WritePrivateProfileString("A", "L", std::string(200, 'x').c_str(), name.c_str()))
        return 1;
      if (test_support::ReadHostFile(drive.IniPath()) != before) return 2;
      char value[16];
      // The cache is asked as well: the refused value must not be there although the file is
      // intact.
      GetPrivateProfileString("A", "L", "none", value, sizeof value, name.c_str());
      if (std::string(value) != "none") return 3;
      if (!WritePrivateProfileString("A", "M", "2", name.c_str())) return 4;
      return 0;
    });
    chmod(drive.Folder().c_str(), 0700);
    EXPECT_EQ(code, 0) << c.name << ": the step that failed";
    EXPECT_EQ(drive.ReadIni(), "[A]\r\nK=1\r\nM=2\r\n") << c.name;
    EXPECT_EQ(ModeOf(drive.IniPath()), 0640u) << c.name;
    EXPECT_EQ(LeftoverTempFiles(drive.Folder()), 0u) << c.name;
    if (c.throughLink) {
      EXPECT_TRUE(std::filesystem::is_symlink(name)) << c.name;
    }
  }
}

TEST(Profile, ReplacingThroughALinkKeepsTheLinkAndWritesItsFinalTarget) {
  struct Case {
    const char* name;
    // A null target stands for the absolute path of TARVIX.INI. Relative targets count from the
    // link's own folder, so conf/LINK.INI needs "../".
    std::vector<std::pair<const char*, const char*>> links;  // link (in the folder) -> target
    const char* written;  // the name written through
    const char* target;   // the file that must hold the write
  } cases[] = {
      {"absolute", {{"LINK.INI", nullptr}}, "LINK.INI", "TARVIX.INI"},
      {"relative, from another folder", {{"conf/LINK.INI", "../TARVIX.INI"}}, "conf/LINK.INI",
       "TARVIX.INI"},
      {"a chain", {{"LINK.INI", "TARVIX.INI"}, {"conf/LINK2.INI", "../LINK.INI"}},
       "conf/LINK2.INI", "TARVIX.INI"},
      {"dangling: the target is made", {{"LINK.INI", "conf/NEW.INI"}}, "LINK.INI",
       "conf/NEW.INI"},
  };
  for (const Case& c : cases) {
    TempDrive drive("[A]\r\nK=1\r\n");
    chmod(drive.IniPath().c_str(), 0640);
    std::filesystem::create_directory(drive.Folder() + "/conf");
    for (const auto& [link, target] : c.links)
      std::filesystem::create_symlink(target != nullptr ? target : drive.IniPath(),
                                      drive.Folder() + "/" + link);
    std::string written = drive.Folder() + "/" + c.written;
    std::string target = drive.Folder() + "/" + c.target;
    // Asked before the write, because afterwards the target exists in every case.
    bool fresh = !std::filesystem::exists(target);
    ASSERT_TRUE(WritePrivateProfileString("A", "Through", "link", written.c_str())) << c.name;
    for (const auto& link : c.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(drive.Folder() + "/" + link.first)) << c.name;
    }
    EXPECT_EQ(test_support::ReadHostFile(target), fresh ? "[A]\r\nThrough=link\r\n"
                                        : "[A]\r\nK=1\r\nThrough=link\r\n")
        << c.name;
    EXPECT_EQ(ModeOf(target), fresh ? 0600u : 0640u) << c.name;
    // In the dangling case the write went to conf/NEW.INI, so TARVIX.INI must not have the key.
    EXPECT_EQ(Read(drive, "A", "Through"), fresh ? "<default>" : "link") << c.name;
    EXPECT_EQ(LeftoverTempFiles(drive.Folder()) + LeftoverTempFiles(drive.Folder() + "/conf"), 0u)
        << c.name;
  }
}

// Whether the file may be read is known again after every change of its rights, though its
// contents and time stay the same; a write-back in between changes nothing of that.
TEST(Profile, ReadabilityFollowsEveryChangeOfRights) {
  TempDrive drive("[A]\r\nK=1\r\n");
  // This runs as an ordinary user because root could read the file even without read permission.
  int code = ExitCodeAsNobody(drive, true, [&] {
    const char* ini = drive.IniPath().c_str();
    if (!platform::ProfileFileReadable(ini)) return 1;
    // The write-back makes the cache look at the file anew; the rights taken away next must still
    // be noticed, although the contents stay the same.
    if (!WritePrivateProfileString("A", "K", "2", ini) || !platform::ProfileFileReadable(ini))
      return 2;
    if (chmod(ini, 0200) != 0 || platform::ProfileFileReadable(ini)) return 3;
    if (chmod(ini, 0600) != 0 || !platform::ProfileFileReadable(ini)) return 4;
    if (unlink(ini) != 0 || platform::ProfileFileReadable(ini)) return 5;
    return 0;
  });
  EXPECT_EQ(code, 0) << "the step that failed";
}

TEST(Profile, OutsideEditsCountAtTheNextRead) {
  TempDrive drive("[A]\r\nK=1\r\n");
  EXPECT_EQ(Read(drive, "A", "K"), "1");
  // Another program rewrites the file in place, same size, and then by replacing it.
  {
    FILE* file = fopen(drive.IniPath().c_str(), "r+");
    ASSERT_NE(file, nullptr);
    // "[A]\r\n" takes five bytes and "K=" two, so offset 7 is the value's only character and the
    // size stays the same.
    fseek(file, 7, SEEK_SET);
    fputc('2', file);
    fclose(file);
    // The access time is left alone and the modification time set to one second after the epoch,
    // so the edit shows in the time stamp even when it follows the first read at once.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
    utimensat(AT_FDCWD, drive.IniPath().c_str(), times, 0);
  }
  EXPECT_EQ(Read(drive, "A", "K"), "2");
  std::string replacement = drive.Folder() + "/other";
  FILE* file = fopen(replacement.c_str(), "w");
  fputs("[A]\nK=3\n", file);
  fclose(file);
  // The rename puts a different file under the same name, with another size as well.
  rename(replacement.c_str(), drive.IniPath().c_str());
  EXPECT_EQ(Read(drive, "A", "K"), "3");
  // A write after an outside edit edits what is on disk.
  ASSERT_TRUE(WritePrivateProfileString("A", "L", "4", drive.IniPath().c_str()));
  EXPECT_EQ(drive.ReadIni(), "[A]\nK=3\nL=4\n");
  // With all three names null nothing is edited, the call succeeds, and the values can be read as
  // before.
  EXPECT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, drive.IniPath().c_str()));
  EXPECT_EQ(Read(drive, "A", "L"), "4");
}

TEST(Profile, MissingFileGivesDefaultsAndDeletesNothing) {
  TempDrive drive;
  std::string missing = drive.Folder() + "/NONE.INI";
  char buffer[16];
  EXPECT_EQ(GetPrivateProfileString("A", "K", "dflt", buffer, sizeof buffer, missing.c_str()), 4u);
  EXPECT_STREQ(buffer, "dflt");
  // Deleting from a file that does not exist has nothing to do and so succeeds, without creating
  // an empty file on the way.
  EXPECT_TRUE(WritePrivateProfileString("A", nullptr, nullptr, missing.c_str()));
  EXPECT_TRUE(WritePrivateProfileString("A", "K", nullptr, missing.c_str()));
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
