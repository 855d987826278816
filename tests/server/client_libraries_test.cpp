// Client verification libraries named in EXTERNAL: loading, the record they are handed, and
// being asked only where the file answers no. The test library records every call; copies of it
// under different names are separate libraries with separate records.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "security_fixture.h"

using securitytest::Address;
using securitytest::SecurityDatabase;

namespace {

namespace fs = std::filesystem;

#ifdef TARVIX20
// The library name and record size are chosen together, because a library built for the other
// record layout would read the fields at the wrong offsets. RecordHasTheFixedLayout checks both
// sides against this size.
const char* const kLibraryName = "tarvix_test_clientlib20.so";
const size_t kRecordSize = 572;
#else
const char* const kLibraryName = "tarvix_test_clientlib32.so";
const size_t kRecordSize = 576;
#endif

// The values reach the library as a plain int through TestClientLibReset, so they must agree with
// the numbers it tests for. MODE_YES_RETURN_0 sets the record's Result but returns 0, which lets
// the asking go on to the next library.
enum { MODE_LOGIN = 0, MODE_YES_RETURN_0 = 1, MODE_UNTERMINATED = 2 };

// Built beside the test programs, in the build folder's tests/client_library.
std::string BuiltLibrary() {
  // The environment variable wins. Otherwise the folder comes from the running program's own path,
  // so the working directory does not matter: /b/tests/prog gives /b/tests/client_library/ plus
  // the library name.
  if (const char* build = std::getenv("TARVIX_BUILD_DIR"))
    return std::string(build) + "/tests/client_library/" + kLibraryName;
  const std::string program = fs::read_symlink("/proc/self/exe").string();
  return program.substr(0, program.find_last_of('/')) + "/client_library/" + kLibraryName;
}

// One copy of the test library beside TARVIX.INI, and the test's own handle on it.
class TestLibrary {
 public:
  // The folder must already exist, so the database has to be constructed first. Copying before
  // dlopen gives each name its own file, and therefore its own static data.
  TestLibrary(const std::string& folder, const std::string& name) : path_(folder + "/" + name) {
    fs::copy_file(BuiltLibrary(), path_, fs::copy_options::overwrite_existing);
    // Opening the path that the server also loads yields the same loaded instance, which is how
    // the calls made by the server become visible here. RTLD_LOCAL keeps the identical symbol
    // names of the copies apart.
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The remaining pointers stay null after a failed load, and Usable() then reports false. The
    // accessors below call through them unchecked, so Usable() has to be asserted first.
    if (!handle_) return;
    reset_ = reinterpret_cast<void (*)(int)>(dlsym(handle_, "TestClientLibReset"));
    calls_ = reinterpret_cast<int (*)()>(dlsym(handle_, "TestClientLibCalls"));
    last_ = reinterpret_cast<const RClientEventStr* (*)()>(dlsym(handle_, "TestClientLibLastEvent"));
    size_ = reinterpret_cast<int (*)()>(dlsym(handle_, "TestClientLibRecordSize"));
  }
  // This drops only the test's own reference. Until then the library stays mapped, so its call
  // record outlives a reload in which the server frees it.
  ~TestLibrary() {
    if (handle_) dlclose(handle_);
  }
  bool Usable() const { return handle_ && reset_ && calls_ && last_ && size_; }
  void Reset(int mode) { reset_(mode); }
  int Calls() { return calls_(); }
  // The reference points into the library's own storage, so read it before the next query can
  // replace the record.
  const RClientEventStr& Last() { return *last_(); }
  int RecordSize() { return size_(); }

 private:
  std::string path_;
  void* handle_ = nullptr;
  void (*reset_)(int) = nullptr;
  int (*calls_)() = nullptr;
  const RClientEventStr* (*last_)() = nullptr;
  int (*size_)() = nullptr;
};

// LIBUSER has a section only for IP home 1, with neither password nor home directory, so those
// questions fall through to the libraries. BOB has both and is answered from the file.
const char* const kAccounts =
    "[IP-HOMES]\r\n"
    "IP1=192.168.0.2\r\n"
    "[USER=BOB]\r\n"
    "Pahmvema=ctGTHs4uAxmHa\r\n"
    "HomeDir=c:\\bob\r\n"
    "[USER=LIBUSER@1]\r\n"
    "RelPaths=YES\r\n"
    "[EXTERNAL]\r\n"
    "ClientCheckDLL1=first.so\r\n"
    "ClientCheckDLL2=second.so\r\n";

// Member order matters: database_ creates the folder that the two copies go into, and destruction
// in reverse closes the test's handles before the database goes away.
class ClientLibraries : public ::testing::Test {
 protected:
  ClientLibraries()
      : database_(kAccounts),
        first_(database_.Drive().Folder(), "first.so"),
        second_(database_.Drive().Folder(), "second.so") {}
  void SetUp() override {
    ASSERT_TRUE(first_.Usable() && second_.Usable()) << "cannot use " << BuiltLibrary();
    // The copies did not exist yet when database_ was constructed, so only this reload can load
    // them.
    database_.Security().Reload();
    ASSERT_EQ(database_.Security().GetClientLibCount(), 2u) << database_.Log().size();
    first_.Reset(MODE_LOGIN);
    second_.Reset(MODE_LOGIN);
  }

  SecurityDatabase database_;
  TestLibrary first_;
  TestLibrary second_;
};

TEST_F(ClientLibraries, RecordHasTheFixedLayout) {
  EXPECT_EQ(sizeof(RClientEventStr), kRecordSize);
  EXPECT_EQ(static_cast<size_t>(first_.RecordSize()), kRecordSize);
}

TEST_F(ClientLibraries, AnswerWhatTheFileRefuses) {
  const uint32_t home = Address(192, 168, 0, 2);
  RSecurityQueryStr answer = database_.Ask(SQ_PASSWORD, "LIBUSER", "libpass", home);
  EXPECT_EQ(answer.Result, 1);
  EXPECT_STREQ(answer.User, "LIBUSER");
  ASSERT_EQ(first_.Calls(), 1);
  EXPECT_EQ(second_.Calls(), 0) << "a non-zero return ends the asking";
  const RClientEventStr& record = first_.Last();
  EXPECT_EQ(record.Event, CE_PASSWORD);
  EXPECT_EQ(record.Result, 0);
  EXPECT_STREQ(record.User, "LIBUSER") << "without the IP-home suffix";
  EXPECT_STREQ(record.Data, "libpass");
  EXPECT_STREQ(record.IP, "192.168.0.2");

  answer = database_.Ask(SQ_HOME_DIR, "LIBUSER", "", home);
  EXPECT_EQ(answer.Result, 1);
  EXPECT_STREQ(answer.Data, "c:\\libhome");
  EXPECT_EQ(first_.Last().Event, CE_HOME_DIR);

  // From an address that is no IP home LIBUSER has no section at all.
  answer = database_.Ask(SQ_PASSWORD, "LIBUSER", "libpass", securitytest::kLoopback);
  EXPECT_EQ(answer.Result, 1);
  EXPECT_STREQ(first_.Last().IP, "127.0.0.1");

  // Both libraries decline a wrong password.
  answer = database_.Ask(SQ_PASSWORD, "LIBUSER", "wrong", home);
  EXPECT_EQ(answer.Result, 0);
  EXPECT_EQ(second_.Calls(), 1);
  EXPECT_STREQ(second_.Last().Data, "wrong");
  // One call for each of the four questions above. The second library saw only the last one, since
  // the first three ended with a non-zero return.
  EXPECT_EQ(first_.Calls(), 4);
}

TEST_F(ClientLibraries, NotAskedWhereTheFileAnswersOrNoEventExists) {
  EXPECT_EQ(database_.Allowed(SQ_PASSWORD, "BOB", "secret"), 1);
  EXPECT_STREQ(database_.Ask(SQ_HOME_DIR, "BOB").Data, "c:\\bob");
  EXPECT_EQ(database_.Allowed(SQ_IP_ACCESS, "", "10.1.2.3"), 1);
  // Codes without a CE_ value.
  for (uint32_t type : {17u, 18u, 19u, 22u, 99u}) {
    const RSecurityQueryStr answer = database_.Ask(type, "LIBUSER", "keep");
    EXPECT_EQ(answer.Result, 0);
    EXPECT_STREQ(answer.Data, "keep");
  }
  // A refused user name and an unreadable file stop before the libraries.
  EXPECT_EQ(database_.Allowed(SQ_PASSWORD, "LIBUSER@1", "libpass"), 0);
  std::remove(database_.Drive().IniPath().c_str());
  // In the Windows API, a call with all null arguments flushes the cached profile data, so the
  // next read notices that the file is gone.
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(database_.Allowed(SQ_PASSWORD, "LIBUSER", "libpass"), 0);
  EXPECT_EQ(first_.Calls(), 0);
  EXPECT_EQ(second_.Calls(), 0);
}

TEST_F(ClientLibraries, LaterLibrarySeesWhatEarlierOnesLeft) {
  first_.Reset(MODE_YES_RETURN_0);
  const RSecurityQueryStr answer = database_.Ask(SQ_READ_FILE, "NOBODY", "c:\\x\\y");
  EXPECT_EQ(first_.Calls(), 1);
  ASSERT_EQ(second_.Calls(), 1);
  EXPECT_EQ(second_.Last().Event, CE_READ_FILE);
  // The file's refusal would have put 0 here; the 1 was left by the first library.
  EXPECT_EQ(second_.Last().Result, 1);
  EXPECT_EQ(answer.Result, 1) << "the record's Result stands though no library returned non-zero";
}

TEST_F(ClientLibraries, UnterminatedDataIsCutInsideTheRecord) {
  first_.Reset(MODE_UNTERMINATED);
  const RSecurityQueryStr answer = database_.Ask(SQ_HOME_DIR, "NOBODY");
  EXPECT_EQ(answer.Result, 1);
  // This must stop the test on failure, because the strlen below would otherwise run past the
  // array. A length of size minus 1 shows that only the final byte was given up for the
  // terminator.
  ASSERT_NE(std::memchr(answer.Data, 0, sizeof(answer.Data)), nullptr);
  EXPECT_EQ(std::strlen(answer.Data), sizeof(answer.Data) - 1);
  EXPECT_EQ(answer.Data[0], 'x');
}

TEST_F(ClientLibraries, FreedAndLoadedAgainAtReload) {
  // A null value deletes the key, leaving ClientCheckDLL1 as the only entry.
  WritePrivateProfileString("EXTERNAL", "ClientCheckDLL2", nullptr,
                            database_.Drive().IniPath().c_str());
  database_.Security().Reload();
  EXPECT_EQ(database_.Security().GetClientLibCount(), 1u);
  database_.Ask(SQ_PASSWORD, "NOBODY", "x");
  EXPECT_EQ(first_.Calls(), 1);
  EXPECT_EQ(second_.Calls(), 0);
}

struct LoadCase {
  const char* External;
  unsigned Loaded;
  std::vector<std::string> Lines;
};

TEST(ClientLibraryLoading, NamedLibrariesUntilTheFirstGap) {
  SecurityDatabase database("[GLOBAL]\r\n");
  const std::string folder = database.Drive().Folder();
  TestLibrary library(folder, "check.so");
  ASSERT_TRUE(library.Usable()) << BuiltLibrary();
  // A genuine shared library without the verification entry point: it loads, and so reaches the
  // second of the two failure messages.
  fs::copy_file("/lib/x86_64-linux-gnu/libcrypt.so.1", folder + "/noentry.so");
  fs::create_directories(folder + "/elsewhere");
  fs::copy_file(folder + "/check.so", folder + "/elsewhere/hidden.so");

  // A missing or empty number ends the list, so other.so is never tried and logs no problem. A
  // library that fails to load does not end it: the fourth case tries three names and loads one.
  const LoadCase cases[] = {
      {"", 0, {}},
      {"ClientCheckDLL1=check.so\r\nClientCheckDLL3=other.so\r\n", 1,
       {"Loaded client verification DLL check.so"}},
      {"ClientCheckDLL1=\r\nClientCheckDLL2=check.so\r\n", 0, {}},
      {"ClientCheckDLL1=missing.so\r\nClientCheckDLL2=noentry.so\r\nClientCheckDLL3=check.so\r\n",
       1,
       {"PROBLEM: Cannot load client verification DLL missing.so",
        "PROBLEM: Cannot find entry point in DLL noentry.so - Is it a client verification DLL?",
        "Loaded client verification DLL check.so"}},
      // Bare names are not looked for in other folders.
      {"ClientCheckDLL1=hidden.so\r\n", 0,
       {"PROBLEM: Cannot load client verification DLL hidden.so"}},
  };
  for (const LoadCase& c : cases) {
    // Cleared before the rewrite, since the loading messages expected below are logged during it.
    database.Log().clear();
    database.Rewrite(std::string("[EXTERNAL]\r\n") + c.External);
    EXPECT_EQ(database.Security().GetClientLibCount(), c.Loaded) << c.External;
    std::vector<std::string> lines;
    for (const securitytest::LoggedLine& line : database.Log()) {
      EXPECT_EQ(line.Kind, LK_SCREEN) << line.Text;
      lines.push_back(line.Text);
    }
    // Comparing whole vectors also checks the order of the messages and that there are no extra
    // ones.
    EXPECT_EQ(lines, c.Lines) << c.External;
  }
}

}  // namespace
