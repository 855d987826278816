// WinExec: argument splitting, the started program's surroundings, and the error codes.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/command_line.h"
#include "platform/drives.h"
#include "platform/process.h"
#include "support/temp_drive.h"

namespace {

using testsupport::TempDrive;
namespace fs = std::filesystem;

TEST(CommandLine, SplitsAsTheWindowsRuntimeDoes) {
  // A backslash is special only before a quote: pairs halve, and an odd one left over makes the
  // quote literal. So three backslashes and a quote give one backslash and a quote, while two and
  // a quote give one backslash and open a quoted part. Inside quotes, two quotes together give
  // one. The program's name follows a simpler rule: its closing quote counts even after a
  // backslash.
  struct Case {
    const char* line;
    std::vector<std::string> arguments;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog\ta   b  ", {"prog", "a", "b"}},
      {"prog \"a b\" c", {"prog", "a b", "c"}},
      {"prog a\\b c:\\dir\\", {"prog", "a\\b", "c:\\dir\\"}},
      {"prog a\\\"b", {"prog", "a\"b"}},
      {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
      {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},
      {"prog \"a\"\"b\"", {"prog", "a\"b"}},
      {"prog \"\" x", {"prog", "", "x"}},
      {"prog ab\"c d\"e", {"prog", "abc de"}},
      {"\"c:\\program files\\x\\\" arg", {"c:\\program files\\x\\", "arg"}},
      {"c:\\bin\\tool.exe readme.txt", {"c:\\bin\\tool.exe", "readme.txt"}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.arguments) << c.line;
}

class WinExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive.MakeDir("work");
    // The script reports its folder, its first two descriptors, whether descriptor 37 is open, its
    // parent and its arguments. It writes to a temporary name and renames that at the end, so the
    // expected file is complete as soon as it exists.
    drive.WriteFile("bin/report",
                    "#!/bin/sh\n"
                    "out=\"$1\"; shift\n"
                    "in=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1)\n"
                    "{ pwd -P; echo \"$in\"; echo \"$o\";\n"
                    "  [ -e /proc/$$/fd/37 ] && echo leaked || echo closed;\n"
                    "  echo \"parent=$PPID\";\n"
                    "  for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$out.tmp\"\n"
                    "mv \"$out.tmp\" \"$out\"\n");
    chmod(drive.HostPath("bin/report").c_str(), 0755);
  }

  // What the program wrote, once it has written it.
  std::string Await(const std::string& hostPath) {
    // Waits at most 1000 times 10 ms, about ten seconds, and gives an empty text if the file never
    // comes. Only the bare file name goes to ReadFile, so output belongs at the top of the drive.
    for (int i = 0; i < 1000 && !fs::exists(hostPath); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(hostPath) ? drive.ReadFile(fs::path(hostPath).filename().string()) : "";
  }

  TempDrive drive;
};

TEST_F(WinExecTest, RunsWithoutShellInTheGivenDirectory) {
  // A descriptor without close-on-exec must not reach the program.
  int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  // dup2 leaves the copy without close-on-exec and gives it the fixed number that the script looks
  // for.
  ASSERT_EQ(dup2(leaked, 37), 37);
  close(leaked);

  std::string out = drive.HostPath("out.txt");
  // The command substitution and the semicolon would act in a shell; here they must arrive as
  // plain text, split only at blanks, so "$(touch" and "pwned)" are two arguments. The upper-case
  // path must still find bin/report.
  std::string line = "c:\\BIN\\REPORT \"" + out + "\" \"two words\" $(touch pwned) ; a\\\"b";
  UINT result = platform::WinExecIn(line.c_str(), SW_SHOWMINIMIZED, "c:\\work");
  close(37);
  // WinExec reports success by a value above 31; smaller ones are error codes.
  EXPECT_GE(result, 32u);
  std::string text = Await(out);
  char real[PATH_MAX];
  ASSERT_NE(realpath(drive.HostPath("work").c_str(), real), nullptr);
  // The parent's number cannot be known beforehand, so the rest from "parent=" on is taken from
  // the output itself and checked separately below.
  EXPECT_EQ(text, std::string(real) + "\n/dev/null\n/dev/null\nclosed\n" + text.substr(text.find("parent=")));
  EXPECT_NE(text.find("[two words]\n[$(touch]\n[pwned)]\n[;]\n[a\"b]\n"), std::string::npos) << text;
  // The program must not be a direct child of this process, which would then have to wait for it.
  // The line end keeps a number such as 12 from matching 123.
  EXPECT_EQ(text.find("parent=" + std::to_string(getpid()) + "\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(drive.HostPath("work/pwned")));
  // Nothing is left for the server to reap.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(WinExecTest, WinExecUsesTheLayersCurrentDirectory) {
  std::string out = drive.HostPath("cwd.txt");
  // Here neither the folder nor the drive is passed along: both the path "\\bin\\report" and the
  // program's working directory have to come from this setting.
  ASSERT_EQ(platform::DriveSetCurrentDirectory("c:\\work"), 0);
  std::string line = "\\bin\\report " + out;
  EXPECT_GE(WinExec(line.c_str(), SW_SHOWMINIMIZED), 32u);
  char real[PATH_MAX];
  ASSERT_NE(realpath(drive.HostPath("work").c_str(), real), nullptr);
  // Only the first line, the script's own folder, matters here.
  EXPECT_EQ(Await(out).substr(0, std::string(real).size() + 1), std::string(real) + "\n");
}

TEST_F(WinExecTest, FailuresMapToWinExecCodes) {
  drive.WriteFile("bin/plain.txt", "not a program");
  drive.WriteFile("bin/garbage", "\x01\x02\x03 not an executable format");
  // The garbage file may be executed but has no format the system can start, while plain.txt lacks
  // the execute right; that is what separates the bad format from the denied access.
  chmod(drive.HostPath("bin/garbage").c_str(), 0755);
  std::string outside = drive.Folder() + "/outside";
  fs::create_directories(outside);
  fs::copy_file(drive.HostPath("bin/report"), outside + "/report");
  // The link lies on the drive but leads out of it, so the program must be refused although it
  // exists and is executable.
  fs::create_symlink(outside + "/report", drive.HostPath("bin/escape"));
  drive.MakeDir("home/bob");
  struct Case {
    const char* line;
    const char* directory;
    // When set, the program has to lie within this folder: c:\bin\report runs in other tests but
    // is denied to a user confined to c:\home\bob.
    const char* confineHome;
    UINT result;
  } cases[] = {
      {"c:\\bin\\missing", "c:\\work", nullptr, WINEXEC_FILE_NOT_FOUND},
      {"", "c:\\work", nullptr, WINEXEC_FILE_NOT_FOUND},
      {"q:\\bin\\report", "c:\\work", nullptr, WINEXEC_FILE_NOT_FOUND},
      {"c:\\bin", "c:\\work", nullptr, WINEXEC_ACCESS_DENIED},
      {"c:\\bin\\plain.txt", "c:\\work", nullptr, WINEXEC_ACCESS_DENIED},
      {"c:\\bin\\garbage", "c:\\work", nullptr, WINEXEC_BAD_FORMAT},
      {"c:\\bin\\escape x", "c:\\work", nullptr, WINEXEC_ACCESS_DENIED},
      {"c:\\bin\\report x", "c:\\home\\bob", "c:\\home\\bob", WINEXEC_ACCESS_DENIED},
      {"c:\\bin\\report x", "c:\\nowhere", nullptr, WINEXEC_PATH_NOT_FOUND},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::WinExecIn(c.line, SW_SHOWMINIMIZED, c.directory, c.confineHome), c.result)
        << c.line;
  // Failed starts must leave no child behind to wait for either.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
