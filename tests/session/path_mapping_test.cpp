// Path mapping: client texts to local paths and back, with and without confinement, devices,
// "~", "..." and links.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "session/session_fixture.h"
#include "session/links.h"

namespace {

// The mapping works on a live session, so a client is logged in first. Place then overwrites the
// session's directories and flags directly, and the helpers call the mapping methods without
// sending further commands.
class PathMappingTest : public sessiontest::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    drive.MakeDir("ftp/pub");
    // Folder and home have to be ready before the login, which reads the home. Place comes after
    // it, because the login sets the current directory itself.
    account.Home = "c:\\ftp";
    ConnectAndLogin(client);
    ASSERT_NE(Session(), nullptr);
    Place("c:\\ftp\\pub", "c:\\ftp", false);
  }
  void TearDown() override {
    // The link file names are set through the class, not on a session, so they would carry over
    // into the next test.
    RLinks::SetLinkFiles(nullptr, nullptr);
    SessionTest::TearDown();
  }

  // Current and home directory are stored exactly as given, so tests can use forms a login would
  // have changed, such as upper case. Security is switched back on each time, since some tests
  // turn it off.
  void Place(const char* current, const char* home, bool confined) {
    RFTPSComInterp* s = Session();
    ASSERT_NE(s, nullptr);
    snprintf(s->CurDir, sizeof s->CurDir, "%s", current);
    snprintf(s->HomeDir, sizeof s->HomeDir, "%s", home);
    s->RelPaths = confined ? 1 : 0;
    s->SecurityOff = 0;
  }

  static Devices DevicesOf(int devices) { return devices ? Devices::Allowed : Devices::Refused; }
  static Confinement Confining(int unconfined) {
    return unconfined ? Confinement::Lifted : Confinement::Applied;
  }
  // What the mapping gives for a path that does not fit: no local path at all.
  static constexpr const char* Refused = "(refused)";
  // Gives a refusal a text of its own, so tables can list it beside ordinary paths. It also checks
  // that the buffer was emptied, so that a caller ignoring the result has no half-made path to
  // open.
  static std::string Outcome(bool fits, const char* path) {
    if (fits) return path;
    EXPECT_STREQ(path, "") << "a refused path leaves nothing to act on";
    return Refused;
  }
  std::string Normalize(const std::string& text, int devices = 0, int unconfined = 0) {
    // The mapping rewrites its argument in place, so each call works on a copy. The buffer takes
    // 511 characters and the terminating zero, the same limit the tests below probe.
    char path[512];
    snprintf(path, sizeof path, "%s", text.c_str());
    return Outcome(Session()->NormalizePath(path, Session()->CurDir, DevicesOf(devices),
                                            Confining(unconfined)),
                   path);
  }
  // Like Normalize, but through the method that also follows links. Without link files both are
  // expected to give the same path.
  std::string Resolve(const std::string& text, int devices = 0, int unconfined = 0) {
    char path[512];
    snprintf(path, sizeof path, "%s", text.c_str());
    return Outcome(Session()->ResolvePath(path, Session()->CurDir, DevicesOf(devices),
                                          Confining(unconfined)),
                   path);
  }
  std::string Client(const char* local) { return Session()->ClientPath(local); }

  struct Case {
    const char* text;
    const char* local;
  };
  void Expect(const Case* begin, const Case* end, int devices = 0) {
    for (const Case* c = begin; c != end; ++c) {
      EXPECT_EQ(Normalize(c->text, devices), c->local) << "client text '" << c->text << "'";
    }
  }

  // Has to stay connected for the whole test, because Session() is the server's side of this
  // connection.
  sessiontest::FtpClient client;
};

TEST_F(PathMappingTest, NotConfined) {
  // Three or more dots climb one level however many there are, so "x/..../y" loses just the x.
  // Climbing stops at the drive root. "~" restarts at the home wherever it stands as a whole name,
  // but "~user" is an ordinary name. "d:sub" gives the root of d:, without the sub.
  const Case cases[] = {
      {"readme.TXT", "c:\\ftp\\pub\\readme.txt"},
      {"/windows", "c:\\windows"},
      {"d:/data/", "d:\\data"},
      {"d:", "d:\\"},
      {"d:sub", "d:\\"},
      {"/c:/x", "c:\\x"},
      {"C:\\FTP\\Pub\\", "c:\\ftp\\pub"},
      {"../..", "c:\\"},
      {"../../../x", "c:\\x"},
      {"c:/../..", "c:\\"},
      {"a/./b/../c", "c:\\ftp\\pub\\a\\c"},
      {"...", "c:\\ftp"},
      {".....", "c:\\ftp"},
      {"x/..../y", "c:\\ftp\\pub\\y"},
      {"", "c:\\ftp\\pub"},
      {"   ", "c:\\ftp\\pub"},
      {"~", "c:\\ftp"},
      {"~/incoming", "c:\\ftp\\incoming"},
      {"sub/~/x", "c:\\ftp\\x"},
      {"~/../~/x", "c:\\ftp\\x"},
      {"~user", "c:\\ftp\\pub\\~user"},
      {"a  /  b", "c:\\ftp\\pub\\a\\b"},
      {"\tmy file ", "c:\\ftp\\pub\\my file"},
      {"a//b", "c:\\ftp\\pub\\a\\b"},
      {"lpt1:", "c:\\ftp\\pub\\lpt1:"},
  };
  Expect(std::begin(cases), std::end(cases));
}

TEST_F(PathMappingTest, DevicesWhereAllowed) {
  // A device comes back in upper case without surrounding blanks, and without a folder in front.
  // Anything else falls back to an ordinary lower-case name below the current directory.
  const Case cases[] = {
      {"lpt1:", "LPT1:"}, {" Com2: ", "COM2:"}, {"PRN:", "PRN:"},
      {"aux:", "AUX:"},   {"lpt4:", "LPT4:"},   {"com4:", "COM4:"},
      // Not devices: NUL and CON, and a name without its colon.
      {"nul:", "c:\\ftp\\pub\\nul:"}, {"con:", "c:\\ftp\\pub\\con:"},
      {"lpt1", "c:\\ftp\\pub\\lpt1"}, {"lpt5:", "c:\\ftp\\pub\\lpt5:"},
  };
  Expect(std::begin(cases), std::end(cases), 1);
  // A device is never confined.
  Place("c:\\ftp\\pub", "c:\\ftp", true);
  EXPECT_EQ(Normalize("lpt1:", 1), "LPT1:");
}

TEST_F(PathMappingTest, Confined) {
  Place("c:\\ftp\\pub", "c:\\ftp", true);
  // Leaving the home is no error but leads back to it: "../../windows" climbs to "c:\windows" and
  // ends as "c:\ftp". "ftpx" is there because its path begins with the same characters as the
  // home, so a plain prefix comparison would let it pass. Drive letters lose their meaning and
  // become names.
  const Case cases[] = {
      {"/", "c:\\ftp"},
      {"/incoming", "c:\\ftp\\incoming"},
      {"..", "c:\\ftp"},
      {"../..", "c:\\ftp"},
      {"../../windows", "c:\\ftp"},
      {"../../ftpx", "c:\\ftp"},
      {"/../ftpx/data", "c:\\ftp"},
      {"...", "c:\\ftp"},
      {"d:/data", "c:\\ftp\\pub\\d:\\data"},
      {"d:", "c:\\ftp\\pub\\d:"},
      {"/c:/x", "c:\\ftp\\pub\\c:\\x"},
      {"c:\\windows", "c:\\ftp\\pub\\c:\\windows"},
      {"~", "c:\\ftp"},
      {"~/x", "c:\\ftp\\x"},
      {"", "c:\\ftp\\pub"},
      {"lpt1:", "c:\\ftp\\pub\\lpt1:"},
  };
  Expect(std::begin(cases), std::end(cases));
  // Message files are looked up without confinement.
  EXPECT_EQ(Normalize("../../windows", 0, 1), "c:\\windows");
  // With security off nothing is confined.
  Session()->SecurityOff = 1;
  EXPECT_EQ(Normalize("../../windows"), "c:\\windows");
}

TEST_F(PathMappingTest, HomeStoredWithTrailingBackslash) {
  // Such a home brings its own separator. Joining with another would double it, and cutting the
  // home's seven characters off "c:\ftp\pub" leaves "pub", so the client's leading slash must be
  // supplied.
  Place("c:\\ftp\\", "c:\\ftp\\", true);
  EXPECT_EQ(Normalize("/"), "c:\\ftp\\");  // the home exactly as stored
  EXPECT_EQ(Client("c:\\ftp\\"), "/");
  EXPECT_EQ(Normalize("pub"), "c:\\ftp\\pub");
  EXPECT_EQ(Client("c:\\ftp\\pub"), "/pub");
  // "~" must not leave an empty component ("c:\ftp\\incoming") behind.
  EXPECT_EQ(Normalize("~/incoming"), "c:\\ftp\\incoming");
  EXPECT_EQ(Normalize("~"), "c:\\ftp\\");
}

TEST_F(PathMappingTest, CurrentDirectoryIsLowerCasedInPlace) {
  Place("C:\\FTP\\PUB", "c:\\ftp", false);
  EXPECT_EQ(Normalize("X"), "c:\\ftp\\pub\\x");
  // The session's own buffer was handed in as the base, and the mapping lower-cases that buffer
  // too, not just the result.
  EXPECT_STREQ(Session()->CurDir, "c:\\ftp\\pub");
}

// A folder of exactly `length` characters below c:\ftp\pub (or c:\home when confined).
std::string FolderOf(size_t length, const char* base = "c:\\ftp\\pub") {
  std::string folder = base;
  while (folder.size() < length) {
    // One character goes to the backslash, the rest to a name of at most 90. From the 10
    // characters of "c:\ftp\pub" to 500, five rounds of 91 reach 465, and the last adds a
    // backslash and 34 letters.
    size_t room = length - folder.size() - 1;
    folder += "\\" + std::string(room < 90 ? room : 90, 'd');
  }
  return folder;
}

TEST_F(PathMappingTest, PathsThatDoNotFitAreRefusedWhole) {
  const std::string at500 = FolderOf(500);
  const std::string home490 = FolderOf(490, "c:\\home");
  // The sums in the table depend on these exact lengths, so the test stops if the helper misses
  // them.
  ASSERT_EQ(at500.size(), 500u);
  ASSERT_EQ(home490.size(), 490u);
  struct Limit {
    const char* what;
    std::string current;
    std::string home;
    bool confined;
    std::string text;
    // The limit is 511 characters: 500 + 1 + 10 just fits, 11 more letters do not. The same holds
    // from the drive root with 3 + 508 and from the home with 490 + 1 + 20. What counts is the
    // finished path, so a long name cancelled by ".." does no harm.
    std::string local;  // or Refused
  } cases[] = {
      {"just under, via the current folder", at500, "c:\\ftp", false, std::string(9, 'x'),
       at500 + "\\" + std::string(9, 'x')},
      {"at the limit, via the current folder", at500, "c:\\ftp", false, std::string(10, 'x'),
       at500 + "\\" + std::string(10, 'x')},
      {"at the limit with a final slash", at500, "c:\\ftp", false, std::string(10, 'x') + "/",
       at500 + "\\" + std::string(10, 'x')},
      {"one over, via the current folder", at500, "c:\\ftp", false, std::string(11, 'x'),
       Refused},
      {"far over, however short each name", at500, "c:\\ftp", false, "a/b/c/d/e/f/g", Refused},
      {"a long working text whose result fits", at500, "c:\\ftp", false,
       std::string(40, 'x') + "/../" + std::string(10, 'x'), at500 + "\\" + std::string(10, 'x')},
      {"the current folder itself", at500, "c:\\ftp", false, ".", at500},
      {"its parent", at500, "c:\\ftp", false, "..", at500.substr(0, at500.rfind('\\'))},
      {"rooted at the drive, one over", at500, "c:\\ftp", false, "/" + std::string(509, 'r'),
       Refused},
      {"rooted at the drive, at the limit", at500, "c:\\ftp", false, "/" + std::string(508, 'r'),
       "c:\\" + std::string(508, 'r')},
      {"at the limit, via the home", "c:\\home", home490, true, "/" + std::string(20, 'h'),
       home490 + "\\" + std::string(20, 'h')},
      {"one over, via the home", "c:\\home", home490, true, "/" + std::string(21, 'h'), Refused},
      {"one over, via ~", "c:\\home", home490, true, "~/" + std::string(21, 'h'), Refused},
      // Out of the home: a path that fits is confined, one that does not is refused.
      {"at the limit, out of the home", home490, home490, true, "../" + std::string(48, 's'),
       home490},
      {"one over, out of the home", home490, home490, true, "../" + std::string(49, 's'),
       Refused},
      {"one over, confined, via the current folder", home490, home490, true,
       std::string(21, 'h'), Refused},
  };
  // No link files are set here, so ResolvePath has to reach the same result or refusal as
  // NormalizePath.
  for (const Limit& c : cases) {
    Place(c.current.c_str(), c.home.c_str(), c.confined);
    EXPECT_EQ(Normalize(c.text), c.local) << c.what;
    EXPECT_EQ(Resolve(c.text), c.local) << c.what;
  }

  // Texts of 511 characters get no final backslash; their last "." or ".." is still walked and
  // never reaches the drive layer.
  Place("c:\\ftp\\pub", "c:\\ftp", false);
  // 3 + 505 + 3 = 511 characters fill the buffer completely, leaving no room to append a separator
  // after the "..".
  std::string climb = "c:/" + std::string(505, 'y') + "/..";
  ASSERT_EQ(climb.size(), 511u);
  EXPECT_EQ(Normalize(climb), "c:\\");
  std::string stay = "c:/x/" + std::string(504, 'y') + "/.";
  ASSERT_EQ(stay.size(), 511u);
  EXPECT_EQ(Normalize(stay), "c:\\x\\" + std::string(504, 'y'));

  // The client sees a path at the limit whole.
  std::string at511 = at500 + "\\" + std::string(10, 'x');
  // The leading slash makes the client's form 512 characters, one more than a local path may have,
  // so it needs more room than the local one.
  std::string view = "/" + at511;
  for (char& c : view) c = c == '\\' ? '/' : c;
  EXPECT_EQ(Client(at511.c_str()), view);
}

TEST_F(PathMappingTest, ClientView) {
  struct View {
    const char* home;
    bool confined;
    const char* local;
    const char* client;
  } views[] = {
      {"c:\\ftp", false, "c:\\ftp\\pub", "/c:/ftp/pub"},
      {"c:\\ftp", false, "c:\\", "/c:/"},
      {"c:\\ftp", false, "LPT1:", "LPT1:"},
      {"c:\\ftp", true, "c:\\ftp\\pub", "/pub"},
      {"c:\\ftp", true, "c:\\ftp", "/"},
      {"c:\\ftp", true, "C:\\FTP\\Pub", "/Pub"},
      {"c:\\ftp", true, "d:\\x", "/d:/x"},
      // A sibling that merely begins like the home is not below it.
      {"c:\\ftp", true, "c:\\ftpx\\data", "/c:/ftpx/data"},
      {"c:\\ftp", true, "c:\\ftpx", "/c:/ftpx"},
      {"c:\\", true, "c:\\pub", "/pub"},
      {"c:\\", true, "c:\\", "/"},
      {"c:\\ftp\\", true, "c:\\ftp\\pub", "/pub"},
  };
  for (const View& v : views) {
    Place("c:\\ftp", v.home, v.confined);
    EXPECT_EQ(Client(v.local), v.client) << v.local << " with home " << v.home;
  }
  Place("c:\\ftp", "c:\\ftp", true);
  // The session is still marked as confined, but with security off the client sees the drive
  // again.
  Session()->SecurityOff = 1;
  EXPECT_EQ(Client("c:\\ftp\\pub"), "/c:/ftp/pub");
}

TEST_F(PathMappingTest, BaseNameAndLocalForm) {
  EXPECT_STREQ(RFTPSComInterp::BaseName("c:\\ftp\\x.txt"), "x.txt");
  EXPECT_STREQ(RFTPSComInterp::BaseName("a/b"), "b");
  EXPECT_STREQ(RFTPSComInterp::BaseName("name"), "name");
  // Nothing follows the last separator, so the result is an empty string, not the folder's name.
  EXPECT_STREQ(RFTPSComInterp::BaseName("c:\\ftp\\"), "");
  // An array, because the conversion writes into it; a string literal must not be changed. The
  // last byte lies outside ASCII and has to stay as it is.
  char text[] = "A/B\\C.TXT \xC4";
  RFTPSComInterp::ToLocalForm(text);
  EXPECT_STREQ(text, "a\\b\\c.txt \xC4");
}

TEST_F(PathMappingTest, LinksInPaths) {
  std::string e = drive.AddDrive('e');
  mkdir((e + "/tools").c_str(), 0755);
  // Each line holds a name, a bar and a target. The file is looked up in the folder where the name
  // would stand, so this one serves c:\ftp and the next one the root of c:.
  drive.WriteFile("ftp/links.txt", "cdrom|e:\\\r\ndocs|c:\\ftp\\pub\\\r\nother|d:\\x\r\n");
  drive.WriteFile("links.txt", "top|e:\\tools\r\n");
  RLinks::SetLinkFiles("links.txt", nullptr);

  Place("c:\\ftp", "c:\\ftp", false);
  // No folder "cdrom" exists in c:\ftp yet, so its link supplies "e:\" and the remaining "tools"
  // is added to it.
  EXPECT_EQ(Resolve("cdrom/tools"), "e:\\tools");
  EXPECT_EQ(Resolve("CDROM"), "e:\\");
  EXPECT_EQ(Resolve("docs/a.txt"), "c:\\ftp\\pub\\a.txt");  // trailing backslash of the target
  EXPECT_EQ(Resolve("/top/x"), "e:\\tools\\x");              // a link right under the root
  EXPECT_EQ(Resolve("nolink/x"), "c:\\ftp\\nolink\\x");      // neither a directory nor a link
  // Message files: no links followed.
  EXPECT_EQ(Resolve("cdrom/tools", 0, 1), "c:\\ftp\\cdrom\\tools");

  // A real directory of the name wins over the link.
  drive.MakeDir("ftp/cdrom");
  EXPECT_EQ(Resolve("cdrom/tools"), "c:\\ftp\\cdrom\\tools");
}

TEST_F(PathMappingTest, LinksThatDoNotFitAreRefused) {
  // 3 + 196 = 199 characters, the longest target accepted. The second link adds one letter to make
  // 200.
  const std::string target199 = "e:\\" + std::string(196, 't');
  drive.WriteFile("ftp/links.txt", "fits|" + target199 + "\r\nlong|" + target199 + "u\r\n");
  RLinks::SetLinkFiles("links.txt", nullptr);
  Place("c:\\ftp", "c:\\ftp", false);
  EXPECT_EQ(Resolve("fits/x"), target199 + "\\x");
  // A target one character longer than path mapping takes would be followed cut.
  EXPECT_EQ(Resolve("long/x"), Refused);
  // The target with the rest of the path: at a local path's limit, and one over it.
  std::string rest = std::string(200, 'r') + "\\" + std::string(110, 'r');
  EXPECT_EQ(Resolve("fits/" + rest), target199 + "\\" + rest);
  EXPECT_EQ(Resolve("fits/" + rest + "r"), Refused);
}

TEST_F(PathMappingTest, LinkTargetsAreConfinedToo) {
  drive.AddDrive('d');
  drive.WriteFile("ftp/links.txt", "cdrom|e:\\\r\ndocs|c:\\ftp\\pub\r\nup|c:\\\r\nsib|c:\\ftpx\r\n");
  // The sibling really exists, so what keeps it out below is the confinement and not a missing
  // folder.
  drive.MakeDir("ftpx");
  RLinks::SetLinkFiles("links.txt", nullptr);
  Place("c:\\ftp", "c:\\ftp", true);
  EXPECT_EQ(Resolve("docs/x"), "c:\\ftp\\pub\\x");
  // Targets outside the home become names below the current directory, found nowhere.
  EXPECT_EQ(Resolve("cdrom/tools"), "c:\\ftp\\e:\\tools");
  EXPECT_EQ(Resolve("up/windows"), "c:\\ftp\\c:\\windows");
  EXPECT_EQ(Resolve("sib/data"), "c:\\ftp\\c:\\ftpx\\data");
}

TEST_F(PathMappingTest, LinkChainsEnd) {
  drive.MakeDir("a");
  drive.MakeDir("b");
  // Each link leads to the other, so following them without a bound would never return.
  drive.WriteFile("a/links.txt", "loop|c:\\b\\loop\n");
  drive.WriteFile("b/links.txt", "loop|c:\\a\\loop\n");
  RLinks::SetLinkFiles("links.txt", nullptr);
  std::string local = Resolve("c:/a/loop/x");
  // Where the chain is cut is left open: an even number of steps ends in a, an odd one in b. What
  // matters is that the call returns one of them with the rest of the path still attached.
  EXPECT_TRUE(local == "c:\\a\\loop\\x" || local == "c:\\b\\loop\\x") << local;
}

TEST_F(PathMappingTest, CaseBlindDirectoriesAreNotLinks) {
  // Created in mixed case on purpose: on a host that tells cases apart, an exact lookup of
  // "incoming" would miss the folder and follow the link to e: instead.
  drive.MakeDir("ftp/Incoming");
  drive.WriteFile("ftp/links.txt", "incoming|e:\\\n");
  RLinks::SetLinkFiles("links.txt", nullptr);
  Place("c:\\ftp", "c:\\ftp", false);
  EXPECT_EQ(Resolve("INCOMING/new.txt"), "c:\\ftp\\incoming\\new.txt");
}

TEST_F(PathMappingTest, DevicesOpenOnlyThroughTheirLink) {
  std::string printer = drive.HostPath("printer.out");
  { std::ofstream(printer.c_str()) << ""; }
  drive.LinkDevice("lpt1", printer);
  FILE* device = Session()->OpenLocalFile("LPT1:", "wb");
  ASSERT_NE(device, nullptr);
  fputs("page", device);
  // The text may sit in the stream's buffer until here, so the file is read back only after
  // closing.
  fclose(device);
  EXPECT_EQ(drive.ReadFile("printer.out"), "page");
  // LPT2 is a valid device name but was never linked, so opening it fails instead of creating a
  // file of that name.
  EXPECT_EQ(Session()->OpenLocalFile("LPT2:", "wb"), nullptr);
}

}  // namespace
