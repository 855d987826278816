// Link files: which file belongs to a directory, LinkFile2 as the fall-back, the line format
// and the searches of the listings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/links.h"
#include "support/temp_drive.h"

namespace {

class LinksTest : public ::testing::Test {
 protected:
  void TearDown() override { RLinks::SetLinkFiles(nullptr, nullptr); }

  // Lookup as path mapping does it; "" when there is no such link.
  static std::string Target(const char* directory, const std::string& name, int limit = 200) {
    char buffer[400];
    snprintf(buffer, sizeof buffer, "%s", name.c_str());
    return Links.Lookup(directory, buffer, limit) ? std::string(buffer) : std::string("-");
  }

  // Every link of a search, "name=target".
  static std::vector<std::string> Search(const std::string& pathWithPattern, int limit = 325) {
    std::vector<std::string> found;
    char name[50];
    char target[400];
    for (int more = Links.FindFirst(pathWithPattern.c_str(), name, target, limit); more;
         more = Links.FindNext(name, target)) {
      found.push_back(std::string(name) + "=" + target);
    }
    return found;
  }

  testsupport::TempDrive drive;
};

TEST_F(LinksTest, LinkFileOfADirectory) {
  struct Case {
    const char* configured;
    const char* directory;
    const char* file;
  } cases[] = {
      {"links.txt", "c:\\ftp", "c:\\ftp\\links.txt"},
      {"links.txt", "c:\\ftp\\", "c:\\ftp\\links.txt"},
      {"links.txt", "c:", "c:\\links.txt"},
      {"\\links.txt", "c:\\ftp\\pub", "c:\\links.txt"},
      {"\\links.txt", "d:\\x", "d:\\links.txt"},
      {"c:\\ftp\\all.txt", "d:\\data", "c:\\ftp\\all.txt"},
  };
  for (const Case& c : cases) {
    char path[400];
    ASSERT_EQ(RLinks::LinkFilePath(c.directory, c.configured, path, sizeof path), 1);
    EXPECT_STREQ(path, c.file) << c.configured << " for " << c.directory;
  }
  char path[400];
  EXPECT_EQ(RLinks::LinkFilePath("c:\\ftp", nullptr, path, sizeof path), 0);
  EXPECT_EQ(RLinks::LinkFilePath("c:\\ftp", "", path, sizeof path), 0);
}

TEST_F(LinksTest, PerDirectoryPerDriveAndGlobalFiles) {
  drive.WriteFile("ftp/links.txt", "cdrom|e:\\\n");
  drive.WriteFile("ftp/pub/links.txt", "docs|d:\\docs\n");
  drive.WriteFile("links.txt", "root|c:\\root\n");
  drive.WriteFile("etc/all.txt", "everywhere|c:\\all\n");

  RLinks::SetLinkFiles("links.txt", nullptr);
  EXPECT_EQ(Target("c:\\ftp", "cdrom"), "e:\\");
  EXPECT_EQ(Target("c:\\ftp", "docs"), "-");
  EXPECT_EQ(Target("c:\\ftp\\pub", "docs"), "d:\\docs");
  EXPECT_EQ(Target("c:", "root"), "c:\\root");

  RLinks::SetLinkFiles("\\links.txt", nullptr);
  EXPECT_EQ(Target("c:\\ftp\\pub", "root"), "c:\\root");
  EXPECT_EQ(Target("c:\\ftp", "cdrom"), "-");

  RLinks::SetLinkFiles("c:\\etc\\all.txt", nullptr);
  EXPECT_EQ(Target("c:\\ftp", "everywhere"), "c:\\all");
  EXPECT_EQ(Target("c:\\somewhere\\else", "everywhere"), "c:\\all");
}

TEST_F(LinksTest, SecondFileOnlyWhereTheFirstCannotBeOpened) {
  drive.WriteFile("ftp/links.txt", "");
  drive.WriteFile("pub/more.txt", "cdrom|e:\\\n");
  drive.WriteFile("ftp/more.txt", "cdrom|f:\\\n");
  RLinks::SetLinkFiles("links.txt", "more.txt");
  // c:\pub has no links.txt: more.txt is read.
  EXPECT_EQ(Target("c:\\pub", "cdrom"), "e:\\");
  // c:\ftp\links.txt exists but is empty: more.txt is not read.
  EXPECT_EQ(Target("c:\\ftp", "cdrom"), "-");
  EXPECT_TRUE(Search("c:\\ftp\\*.*").empty());

  // LinkFile alone unset: the second name still works.
  RLinks::SetLinkFiles(nullptr, "more.txt");
  EXPECT_EQ(Target("c:\\ftp", "cdrom"), "f:\\");
}

TEST_F(LinksTest, LineFormat) {
  const std::string sixty(60, 'n');
  drive.WriteFile("ftp/links.txt",
                  "  CD Rom  |  e:\\tools  \r\n"
                  "pipe|c:\\a|b\r\n"
                  "\tTabbed\t|\td:\\tab\t\r\n" +
                      sixty + "|c:\\long\r\n"
                      "cut|c:\\0123456789\r\n"
                      "\r\n"
                      "after|c:\\never\r\n");
  RLinks::SetLinkFiles("links.txt", nullptr);
  EXPECT_EQ(Target("c:\\ftp", "cd rom"), "e:\\tools");  // trimmed, no CR, case-blind
  EXPECT_EQ(Target("c:\\ftp", "CD ROM"), "e:\\tools");
  EXPECT_EQ(Target("c:\\ftp", "pipe"), "c:\\a|b");  // further bars belong to the target
  EXPECT_EQ(Target("c:\\ftp", "tabbed"), "d:\\tab");
  // Names keep 49 characters.
  EXPECT_EQ(Target("c:\\ftp", sixty.substr(0, 49)), "c:\\long");
  // The target is cut to the caller's limit.
  EXPECT_EQ(Target("c:\\ftp", "cut", 6), "c:\\01");
  // The empty line ends the file.
  EXPECT_EQ(Target("c:\\ftp", "after"), "-");

  std::vector<std::string> all = Search("c:\\ftp\\*.*");
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0], "CD Rom=e:\\tools");
  EXPECT_EQ(all[3], sixty.substr(0, 49) + "=c:\\long");
}

TEST_F(LinksTest, ANameIsLookedUpWhole) {
  // A link of the full 49 characters, one whose line named 60 (it keeps 49), and a short one.
  const std::string width(49, 'w');
  const std::string kept(49, 'k');
  drive.WriteFile("ftp/links.txt", width + "|c:\\width\r\n" + kept + std::string(11, 'k') +
                                       "|c:\\kept\r\ncdrom|e:\\\r\n");
  RLinks::SetLinkFiles("links.txt", nullptr);
  struct Case {
    std::string name;
    const char* target;
  } cases[] = {
      {width, "c:\\width"},
      {std::string(49, 'W'), "c:\\width"},
      {width + "x", "-"},  // longer than any link's name, starting with one
      {width + std::string(150, 'w'), "-"},
      {width.substr(1), "-"},
      {kept, "c:\\kept"},  // as the listing shows it
      {kept + std::string(11, 'k'), "-"},  // as the line spelled it: longer than what it keeps
      {"cdrom", "e:\\"},
      {"cdrom" + std::string(200, ' '), "-"},
      {"CDROMX", "-"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Target("c:\\ftp", c.name), c.target) << c.name.size() << " characters: " << c.name;

  // A listing's pattern is taken whole too: one that does not fit lists no link.
  struct Listed {
    std::string pattern;
    std::vector<std::string> links;
  } listings[] = {
      {width, {width + "=c:\\width"}},
      {std::string(48, 'w') + "?", {width + "=c:\\width"}},
      {width + "x", {}},
      {width + "*", {}},
      {std::string(50, '*'), {}},
      {"cd*", {"cdrom=e:\\"}},
  };
  for (const Listed& l : listings)
    EXPECT_EQ(Search("c:\\ftp\\" + l.pattern), l.links) << l.pattern.size() << ": " << l.pattern;
}

TEST_F(LinksTest, LineWithoutBarEndsTheFile) {
  drive.WriteFile("ftp/links.txt", "cdrom|e:\\\nno bar here\ndocs|d:\\docs\n");
  RLinks::SetLinkFiles("links.txt", nullptr);
  EXPECT_EQ(Target("c:\\ftp", "cdrom"), "e:\\");
  EXPECT_EQ(Target("c:\\ftp", "docs"), "-");
  EXPECT_EQ(Search("c:\\ftp\\*.*"), std::vector<std::string>{"cdrom=e:\\"});
}

TEST_F(LinksTest, SearchesMatchThePattern) {
  drive.WriteFile("ftp/links.txt", "cdrom|e:\\\r\ndocs|d:\\docs\\\r\ncd2|f:\\\r\n");
  RLinks::SetLinkFiles("links.txt", nullptr);
  EXPECT_EQ(Search("c:\\ftp\\*.*"),
            (std::vector<std::string>{"cdrom=e:\\", "docs=d:\\docs\\", "cd2=f:\\"}));
  EXPECT_EQ(Search("c:\\ftp\\CD*"), (std::vector<std::string>{"cdrom=e:\\", "cd2=f:\\"}));
  EXPECT_EQ(Search("c:\\ftp\\docs"), std::vector<std::string>{"docs=d:\\docs\\"});
  EXPECT_TRUE(Search("c:\\ftp\\x*").empty());
  // A small limit cuts the target to limit-1 characters, the name too.
  EXPECT_EQ(Search("c:\\ftp\\d*", 4), std::vector<std::string>{"doc=d:\\"});

  char name[50];
  char target[325];
  EXPECT_EQ(Links.FindFirst("no-backslash", name, target, sizeof target), 0);
  EXPECT_EQ(Links.FindNext(name, target), 0);
}

TEST_F(LinksTest, PathsThatDoNotFitReadNothing) {
  // A folder of 380 characters; what a cut path would read lies in it and below it.
  std::string host;
  for (int i = 0; i < 4; ++i) host += (host.empty() ? "" : "/") + std::string(90, 'p');
  host += "/" + std::string(13, 'q');
  std::string folder = "c:\\" + host;
  for (char& c : folder) c = c == '/' ? '\\' : c;
  ASSERT_EQ(folder.size(), 380u);
  drive.MakeDir(host + "/" + std::string(10, 't'));
  drive.WriteFile(host + "/links.txt", std::string(18, 's') + "|e:\\\n");
  drive.WriteFile(host + "/" + std::string(10, 't') + "/links.t", "cdrom|e:\\\n");
  RLinks::SetLinkFiles("links.txt", nullptr);

  // The link file of a folder of 391 characters would be cut to the file "links.t" beside it.
  std::string deeper = folder + "\\" + std::string(10, 't');
  char path[400];
  EXPECT_EQ(RLinks::LinkFilePath(deeper.c_str(), "links.txt", path, sizeof path), 0);
  EXPECT_EQ(Target(deeper.c_str(), "cdrom"), "-");
  // A search of 405 characters would be cut to one of the 380-character folder's own links.
  EXPECT_TRUE(Search(folder + "\\" + std::string(20, 's') + "\\*.*").empty());
  EXPECT_EQ(Search(folder + "\\s*"), std::vector<std::string>{std::string(18, 's') + "=e:\\"});
}

TEST_F(LinksTest, NothingConfiguredNothingRead) {
  drive.WriteFile("ftp/links.txt", "cdrom|e:\\\n");
  RLinks::SetLinkFiles("", nullptr);
  EXPECT_EQ(RLinks::GetLinkFile(), nullptr);
  EXPECT_EQ(Target("c:\\ftp", "cdrom"), "-");
  EXPECT_TRUE(Search("c:\\ftp\\*.*").empty());
  // A missing file counts as one without links.
  RLinks::SetLinkFiles("missing.txt", nullptr);
  EXPECT_EQ(Target("c:\\ftp", "cdrom"), "-");
}

}  // namespace
