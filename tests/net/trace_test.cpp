// The socket call trace: which lines a listen and a refused connect produce, and how values
// are named and bounded.
#include <string>

#include "socket_fixture.h"
#include "support/loopback.h"

namespace {

using Trace = SocketFixture;

// A text shorter than the start compares unequal, so short lines need no length check.
bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

TEST_F(Trace, AListenerStartShowsEachCallInOrder) {
  RWinSocket s(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  RWinSocket::SetTraceTarget(1, owner, WM_SocketTrace);
  ASSERT_EQ(s.Listen(0, 0), SE_OK);
  // Tracing stops here so that the lines hold only what Listen did, without the calls made when
  // the object goes away.
  RWinSocket::EnableTrace(0);
  const std::string id = "Sock ID=" + std::to_string(s.Id) + " ";
  const char* calls[] = {"socket(PF_INET,SOCK_STREAM,0) --> ", "htonl(0x0) --> 0x0",
                         "htons(0x0) --> 0x0", "bind(", "WSAAsyncSelect(", "listen("};
  std::vector<std::string> lines;
  // Option and shutdown calls are left out of the comparison; only the order of the remaining six
  // is fixed. The space before each name is the one that follows the object's id.
  for (const std::string& line : traceLines)
    if (line.find(" setsockopt(") == std::string::npos && line.find(" shutdown(") == std::string::npos)
      lines.push_back(line);
  ASSERT_EQ(lines.size(), std::size(calls));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(StartsWith(lines[i], id + calls[i])) << lines[i];
  }
  EXPECT_NE(lines[4].find(",FD_ACCEPT FD_CLOSE) --> 0"), std::string::npos) << lines[4];
  // Listen was given 0, yet the traced backlog is 10.
  EXPECT_NE(lines[5].find(",10) --> 0"), std::string::npos) << lines[5];
}

TEST_F(Trace, ARefusedConnectNamesTheError) {
  RWinSocket s(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  RWinSocket::SetTraceTarget(1, owner, WM_SocketTrace);
  // Connect reports SE_OK although nobody listens, because the refusal only arrives later as a
  // notice.
  ASSERT_EQ(s.Connect("127.0.0.1", loopback::UnusedPort(), 0), SE_OK);
  ASSERT_TRUE(WaitFor({s.Id, SE_CONNECT, SE_REFUSED}));
  const std::string expected = "Sock ID=" + std::to_string(s.Id) + " FD_CONNECT Stat=WSAECONNREFUSED";
  bool found = false;
  for (const std::string& line : traceLines) found |= line == expected;
  EXPECT_TRUE(found);
  bool connectLine = false;
  // 16 is the size of an IPv4 socket address, and the -1 is the immediate answer of a connect that
  // is still under way.
  for (const std::string& line : traceLines)
    connectLine |= line.find(" connect(") != std::string::npos &&
                   line.find(",16) --> -1") != std::string::npos;
  EXPECT_TRUE(connectLine) << "a non-blocking connect answers would-block";
}

TEST_F(Trace, EventMasksStepsAndPointersPrintAsTheyShould) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  RWinSocket::SetTraceTarget(1, owner, WM_SocketTrace);
  char data[10] = "abcdefghi";
  ASSERT_EQ(s.SendRaw(data, 9, nullptr), SE_OK);
  ASSERT_TRUE(WaitFor({s.Id, SE_SEND, SE_OK}));
  // Closing while the trace is still on yields the WSAAsyncSelect line whose event mask is empty,
  // which must print as <<NONE>>.
  s.HardClose();
  RWinSocket::EnableTrace(0);
  const std::string id = "Sock ID=" + std::to_string(s.Id) + " ";
  bool step = false, none = false, send = false;
  for (const std::string& line : traceLines) {
    step |= line == id + "FD_WRITE Stat=0";
    none |= StartsWith(line, id + "WSAAsyncSelect(") &&
            line.find(",<<NONE>>) --> 0") != std::string::npos;
    if (StartsWith(line, id + "send(")) {
      send = true;
      EXPECT_EQ(line.find("0x0x"), std::string::npos) << line;
      size_t at = line.find(",0x");
      ASSERT_NE(at, std::string::npos) << line;
      // The digits start three characters after the comma found above, past ",0x", and run to the
      // next comma. With 8-byte pointers that makes 16 digits, so leading zeros must be printed
      // too.
      EXPECT_EQ(line.find(',', at + 1) - (at + 3), 2 * sizeof(void*)) << "the whole pointer";
      // Length 9, flags 0 and 9 bytes taken: the array's terminator is not sent.
      EXPECT_NE(line.find(",9,0) --> 9"), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(step) << "a self-posted step shows as FD_WRITE with status 0";
  EXPECT_TRUE(none);
  EXPECT_TRUE(send);
}

TEST_F(Trace, ALineNeverRunsPastItsBuffer) {
  RWinSocket s(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  RWinSocket::SetTraceTarget(1, owner, WM_SocketTrace);
  // A 499-character name is far longer than a trace line may be, so the inet_addr line has to be
  // cut.
  std::string host(499, 'h');
  s.Connect(host.c_str(), 21, 0);
  RWinSocket::EnableTrace(0);
  ASSERT_FALSE(traceLines.empty());
  for (const std::string& line : traceLines) EXPECT_LT(line.size(), 160u) << line;
  EXPECT_TRUE(StartsWith(traceLines[1], "Sock ID=" + std::to_string(s.Id) + " inet_addr(hhhh"));
  // Ends whatever the connect by name has started before the object goes out of scope.
  s.Abort(ABORT_ALL);
}

TEST_F(Trace, SwitchingNeedsAValidTarget) {
  // Earlier targets are gone: their windows were destroyed.
  RWinSocket::EnableTrace(1);
  // Asking for the trace is not enough: without a live target window the switch stays off.
  EXPECT_EQ(RWinSocket::TraceOn, 0);
  RWinSocket::SetTraceTarget(1, owner, WM_SocketTrace);
  EXPECT_EQ(RWinSocket::TraceOn, 1);
  RWinSocket::SetTraceTarget(1, nullptr, 0);
  EXPECT_EQ(RWinSocket::TraceWindow, owner) << "a bad target keeps the previous one";
  EXPECT_EQ(RWinSocket::TraceOn, 1);
  // Zero switches the trace off but leaves a valid target, so EnableTrace(1) alone can turn it on
  // again.
  RWinSocket::SetTraceTarget(0, owner, WM_SocketTrace);
  EXPECT_EQ(RWinSocket::TraceOn, 0);
  RWinSocket::EnableTrace(1);
  EXPECT_EQ(RWinSocket::TraceOn, 1);

  RWinSocket s(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  s.LastError = WSAECONNRESET;
  // Cleared so that the count of one below covers just the traced call.
  traceLines.clear();
  EXPECT_EQ(RWinSocket::TracedWSAGetLastError(&s), WSAECONNRESET);
  ASSERT_EQ(traceLines.size(), 1u);
  EXPECT_EQ(traceLines[0], "Sock ID=" + std::to_string(s.Id) + " WSAGetLastError() --> WSAECONNRESET");
}

TEST_F(Trace, OptionAndLevelNames) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  RWinSocket::SetTraceTarget(1, owner, WM_SocketTrace);
  int value = 0;
  int length = sizeof value;
  RWinSocket::TracedGetSockOpt(&s, s.Handle, SOL_SOCKET, SO_ACCEPTCONN,
                               reinterpret_cast<char*>(&value), &length);
  // Neither the level 7 nor the option 0x4444 has a name, and each is marked invalid in its own
  // place.
  RWinSocket::TracedSetSockOpt(&s, s.Handle, 7, 0x4444, reinterpret_cast<char*>(&value), 4);
  // Level and option are named independently: SO_DONTLINGER is a socket-level option but still
  // prints its name under IPPROTO_TCP.
  RWinSocket::TracedSetSockOpt(&s, s.Handle, IPPROTO_TCP, SO_DONTLINGER,
                               reinterpret_cast<char*>(&value), 4);
  ASSERT_EQ(traceLines.size(), 3u);
  EXPECT_NE(traceLines[0].find("getsockopt(" + std::to_string(s.Handle) + ",SOL_SOCKET,SO_ACCEPTCONN,0x"),
            std::string::npos) << traceLines[0];
  EXPECT_NE(traceLines[1].find(",<<INVALID>>,<<INVALID>>,0x"), std::string::npos) << traceLines[1];
  EXPECT_NE(traceLines[2].find(",IPPROTO_TCP,SO_DONTLINGER,0x"), std::string::npos) << traceLines[2];
}

}  // namespace
