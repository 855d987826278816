// Converting configuration files of older versions at start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/profile.h"
#include "support/host_file.h"
#include "support/temp_drive.h"
#include "ui/ini_conversion.h"

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string Value(const std::string& ini, const char* section, const char* key) {
  char value[512];
  // The default text marks an absent key, so that the tests can tell it from a key with an empty
  // value.
  GetPrivateProfileString(section, key, "<missing>", value, sizeof value, ini.c_str());
  return value;
}

TEST(IniVersion, ValueCountsMissingNumbersAsZero) {
  // The parts weigh 1000000, 10000, 100 and 1: 2 * 1000000 + 0 * 10000 + 3 * 100 + 9 is 2000309.
  // Versions then compare as plain numbers as long as the last three parts stay below 100.
  EXPECT_EQ(IniVersionValue("2.0.3.9"), 2000309);
  EXPECT_EQ(IniVersionValue("2.0.4"), 2000400);
  EXPECT_EQ(IniVersionValue("2.1.0.3"), 2010003);
  EXPECT_EQ(IniVersionValue("0.0.0.0"), 0);
  EXPECT_EQ(IniVersionValue("1"), 1000000);
}

TEST(IniConversion, AccessLinesOfFilesBeforeVersionTwo) {
  // LP is added only where the major version is below 2 and some rights follow the comma;
  // "C:\TEMP," has none and stays. The key is matched in upper or lower case and keeps its
  // spelling, while "Acces" is a letter short and is left alone.
  struct Case {
    const char* Line;
    int Major;
    const char* Converted;
  } cases[] = {
      {"Access1=C:\\FTP\\PUB,RL", 1, "Access1=C:\\FTP\\PUB,RLLP"},
      {"Access2=C:\\TEMP,", 1, "Access2=C:\\TEMP,"},
      {"access3=c:\\x,R", 1, "access3=c:\\x,RLP"},
      {"ACCESS4=c:\\y,W", 0, "ACCESS4=c:\\y,WLP"},
      {"Access1=C:\\FTP\\PUB,RL", 2, "Access1=C:\\FTP\\PUB,RL"},
      {"HomeDir=c:\\ftp", 1, "HomeDir=c:\\ftp"},
      {"Acces=x", 1, "Acces=x"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertIniLine(c.Line, c.Major), c.Converted) << c.Line;
}

struct ConversionCase {
  const char* Name;
  std::string Before;
  bool Converted;         // Tarvix.bak holds the old file
  std::string Access1;    // afterwards
  std::string Access2;
};

TEST(IniConversion, ByVersionStamp) {
  const std::string body =
      "[USER=bob]\r\nAccess1=C:\\FTP\\PUB,RL\r\nAccess2=C:\\TEMP,\r\n";
  ConversionCase cases[] = {
      {"1.5 converted with LP", "[GLOBAL]\r\nVersion=1.5.0.0\r\nAuthorization=x\r\n" + body, true,
       "C:\\FTP\\PUB,RLLP", "C:\\TEMP,"},
      {"2.0.3.9 converted, rules kept", "[GLOBAL]\r\nVersion=2.0.3.9\r\nAnonRelPaths=NO\r\n" + body,
       true, "C:\\FTP\\PUB,RL", "C:\\TEMP,"},
      {"no stamp counts as old", "[GLOBAL]\r\nPortNr=21\r\n" + body, true, "C:\\FTP\\PUB,RLLP",
       "C:\\TEMP,"},
      {"LF file", "[GLOBAL]\nVersion=1.0\n[USER=bob]\nAccess1=C:\\FTP\\PUB,RL\nAccess2=C:\\TEMP,\n",
       true, "C:\\FTP\\PUB,RLLP", "C:\\TEMP,"},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new drive for each case, so that a backup left by one case cannot pass for that of the
    // next.
    testsupport::TempDrive drive(c.Before);
    const std::string& ini = drive.IniPath();
    EXPECT_EQ(ConvertIniFile(ini.c_str(), nullptr, nullptr), c.Converted);
    EXPECT_EQ(test_support::ReadHostFile(drive.Folder() + "/Tarvix.bak"), c.Before);
    EXPECT_FALSE(Exists(drive.Folder() + "/tmpnew.ini"));
    EXPECT_EQ(Value(ini, "GLOBAL", "Version"), "2.1.0.3");
    EXPECT_EQ(Value(ini, "GLOBAL", "Authorization"), "<missing>");
    EXPECT_EQ(Value(ini, "GLOBAL", "AnonRelPaths"), "<missing>");
    EXPECT_EQ(Value(ini, "USER=bob", "Access1"), c.Access1);
    EXPECT_EQ(Value(ini, "USER=bob", "Access2"), c.Access2);
    // The line ends stay as they were: LP goes before a CR, never after it.
    std::string after = test_support::ReadHostFile(ini);
    bool crlf = c.Before.find("\r\n") != std::string::npos;
    // "C:\FTP\PUB," is 11 characters long, so substr(11) is the rights alone, "RLLP" say. The line
    // end is part of the searched text, which proves that nothing stands between the rights and
    // it.
    EXPECT_EQ(after.find("Access1=C:\\FTP\\PUB," + std::string(c.Access1.substr(11)) +
                         (crlf ? "\r\n" : "\n")) != std::string::npos, true) << after;
  }
}

TEST(IniConversion, CurrentFilesAreOnlyRestamped) {
  {
    std::string text = "[GLOBAL]\r\nVersion=2.1.0.3\r\n[USER=bob]\r\nAccess1=C:\\X,R\r\n";
    testsupport::TempDrive drive(text);
    // The stamp is already the one a conversion writes, so there is nothing to do and the file
    // must not be rewritten at all.
    EXPECT_FALSE(ConvertIniFile(drive.IniPath().c_str(), nullptr, nullptr));
    EXPECT_EQ(test_support::ReadHostFile(drive.IniPath()), text);  // byte-identical
    EXPECT_FALSE(Exists(drive.Folder() + "/Tarvix.bak"));
  }
  for (const char* stamp : {"2.0.4.0", "2.0.4", "3.0.0.0"}) {
    testsupport::TempDrive drive(std::string("[GLOBAL]\r\nVersion=") + stamp +
                                 "\r\n[USER=bob]\r\nAccess1=C:\\X,R\r\n");
    EXPECT_FALSE(ConvertIniFile(drive.IniPath().c_str(), nullptr, nullptr));
    EXPECT_EQ(Value(drive.IniPath(), "GLOBAL", "Version"), "2.1.0.3") << stamp;
    EXPECT_EQ(Value(drive.IniPath(), "USER=bob", "Access1"), "C:\\X,R") << stamp;
    EXPECT_FALSE(Exists(drive.Folder() + "/Tarvix.bak")) << stamp;
  }
}

TEST(IniConversion, AnonymousFlagsFollowItsHomeAndAnonRelPaths) {
  // Both flags depend on the account having a HomeDir; without one neither is written. RelPaths
  // also depends on AnonRelPaths, where a missing entry counts as yes and "no" leaves the key out
  // instead of writing NO.
  struct Case {
    const char* Global;
    const char* Anonymous;
    const char* RelPaths;
    const char* HideHidden;
  } cases[] = {
      {"", "HomeDir=c:\\pub\r\n", "YES", "YES"},
      {"AnonRelPaths=no\r\n", "HomeDir=c:\\pub\r\n", "<missing>", "YES"},
      {"AnonRelPaths=On\r\n", "HomeDir=c:\\pub\r\n", "YES", "YES"},
      {"", "Password=x\r\n", "<missing>", "<missing>"},
  };
  for (const Case& c : cases) {
    testsupport::TempDrive drive(std::string("[GLOBAL]\r\nVersion=2.0.0.0\r\n") + c.Global +
                                 "[USER=Anonymous]\r\n" + c.Anonymous);
    ASSERT_TRUE(ConvertIniFile(drive.IniPath().c_str(), nullptr, nullptr));
    EXPECT_EQ(Value(drive.IniPath(), "USER=Anonymous", "RelPaths"), c.RelPaths) << c.Global;
    EXPECT_EQ(Value(drive.IniPath(), "USER=Anonymous", "HideHidden"), c.HideHidden) << c.Global;
  }
}

TEST(IniConversion, FailedBackupLeavesTheOriginalAlone) {
  std::string text = "[GLOBAL]\r\nVersion=1.0.0.0\r\n[USER=bob]\r\nAccess1=C:\\X,R\r\n";
  testsupport::TempDrive drive(text);
  // A folder in the backup's place cannot be replaced by the old file.
  std::string blocker = drive.Folder() + "/Tarvix.bak";
  ASSERT_EQ(mkdir(blocker.c_str(), 0700), 0);
  // With a file in it the folder cannot be removed by a plain rmdir either, so the backup's name
  // stays taken.
  std::ofstream(blocker + "/keep") << "x";
  EXPECT_FALSE(ConvertIniFile(drive.IniPath().c_str(), nullptr, nullptr));
  // The old stamp is still there too, so the file goes on counting as unconverted.
  EXPECT_EQ(test_support::ReadHostFile(drive.IniPath()), text);
  EXPECT_FALSE(Exists(drive.Folder() + "/tmpnew.ini"));
  // The file goes first, since rmdir takes only an empty folder.
  unlink((blocker + "/keep").c_str());
  rmdir(blocker.c_str());
}

TEST(IniConversion, LongLinesAreCarriedOverWhole) {
  std::string long_value(2000, 'v');
  std::string text = "[GLOBAL]\nVersion=1.0\nSignOn1=" + long_value + "\n";
  testsupport::TempDrive drive(text);
  ASSERT_TRUE(ConvertIniFile(drive.IniPath().c_str(), nullptr, nullptr));
  // The file is searched directly because Value() reads into 512 bytes and would cut the 2000
  // characters. The closing line end shows that the value was neither cut nor split.
  EXPECT_NE(test_support::ReadHostFile(drive.IniPath()).find("SignOn1=" + long_value + "\n"), std::string::npos);
}

TEST(IniConversion, KeepsTheFilesMode) {
  std::string text = "[GLOBAL]\nVersion=1.0\n";
  testsupport::TempDrive drive(text);
  // Under the common umask of 022 a newly created file would get 0644, or 0600 from mkstemp, so
  // 0640 shows up a mode that was not carried over.
  chmod(drive.IniPath().c_str(), 0640);
  ASSERT_TRUE(ConvertIniFile(drive.IniPath().c_str(), nullptr, nullptr));
  struct stat info;
  ASSERT_EQ(stat(drive.IniPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

}  // namespace
