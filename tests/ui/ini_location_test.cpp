// Finding and creating TARVIX.INI: the search order and a creation that never replaces a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/host_file.h"
#include "ui/ini_location.h"

namespace {

// Gives each test five folders under a fresh temporary one. The current folder, PATH and TARVIX
// belong to the whole process, so SetUp saves them and TearDown puts them back for the tests that
// follow.
struct Folders : ::testing::Test {
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be an array of its own and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tarvix-location-XXXXXX";
    base = mkdtemp(pattern);
    for (const char* name : {"program", "named", "current", "onpath", "empty"})
      mkdir((base + "/" + name).c_str(), 0700);
    // getcwd allocates the buffer itself when given null; TearDown frees it.
    saved_cwd = getcwd(nullptr, 0);
    const char* path = getenv("PATH");
    saved_path = path ? path : "";
    const char* tarvix = getenv("TARVIX");
    // Keeps "not set" apart from "set but empty", a difference the search order depends on.
    had_tarvix = tarvix != nullptr;
    if (tarvix) saved_tarvix = tarvix;
  }
  void TearDown() override {
    // Must come before remove_all, since a test may have left the process standing inside the
    // folder to be deleted.
    if (chdir(saved_cwd) != 0) ADD_FAILURE() << "cannot go back";
    free(saved_cwd);
    setenv("PATH", saved_path.c_str(), 1);
    if (had_tarvix) setenv("TARVIX", saved_tarvix.c_str(), 1);
    else unsetenv("TARVIX");
    std::filesystem::remove_all(base);
  }
  void Put(const std::string& folder) { std::ofstream(base + "/" + folder + "/TARVIX.INI") << "[GLOBAL]\n"; }
  std::string Ini(const std::string& folder) const { return base + "/" + folder + "/TARVIX.INI"; }

  std::string base;
  char* saved_cwd = nullptr;
  std::string saved_path, saved_tarvix;
  bool had_tarvix = false;
};

TEST_F(Folders, SearchOrder) {
  struct Case {
    const char* Name;
    std::vector<const char*> Files;
    const char* Tarvix;  // folder under base, "" for an empty value, nullptr for unset
    const char* Expected;
  } cases[] = {
      {"beside wins", {"program", "named", "current"}, "named", "program"},
      {"TARVIX whether or not the file is there", {"current"}, "named", "named"},
      {"empty TARVIX names nothing", {"current"}, "", "current"},
      {"current folder before PATH", {"current", "onpath"}, nullptr, "current"},
      {"PATH", {"onpath"}, nullptr, "onpath"},
      {"nowhere: beside the program", {}, nullptr, "program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears what the previous case put there, so that a file left over cannot win the search.
    for (const char* folder : {"program", "named", "current", "onpath"}) unlink(Ini(folder).c_str());
    for (const char* folder : c.Files) Put(folder);
    if (!c.Tarvix) unsetenv("TARVIX");
    else setenv("TARVIX", c.Tarvix[0] ? (base + "/" + c.Tarvix).c_str() : "", 1);
    // The first entry does not exist: the search has to go on past it to the folder behind.
    setenv("PATH", ("/nonexistent:" + base + "/onpath").c_str(), 1);
    ASSERT_EQ(chdir((base + "/current").c_str()), 0);
    // The program folder is passed with its closing slash, as the file name is simply added to it.
    EXPECT_EQ(LocateIniFile(base + "/program/"), Ini(c.Expected));
  }
}

TEST_F(Folders, CreationNeverReplacesWhatIsThere) {
  std::string missing = Ini("empty");
  EXPECT_EQ(CreateIniFileIfMissing(missing), IniCreation::Created);
  struct stat info;
  ASSERT_EQ(stat(missing.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 0);

  // An existing file that cannot be read keeps its contents.
  std::string existing = Ini("named");
  std::ofstream(existing) << "[GLOBAL]\nPortNr=2121\n";
  // With mode 0 an ordinary user cannot open the file, yet the name is taken. The mode is given
  // back before the contents are compared.
  chmod(existing.c_str(), 0);
  EXPECT_EQ(CreateIniFileIfMissing(existing), IniCreation::Existed);
  chmod(existing.c_str(), 0600);
  EXPECT_EQ(test_support::ReadHostFile(existing), "[GLOBAL]\nPortNr=2121\n");

  // A dangling link is a name that exists: nothing is made at its target.
  std::string target = base + "/current/elsewhere.ini";
  ASSERT_EQ(symlink(target.c_str(), Ini("current").c_str()), 0);
  EXPECT_EQ(CreateIniFileIfMissing(Ini("current")), IniCreation::Existed);
  EXPECT_NE(access(target.c_str(), F_OK), 0);

  // A missing folder must be told apart from a file that already exists, since here there is no
  // file at all.
  EXPECT_EQ(CreateIniFileIfMissing(base + "/no/such/folder/TARVIX.INI"), IniCreation::Failed);
}

TEST_F(Folders, OnlyRegularFilesAreReadable) {
  Put("program");
  EXPECT_TRUE(IsReadableFile(Ini("program")));
  // A folder that bears the file's name exists but is no file to read.
  mkdir(Ini("named").c_str(), 0700);
  EXPECT_FALSE(IsReadableFile(Ini("named")));
  // Opening a pipe for reading waits until somebody writes to it, so a check that merely tried to
  // open the name could hang here.
  mkfifo(Ini("current").c_str(), 0600);
  EXPECT_FALSE(IsReadableFile(Ini("current")));
  EXPECT_FALSE(IsReadableFile(Ini("empty")));
  EXPECT_FALSE(IsReadableFile(""));
}

}  // namespace
