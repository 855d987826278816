// The line receiver: where lines end, full buffers, truncation, and the close after the last
// line.
#include <string>

#include "socket_fixture.h"
#include "support/loopback.h"

namespace {

using namespace std::string_literals;

// Plays the peer against the line receiver over a real loopback connection. A script of steps
// sends raw bytes, takes an expected line with GetLine or checks that there is none, and the first
// test runs every script on a new connection. Bytes are read only while the message loop runs, so
// a send is followed by Settle and a line is awaited through LineReady. InitLineReceive has to
// come before GetLine and sets the buffer's size. The later tests look at notices, full buffers
// and the end of the connection.
struct Step {
  enum Kind { Send, Line, NoLine } kind;
  std::string bytes;  // Send: what the peer sends; Line: the expected text
  int code = SE_OK;   // Line: GetLine's result
  int size = 512;     // Line: the destination's size
};

Step Send(std::string bytes) { return {Step::Send, std::move(bytes)}; }
// An overlong line is written as Line("", SE_MSG_SIZE), because GetLine then reports the code and
// leaves an empty text.
Step Line(std::string text, int code = SE_OK, int size = 512) {
  return {Step::Line, std::move(text), code, size};
}
Step NoLine() { return {Step::NoLine, ""}; }

struct LineCase {
  const char* what;
  // Goes to InitLineReceive. The longest line that fits is one byte shorter: 511 characters for
  // 512, and for 3 "ab" fits while "abc" does not.
  int capacity;
  std::vector<Step> steps;
};

using LineReceiver = SocketFixture;

// CR or NUL ends a line and LF is dropped wherever it stands. That is why CR LF counts as one end
// even when the two bytes come in different chunks, and why "ab", LF, "cd" gives "abcd". A line
// too long for the buffer is thrown away up to its end and reported once.
TEST_F(LineReceiver, CutsLinesByItsRules) {
  const std::string x600(600, 'x');
  const LineCase cases[] = {
      {"CR LF ends a line", 512, {Send("USER a\r\nPASS b\r\n"), Line("USER a"), Line("PASS b"),
                                  NoLine()}},
      {"a lone LF is dropped and joins", 512, {Send("ab\ncd\r\n"), Line("abcd"), NoLine()}},
      {"CR LF CR LF gives an empty line", 512, {Send("x\r\n\r\n"), Line("x"), Line(""), NoLine()}},
      {"CR alone ends a line; CR CR an empty one", 512,
       {Send("a\r\rb\r"), Line("a"), Line(""), Line("b"), NoLine()}},
      {"a NUL byte ends a line", 512, {Send("a\0b\r\n"s), Line("a"), Line("b"), NoLine()}},
      {"a line across two sends", 512, {Send("NO"), NoLine(), Send("OP\r\n"), Line("NOOP")}},
      {"CR and LF in different chunks", 512,
       {Send("A\r"), Line("A"), Send("\nB\r\n"), Line("B"), NoLine()}},
      {"a line that just fits the buffer", 512,
       {Send(std::string(511, 'x') + "\r\n"), Line(std::string(511, 'x')), NoLine()}},
      {"an overlong line goes whole up to its CR", 512,
       {Send(x600), NoLine(), Send("\r\nNOOP\r\n"), Line("", SE_MSG_SIZE), Line("NOOP"),
        NoLine()}},
      {"an overlong line's tail is never a line of its own", 512,
       {Send("NOOP " + std::string(507, 'a') + "DELE victim.txt\r\nSTAT\r\n"),
        Line("", SE_MSG_SIZE), Line("STAT"), NoLine()}},
      {"an overlong line between two others", 512,
       {Send("A\r\n" + x600 + "\r\nB\r\n"), Line("A"), Line("", SE_MSG_SIZE), Line("B"),
        NoLine()}},
      {"an overlong line that fills the buffer behind another", 16,
       {Send(std::string(20, 'x') + "\r" + std::string(20, 'y') + "\r\nC\r\n"),
        Line("", SE_MSG_SIZE), Line("", SE_MSG_SIZE), Line("C"), NoLine()}},
      {"a line longer than the destination is cut", 512,
       {Send("abcdefghijkl\r\n"), Line("abcdefghi", SE_TRUNCATED, 10), Line("kl", SE_OK, 10),
        NoLine()}},
      {"a line that just fits the destination", 512,
       {Send("abcdefghi\r\n"), Line("abcdefghi", SE_OK, 10), NoLine()}},
      {"the smallest buffer", 3,
       {Send("ab\r\nabc\r\n"), Line("ab"), Line("", SE_MSG_SIZE), NoLine()}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new connection for each case, so that bytes left over from one script cannot reach the
    // next.
    AcceptedPair pair = Accepted();
    RWinSocket& s = *pair.server;
    ASSERT_EQ(s.InitLineReceive(c.capacity), SE_OK);
    for (const Step& step : c.steps) {
      if (step.kind == Step::Send) {
        ASSERT_TRUE(loopback::SendAll(pair.peer, step.bytes));
        // Lets the loop read what was sent, so that a NoLine step after it means no line was
        // complete, not that nothing had arrived.
        Settle(30);
      } else if (step.kind == Step::Line) {
        // The next line may become ready only after more reading, for instance when the small
        // buffer was full.
        ASSERT_TRUE(RunUntil([&] { return s.LineReady != 0; }, 2000)) << step.bytes;
        char line[512];
        EXPECT_EQ(s.GetLine(line, step.size), step.code);
        EXPECT_EQ(std::string(line), step.bytes);
        Settle(10);
      } else {
        char line[512];
        EXPECT_EQ(s.GetLine(line, sizeof line), SE_NO_LINE);
      }
    }
  }
}

TEST_F(LineReceiver, AnnouncesOneLineAtATime) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  ASSERT_EQ(s.InitLineReceive(512), SE_OK);
  ASSERT_TRUE(loopback::SendAll(pair.peer, "USER a\r\nPASS b\r\n"));
  ASSERT_TRUE(WaitFor({s.Id, SE_RECEIVE, SE_OK}));
  Settle(30);
  // The second line is already in the buffer here, but it stays unannounced until the first has
  // been taken.
  EXPECT_EQ(NoticesOf(s.Id).size(), 1u) << "two lines in one chunk, one notice";
  char line[512];
  ASSERT_EQ(s.GetLine(line, sizeof line), SE_OK);
  Settle(20);
  EXPECT_EQ(NoticesOf(s.Id).size(), 2u) << "GetLine announces the line it leaves behind";
  ASSERT_EQ(s.GetLine(line, sizeof line), SE_OK);
  Settle(20);
  // The second GetLine left no line behind, so there was nothing more to announce.
  EXPECT_EQ(NoticesOf(s.Id).size(), 2u);
}

TEST_F(LineReceiver, RefusesBadArguments) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  char line[16];
  EXPECT_EQ(s.GetLine(line, sizeof line), SE_FAILED) << "before InitLineReceive";
  EXPECT_EQ(s.InitLineReceive(2), SE_FAILED);
  ASSERT_EQ(s.InitLineReceive(64), SE_OK);
  EXPECT_EQ(s.InitLineReceive(64), SE_BUSY);
  // The size is checked before the buffer: no line is waiting here either, yet the answer is
  // SE_FAILED and not SE_NO_LINE.
  EXPECT_EQ(s.GetLine(line, 2), SE_FAILED);
  EXPECT_EQ(s.GetLine(line, sizeof line), SE_NO_LINE);
  RWinSocket datagram(nullptr, owner, WM_SocketNotify, RWinSocket::Datagram);
  EXPECT_EQ(datagram.InitLineReceive(64), SE_WRONG_TYPE);
}

TEST_F(LineReceiver, AFullBufferStopsReadingWithoutAStormAndResumesAfterGetLine) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  // Has the socket's events traced to the owner window, where the fixture collects them as text
  // for the count below.
  RWinSocket::SetTraceTarget(1, owner, WM_SocketTrace);
  ASSERT_EQ(s.InitLineReceive(16), SE_OK);
  // The client keeps sending lines that each fill the buffer.
  std::string endless;
  while (endless.size() < 200000) endless += std::string(15, 'z') + "\r\n";
  ASSERT_TRUE(loopback::SendAll(pair.peer, endless));
  ASSERT_TRUE(WaitFor({s.Id, SE_RECEIVE, SE_OK}));
  // From here only events that come after the buffer has filled are counted.
  traceLines.clear();
  Settle(300);
  int reads = 0;
  for (const std::string& line : traceLines)
    if (line.find(" FD_READ ") != std::string::npos) ++reads;
  // A stray event or two may pass; one for every turn of the loop would mean that the socket keeps
  // asking to read with no room to read into.
  EXPECT_LE(reads, 2) << "no stream of FD_READ while the buffer is full";

  char line[16];
  int lines = 0;
  // The buffer holds only one of these lines, so getting 20 shows that each GetLine sets the
  // reading going again.
  for (; lines < 20; ++lines) {
    ASSERT_TRUE(RunUntil([&] { return s.LineReady != 0; }, 2000)) << "reading resumed";
    ASSERT_EQ(s.GetLine(line, sizeof line), SE_OK);
    EXPECT_EQ(std::string(line), std::string(15, 'z'));
  }
}

TEST_F(LineReceiver, AnEndlessLineIsThrownAwayAsItComesAndEndsInOneNotice) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  ASSERT_EQ(s.InitLineReceive(512), SE_OK);
  const std::string megabyte(1 << 20, 'z');
  ASSERT_TRUE(loopback::SendAll(pair.peer, megabyte));
  // RecvDone also counts the bytes that are thrown away, so it reaches 1048576 although the buffer
  // holds only 512.
  ASSERT_TRUE(RunUntil([&] { return s.RecvDone >= static_cast<int>(megabyte.size()); }, 5000))
      << "the bytes are read, not left waiting in the host";
  EXPECT_EQ(s.LineReady, 0);
  EXPECT_TRUE(NoticesOf(s.Id).empty()) << "no line announced without a line end";
  ASSERT_TRUE(loopback::SendAll(pair.peer, "\r\nNOOP\r\n"));
  ASSERT_TRUE(RunUntil([&] { return s.LineReady != 0; }, 2000));
  char line[512];
  // The whole megabyte counts as one overlong line: a single SE_MSG_SIZE, then the next command
  // comes out intact.
  EXPECT_EQ(s.GetLine(line, sizeof line), SE_MSG_SIZE);
  EXPECT_STREQ(line, "");
  ASSERT_EQ(s.GetLine(line, sizeof line), SE_OK);
  EXPECT_STREQ(line, "NOOP");
  EXPECT_EQ(s.GetLine(line, sizeof line), SE_NO_LINE);
}

TEST_F(LineReceiver, PeerCloseComesAfterTheLastLine) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  ASSERT_EQ(s.InitLineReceive(512), SE_OK);
  ASSERT_TRUE(loopback::SendAll(pair.peer, "QUIT\r\n"));
  // Ends only the peer's sending side, so the server still reads "QUIT" before it meets the end of
  // the stream.
  loopback::ShutdownSend(pair.peer);
  ASSERT_TRUE(WaitFor({s.Id, SE_CLOSE, SE_CLOSED}));
  std::vector<Notice> expected = {
      {s.Id, SE_RECEIVE, SE_OK}, {s.Id, SE_RECEIVE, SE_CLOSED}, {s.Id, SE_CLOSE, SE_CLOSED}};
  // The order is the rule: first the line, then the receiver's own end, and the close of the
  // connection last.
  EXPECT_EQ(NoticesOf(s.Id), expected);
  EXPECT_EQ(s.Open, 0);
  char line[512];
  ASSERT_EQ(s.GetLine(line, sizeof line), SE_OK) << "the line outlives the connection";
  EXPECT_STREQ(line, "QUIT");
}

TEST_F(LineReceiver, AResetWhileTheReceiveRunsEndsInTheClose) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  ASSERT_EQ(s.InitLineReceive(512), SE_OK);
  ASSERT_TRUE(loopback::SendAll(pair.peer, "USER a\r\n"));
  ASSERT_TRUE(WaitFor({s.Id, SE_RECEIVE, SE_OK}));
  Forget(pair.peer);
  loopback::ResetClose(pair.peer);
  // The close event starts the drain; its receive meets the reset.
  ASSERT_TRUE(WaitFor({s.Id, SE_RECEIVE, SE_RESET}));
  Settle(30);
  // With the receiver running, the reset ends the receive first and then the connection. The line
  // "USER a" was never fetched, and that does not hold up the close.
  EXPECT_EQ(NoticesOf(s.Id), (std::vector<Notice>{{s.Id, SE_RECEIVE, SE_OK},
                                                  {s.Id, SE_RECEIVE, SE_RESET},
                                                  {s.Id, SE_CLOSE, SE_RESET}}));
  EXPECT_EQ(s.Open, 0);
}

}  // namespace
