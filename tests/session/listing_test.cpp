// LIST and NLST: the exact lines, links first, patterns, option words, rights and both data
// connection modes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "platform/short_name.h"
#include "session/dir_list.h"
#include "session/links.h"
#include "session/session_fixture.h"
#include "support/local_time.h"

namespace {

using testsupport::LocalTime;

// Formats in local time with leading zeros, so 9:05 becomes "09:05". PubLine() puts the result in
// the column where older entries show their year.
std::string HourAndMinute(time_t when) {
  struct tm local;
  localtime_r(&when, &local);
  char text[16];
  snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
  return text;
}

// The month names come from a fixed table, so the text doesn't depend on the locale as strftime's
// "%b" would.
std::string MonthAndDay(time_t when) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm local;
  localtime_r(&when, &local);
  char text[16];
  // tm_mon counts from 0 and indexes the table directly. "%2d" pads the day with a blank, not a
  // zero, so the column keeps its width: "Mar  1" but "Dec 31".
  snprintf(text, sizeof text, "%s %2d", months[local.tm_mon], local.tm_mday);
  return text;
}

// Each test gets a fresh tree below c:\ftp, one global link file and a client already logged in.
// Tests change the link files, the account or the session's fields first and then compare the text
// that List() returns.
class ListingTest : public sessiontest::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    drive.AddDrive('e');
    drive.MakeDir("ftp/pub");
    drive.MakeDir("ftp/empty");
    drive.WriteFile("ftp/readme.txt", std::string(1234, 'r'));
    drive.WriteFile("ftp/ro.txt", std::string(99, 'o'));
    drive.WriteFile("ftp/.h", "hidden");
    // The file is configured below by its full path, so its one link shows up in each directory
    // listed, even in an empty one.
    drive.WriteFile("etc/links.txt", "cdrom|e:\\\r\n");
    // Times are set after the files are written, because writing sets them to the present.
    SetTime("ftp/readme.txt", LocalTime(1995, 3, 1, 10, 30));
    SetTime("ftp/ro.txt", LocalTime(1996, 12, 31, 12, 0));
    SetTime("ftp/empty", LocalTime(2000, 1, 2, 3, 4));
    // An hour ago is recent enough for the line to show hour and minute; the fixed dates of the
    // other entries are old enough to show the year.
    pubTime = time(nullptr) - 3600;
    SetTime("ftp/pub", pubTime);
    // Without write permission the file counts as read-only, which the listing shows as
    // "-r-xr-xr-x".
    chmod(drive.HostPath("ftp/ro.txt").c_str(), 0444);
    RLinks::SetLinkFiles("c:\\etc\\links.txt", nullptr);
    account.Home = "c:\\ftp";
    ConnectAndLogin(client);
    ASSERT_NE(Session(), nullptr);
    // Leaves .h out of the listings, so the expected totals count four entries of c:\ftp and the
    // link.
    Session()->HideHidden = 1;
  }
  // The link file names are static state that outlives the fixture; left set, they would add links
  // to the listings of later tests.
  void TearDown() override {
    RLinks::SetLinkFiles(nullptr, nullptr);
    SessionTest::TearDown();
  }

  // Sets access and modification time alike. A failed ASSERT in here leaves just this helper, not
  // the calling test, which goes on with the failure recorded.
  void SetTime(const std::string& relative, time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, drive.HostPath(relative).c_str(), times, 0), 0) << relative;
  }

  // A passive listing: the text, or the reply when there was no 150.
  std::string List(const std::string& command) {
    // The passive connection has to be set up before the command that uses it.
    sessiontest::ClientSocket data = client.Passive();
    std::string opening = client.Command(command);
    // A refusal such as "550 Access denied" is returned as the result, so tests compare it just
    // like a listing.
    if (opening != "150 Data connection open for PASV transfer") return opening;
    std::string text = data.ReceiveAll();
    std::string done = client.Reply().back();
    // EXPECT, since ASSERT macros can't be used in a function that returns a value.
    EXPECT_EQ(done, "226 Transfer complete") << command;
    return text;
  }

  // Built from pubTime when called, because this entry's date changes with each run and can't be a
  // constant like the lines below.
  std::string PubLine() const {
    return "drwxr-xr-x  1 User     Group            0 " + MonthAndDay(pubTime) + " " +
           HourAndMinute(pubTime) + " pub\r\n";
  }

  static constexpr const char* kLinkLine =
      "lrwxr-xr-x  1 User     Group            0 Mar  1  1996 cdrom -> /e:/\r\n";
  static constexpr const char* kReadmeLine =
      "-rwxr-xr-x  1 User     Group         1234 Mar  1  1995 readme.txt\r\n";
  static constexpr const char* kReadOnlyLine =
      "-r-xr-xr-x  1 User     Group           99 Dec 31  1996 ro.txt\r\n";
  static constexpr const char* kEmptyLine =
      "drwxr-xr-x  1 User     Group            0 Jan  2  2000 empty\r\n";

  time_t pubTime = 0;
  sessiontest::FtpClient client;
};

// The text is compared whole, so order counts too: the link first, then empty, pub, readme.txt and
// ro.txt. The total of 5 includes the link.
TEST_F(ListingTest, LongListingOfADirectory) {
  EXPECT_EQ(List("LIST"), std::string("total 5\r\n") + kLinkLine + kEmptyLine + PubLine() +
                              kReadmeLine + kReadOnlyLine);
  // Hidden files count once HideHidden is off.
  Session()->HideHidden = 0;
  std::string listing = List("LIST");
  EXPECT_EQ(listing.substr(0, 9), "total 6\r\n") << listing;
}

TEST_F(ListingTest, NameList) {
  EXPECT_EQ(List("NLST"), "cdrom\r\nempty\r\npub\r\nreadme.txt\r\nro.txt\r\n");
  EXPECT_EQ(List("NLST *.txt"), "readme.txt\r\nro.txt\r\n");
  EXPECT_EQ(List("NLST c*"), "cdrom\r\n");
}

// A listing by pattern has no "total" line. Matching ignores case, and the "not found" text
// repeats the argument in lower case with backslashes.
TEST_F(ListingTest, Patterns) {
  EXPECT_EQ(List("LIST *.txt"), std::string(kReadmeLine) + kReadOnlyLine);
  EXPECT_EQ(List("LIST c*"), kLinkLine);
  EXPECT_EQ(List("LIST README.TXT"), kReadmeLine);
  EXPECT_EQ(List("LIST x.zip"), "x.zip not found\r\n");
  EXPECT_EQ(List("LIST sub/X.ZIP"), "sub\\x.zip not found\r\n");
  EXPECT_EQ(List("LIST *"), List("LIST *.*"));
  EXPECT_EQ(List("LIST *").find("total"), std::string::npos);
}

// The global link counts even here, hence "total 1". With no link either, LIST still sends its
// total and NLST sends a single blank line.
TEST_F(ListingTest, EmptyDirectory) {
  EXPECT_EQ(List("LIST empty"), "total 1\r\n" + std::string(kLinkLine));
  RLinks::SetLinkFiles(nullptr, nullptr);
  EXPECT_EQ(List("LIST empty"), "total 0\r\n");
  EXPECT_EQ(List("NLST empty"), "\r\n");
}

// The letter l in either case, anywhere in the option word, selects the long form. An option word
// without it selects plain names, even for LIST.
TEST_F(ListingTest, OptionWords) {
  std::string pub = List("LIST pub");
  EXPECT_EQ(List("LIST -la pub"), pub);
  EXPECT_EQ(List("LIST -L"), List("LIST"));
  EXPECT_EQ(List("LIST -a pub"), List("NLST pub"));
  EXPECT_EQ(List("LIST -a"), List("NLST"));
  EXPECT_EQ(List("NLST -l"), List("LIST"));
  EXPECT_EQ(List("NLST -al *.txt"), std::string(kReadmeLine) + kReadOnlyLine);
  EXPECT_EQ(List("NLST -a *.txt"), "readme.txt\r\nro.txt\r\n");
}

TEST_F(ListingTest, NamesInLowerCaseLinksAsWritten) {
  drive.MakeDir("ftp/caps");
  drive.WriteFile("ftp/caps/README.TXT", "x");
  // Just the path is configured here; the file may be written afterwards, since it is read when a
  // listing needs it.
  RLinks::SetLinkFiles("c:\\etc\\caps.txt", nullptr);
  drive.WriteFile("etc/caps.txt", "CDROM|E:\\Tools\r\n");
  EXPECT_EQ(List("NLST caps"), "CDROM\r\nreadme.txt\r\n");
  std::string listing = List("LIST caps");
  EXPECT_NE(listing.find(" CDROM -> /E:/Tools\r\n"), std::string::npos) << listing;
}

// A refused SQ_LIST doesn't fail the command: the transfer runs with nothing in it, the link
// included. A refused SQ_CHANGE_DIR ends it with 550 before any data connection opens.
TEST_F(ListingTest, Rights) {
  account.Refused.insert(SQ_LIST);
  EXPECT_EQ(List("LIST"), "total 0\r\n");
  EXPECT_EQ(List("NLST"), "\r\n");
  EXPECT_EQ(List("LIST *.txt"), "*.txt not found\r\n");
  // Lifted so that the next replies depend on the refused path alone.
  account.Refused.clear();

  account.RefusedPaths.insert({SQ_CHANGE_DIR, "c:\\ftp\\pub"});
  EXPECT_EQ(List("LIST pub"), "550 Access denied");
  EXPECT_EQ(List("NLST pub/*.txt"), "550 Access denied");
  // The question names the listed directory; the root keeps its backslash.
  frame.Questions.clear();
  // The text doesn't matter here, just the questions asked while it is made.
  List("LIST /c:/*.sys");
  ASSERT_FALSE(frame.QuestionsOf(SQ_CHANGE_DIR).empty());
  EXPECT_EQ(frame.QuestionsOf(SQ_CHANGE_DIR).back().Data, "c:\\");
  EXPECT_EQ(frame.QuestionsOf(SQ_LIST).back().Data, "c:\\");
}

TEST_F(ListingTest, SecondListingWhileOneIsPending) {
  // PASV is sent by hand because the test needs the port without connecting to it yet.
  std::string reply = client.Command("PASV");
  unsigned h1, h2, h3, h4, p1, p2;
  ASSERT_EQ(sscanf(reply.c_str(), "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u)", &h1, &h2, &h3,
                   &h4, &p1, &p2),
            6)
      << reply;
  // The first listing waits for the client's data connection.
  client.Send("LIST");
  // The pending LIST has sent no reply so far, so the next reply read belongs to this command.
  EXPECT_EQ(client.Command("LIST"), "450 Try later - data connection in use");
  EXPECT_EQ(client.Command("NLST"), "450 Try later - data connection in use");
  sessiontest::ClientSocket data;
  // The reply gives the port as high and low byte: 19,137 means 19 * 256 + 137 = 5001.
  ASSERT_TRUE(data.Connect(static_cast<unsigned short>(p1 * 256 + p2)));
  EXPECT_EQ(client.Reply().back(), "150 Data connection open for PASV transfer");
  EXPECT_EQ(data.ReceiveAll().substr(0, 9), "total 5\r\n");
  EXPECT_EQ(client.Reply().back(), "226 Transfer complete");
}

TEST_F(ListingTest, ActiveMode) {
  sessiontest::ClientListener listener;
  unsigned short port = listener.Port();
  // The port goes out as two bytes, high one first: 5001 is sent as 19,137.
  ASSERT_EQ(client.Command("PORT 127,0,0,1," + std::to_string(port / 256) + "," +
                           std::to_string(port % 256)),
            "200 PORT Command OK");
  client.Send("NLST *.txt");
  EXPECT_EQ(client.Reply().back(), "150 Opening data connection");
  sessiontest::ClientSocket data = listener.Accept();
  EXPECT_EQ(data.ReceiveAll(), "readme.txt\r\nro.txt\r\n");
  EXPECT_EQ(client.Reply().back(), "226 Transfer complete");
}

TEST_F(ListingTest, ConfinedUserSeesTargetsBelowTheHome) {
  drive.WriteFile("etc/links.txt", "docs|c:\\ftp\\pub\r\n");
  // Targets are now shown relative to the home c:\ftp, so c:\ftp\pub becomes /pub instead of
  // /c:/ftp/pub.
  Session()->RelPaths = 1;
  EXPECT_EQ(List("LIST d*"),
            "lrwxr-xr-x  1 User     Group            0 Mar  1  1996 docs -> /pub\r\n");
  // ".." at the home lists the home.
  EXPECT_EQ(List("NLST .."), List("NLST /"));
}

TEST_F(ListingTest, LongTargetsAndManyLinksFit) {
  // Each target's client view is one character longer than the stored text ("/c:/..." for
  // "c:\..."), and sizes may need more than ten places.
  std::string links;
  // 3 + 321 = 324 characters as stored, 325 in the client's view. Sixty such lines come to more
  // than 19,000 bytes.
  std::string target = "c:\\" + std::string(321, 't');
  for (int i = 0; i < 60; ++i) links += "l" + std::to_string(i) + "|" + target + "\r\n";
  drive.WriteFile("etc/links.txt", links);
  std::string listing = List("LIST l*");
  std::string view = "/c:/" + std::string(321, 't');
  size_t lines = 0;
  // Searching for the line end as well means a target that was cut short or run into the next line
  // isn't counted.
  for (size_t at = listing.find(view + "\r\n"); at != std::string::npos;
       at = listing.find(view + "\r\n", at + 1))
    ++lines;
  EXPECT_EQ(lines, 60u);
}

// 3 << 30 doesn't fit a signed 32-bit number, and 5 << 30 doesn't fit an unsigned one: cut to 32
// bits it would read 1073741824.
TEST_F(ListingTest, SizesOfFourGigabytesAndMore) {
  const struct {
    std::string name;
    off_t size;
    std::string line;
  } cases[] = {
      {"big.bin", 3LL << 30,
       "-rwxr-xr-x  1 User     Group   3221225472 Jul  4  2001 big.bin\r\n"},
      {"huge.bin", 5LL << 30,
       "-rwxr-xr-x  1 User     Group   5368709120 Jul  4  2001 huge.bin\r\n"},
  };
  for (const auto& c : cases) {
    int fd = open(drive.HostPath("ftp/" + c.name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing gigabytes of data. It also changes the
    // modification time, so SetTime has to follow.
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    close(fd);
    SetTime("ftp/" + c.name, LocalTime(2001, 7, 4, 9, 0));
    EXPECT_EQ(List("LIST " + c.name), c.line);
  }
}

TEST_F(ListingTest, LongNamesByTheEdition) {
  drive.WriteFile("ftp/pub/longfilename.text", "x");
#ifdef TARVIX20
  // The DOS form shows the 8.3 alias, which names the same file.
  std::string alias = platform::ShortName("longfilename.text");
  for (char& c : alias) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // If alias and long name were equal, the checks below would pass without showing that the alias
  // is used.
  ASSERT_NE(alias, "longfilename.text");
  EXPECT_EQ(List("NLST pub"), "cdrom\r\n" + alias + "\r\n");
  EXPECT_EQ(client.Command("SIZE pub/" + alias), "213 1");
#else
  EXPECT_EQ(List("NLST pub"), "cdrom\r\nlongfilename.text\r\n");
#endif
}

// The enumerator itself: every entry with its attributes, local times and whole size, and a new
// enumeration after the end.
TEST(DirList, EntriesOfOneDirectory) {
  testsupport::TempDrive drive;
  drive.MakeDir("d/sub");
  drive.WriteFile("d/Mixed Case.txt", "12345");
  drive.WriteFile("d/ro.txt", "r");
  drive.WriteFile("d/.hidden", "h");
  chmod(drive.HostPath("d/ro.txt").c_str(), 0444);
  int fd = open(drive.HostPath("d/big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 5LL << 30), 0);
  close(fd);
  // The odd second tells the editions apart: 9 stays 9, or becomes 8 in 2-second steps.
  time_t when = LocalTime(2003, 4, 5, 6, 7) + 9;
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, drive.HostPath("d/ro.txt").c_str(), times, 0), 0);

  RDirList list;
  RDirEntryStr entry;
  EXPECT_EQ(list.Next(entry), 0);  // no pattern yet
  list.SetPattern("c:\\d\\*.*");
  std::map<std::string, RDirEntryStr> found;
  // The map would hide a name returned twice; the list keeps each one, and its size is checked as
  // well.
  std::vector<std::string> order;
  while (list.Next(entry)) {
    found[entry.Name] = entry;
    order.push_back(entry.Name);
  }
#ifdef TARVIX20
  const std::string mixed = platform::ShortName("Mixed Case.txt");
  const std::string ro = "RO.TXT", sub = "SUB", big = "BIG.BIN";
#else
  const std::string mixed = "Mixed Case.txt", ro = "ro.txt", sub = "sub", big = "big.bin";
#endif
  std::string names;
  for (const std::string& n : order) names += "[" + n + "]";
  // Presence is asserted first, because found[...] would quietly insert an empty entry for a
  // missing name.
  ASSERT_EQ(found.count("."), 1u) << names;
  ASSERT_EQ(found.count(".."), 1u);
  ASSERT_EQ(found.count(mixed), 1u);
  ASSERT_EQ(found.count(ro), 1u);
  ASSERT_EQ(found.count(sub), 1u);
  ASSERT_EQ(found.count(big), 1u);
  // The five entries made above plus "." and "..".
  EXPECT_EQ(order.size(), 7u);
  EXPECT_EQ(found[sub].Attributes, DE_DIRECTORY);
  EXPECT_EQ(found[ro].Attributes, DE_READONLY);
  EXPECT_EQ(found[mixed].Attributes, 0);
  EXPECT_EQ(found[mixed].Size, 5u);
  EXPECT_EQ(found[big].Size, uint64_t{5} << 30);
  const RDirEntryStr& r = found[ro];
  EXPECT_EQ(std::vector<int>({r.WriteYear, r.WriteMonth, r.WriteDay, r.WriteHour, r.WriteMinute}),
            std::vector<int>({2003, 4, 5, 6, 7}));
#ifdef TARVIX20
  EXPECT_EQ(r.WriteSecond, 8);  // DOS time stamps count in 2-second steps
  EXPECT_EQ(r.CreateYear, r.WriteYear);
  EXPECT_EQ(r.CreateSecond, r.WriteSecond);
#else
  EXPECT_EQ(r.WriteSecond, 9);
#endif
  int hidden = 0;
  // Counted by attribute, not by name, so it holds in both editions and also shows that "." and
  // ".." aren't marked hidden.
  for (const auto& item : found) hidden += (item.second.Attributes & DE_HIDDEN) ? 1 : 0;
  EXPECT_EQ(hidden, 1);

  // After the end the next call starts again from the first entry.
  ASSERT_EQ(list.Next(entry), 1);
  EXPECT_EQ(entry.Name, order.front());
  // Closing partway through also goes back to the first entry and keeps the pattern.
  list.Close();
  ASSERT_EQ(list.Next(entry), 1);
  EXPECT_EQ(entry.Name, order.front());

  list.Close();
  list.SetPattern("c:\\d\\*.TXT");
  std::vector<std::string> texts;
  while (list.Next(entry)) texts.push_back(entry.Name);
  // "Mixed Case.txt" and "ro.txt" match although the pattern is in upper case.
  EXPECT_EQ(texts.size(), 2u);
  list.SetPattern("c:\\nowhere\\*.*");
  // A directory that doesn't exist gives no entries, the same result as having no pattern.
  EXPECT_EQ(list.Next(entry), 0);
}

}  // namespace
