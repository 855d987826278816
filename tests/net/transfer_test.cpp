// Raw transfer: chunking, progress counters, slow readers, resets and the graceful close after
// a send.
#include <chrono>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/message_loop.h"
#include "socket_fixture.h"
#include "support/host_file.h"
#include "support/loopback.h"

namespace {

// Bytes that reveal lost, repeated or swapped pieces. The first term alone would repeat every 251
// bytes; the second shifts it by one every 4093. Byte 0 is 0 and byte 1 is 7, while byte 4096 is
// (28672 + 1) % 251 = 59, so neighbouring 4096-byte chunks differ.
std::string Pattern(size_t size) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4093) % 251);
  return bytes;
}

using RawTransfer = SocketFixture;

// Runs the loop while the peer reads at most `step` bytes per pass, until done() or the limit.
bool PumpWithReader(int peer, std::string& got, size_t step, const std::function<bool()>& done,
                    int seconds = 20, bool* endOfStream = nullptr, int* error = nullptr) {
  // The limit uses real time, because the fixture's manual clock stands still unless a test moves
  // it.
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    platform::DispatchPendingMessages();
    long n = loopback::ReadSome(peer, got, step, error);
    // The flag is set before done() is asked, so a condition that watches it ends the loop in the
    // same pass.
    if (n == 0 && endOfStream) *endOfStream = true;
    // No more bytes can come after a read error, so the condition gets one last check instead of
    // waiting out the limit.
    if (n == -2) return done();
    if (done()) return true;
    // Sleeps only when the peer had nothing to read; while data flows the loop goes straight on.
    if (n < 0 || n == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return done();
}

// A zero length counts as success but never produces a notice, so a caller must not wait for one.
TEST_F(RawTransfer, ZeroLengthsStartNothing) {
  AcceptedPair pair = Accepted();
  char buffer[4];
  EXPECT_EQ(pair.server->SendRaw(buffer, 0, nullptr), SE_OK);
  EXPECT_EQ(pair.server->ReceiveRaw(buffer, 0, nullptr, 0), SE_OK);
  Settle(30);
  EXPECT_TRUE(NoticesOf(pair.server->Id).empty());
  EXPECT_EQ(pair.server->Sending, 0);
  EXPECT_EQ(pair.server->Receiving, 0);
}

TEST_F(RawTransfer, RefusesWhatItCannotStart) {
  RWinSocket fresh(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  char buffer[16];
  EXPECT_EQ(fresh.SendRaw(buffer, 16, nullptr), SE_NOT_CONNECTED);
  EXPECT_EQ(fresh.ReceiveRaw(buffer, 16, nullptr, 0), SE_NOT_CONNECTED);
  EXPECT_EQ(fresh.InitLineSend(512), SE_NOT_CONNECTED);
  // SendLine looks for a running line sender, so it answers SE_FAILED where the other calls say
  // SE_NOT_CONNECTED.
  EXPECT_EQ(fresh.SendLine("x"), SE_FAILED);

  AcceptedPair pair = Accepted();
  ASSERT_EQ(pair.server->SendRaw(buffer, 16, nullptr), SE_OK);
  // The loop has not run since the first call, so even a 16-byte send is still pending. Raw sends
  // and the line sender share this one slot.
  EXPECT_EQ(pair.server->SendRaw(buffer, 16, nullptr), SE_BUSY);
  EXPECT_EQ(pair.server->InitLineSend(512), SE_BUSY);
}

TEST_F(RawTransfer, SendsInChunksOf4096WithOneCompletion) {
  AcceptedPair pair = Accepted();
  RWinSocket::SetTraceTarget(1, owner, WM_SocketTrace);
  std::string data = Pattern(10000);
  int progress = -1;
  ASSERT_EQ(pair.server->SendRaw(data.data(), 10000, &progress), SE_OK);
  // The counter is reset from -1 to 0 by the call itself, before any message is dispatched.
  EXPECT_EQ(progress, 0);
  ASSERT_TRUE(WaitFor({pair.server->Id, SE_SEND, SE_OK}));
  RWinSocket::EnableTrace(0);
  EXPECT_EQ(progress, 10000);
  std::vector<int> lengths;
  for (const std::string& line : traceLines) {
    int length;
    size_t at = line.find(" send(");
    // Reads the number after the arrow, which is what send returned. A blocked attempt would add a
    // -1, so the exact list also shows that each chunk was taken whole: 4096 + 4096 + 1808 =
    // 10000.
    if (at != std::string::npos && std::sscanf(line.c_str() + line.find("--> ") + 4, "%d",
                                               &length) == 1)
      lengths.push_back(length);
  }
  EXPECT_EQ(lengths, (std::vector<int>{4096, 4096, 1808}));
  std::string got;
  ASSERT_TRUE(PumpWithReader(pair.peer, got, 65536, [&] { return got.size() >= 10000; }));
  EXPECT_EQ(got, data);
  EXPECT_EQ(NoticesOf(pair.server->Id).size(), 1u);
}

TEST_F(RawTransfer, OneMegabyteToASlowReaderArrivesIntact) {
  AcceptedPair pair = Accepted();
  // A small receive buffer fills up quickly, so the sender has to stop and resume many times.
  loopback::SetReceiveBuffer(pair.peer, 16384);
  std::string data = Pattern(1 << 20);
  int progress = 0;
  ASSERT_EQ(pair.server->SendRaw(data.data(), static_cast<int>(data.size()), &progress), SE_OK);
  std::string got;
  // A reader that takes less per pass than the sender offers.
  ASSERT_TRUE(PumpWithReader(pair.peer, got, 1000, [&] {
    // Both conditions are needed: the notice only says that the host took the last bytes, not that
    // the peer has read them.
    return got.size() == data.size() && Seen({pair.server->Id, SE_SEND, SE_OK});
  }, 60));
  // Compared as a plain truth value so that a failure does not print a megabyte of bytes.
  EXPECT_TRUE(got == data) << "bytes differ";
  EXPECT_EQ(progress, 1 << 20);
  EXPECT_EQ(NoticesOf(pair.server->Id), (std::vector<Notice>{{pair.server->Id, SE_SEND, SE_OK}}));
}

TEST_F(RawTransfer, AFileChunkSendsFromTheFileWithOneCompletion) {
  std::string contents = Pattern(30000);
  int file = test_support::UnnamedHostFile(contents);
  ASSERT_GE(file, 0);
  struct Case {
    const char* name;
    bool traced;  // the trace shows every send, so the chunk goes through the buffer
  };
  for (const Case c : {Case{"from the file", false}, Case{"traced", true}}) {
    SCOPED_TRACE(c.name);
    notices.clear();
    traceLines.clear();
    AcceptedPair pair = Accepted();
    RWinSocket& s = *pair.server;
    if (c.traced) RWinSocket::SetTraceTarget(1, owner, WM_SocketTrace);
    // Filled with x so that sending this buffer without first reading the file into it would fail
    // the comparison below.
    std::vector<char> rest(10000, 'x');
    int progress = -1;
    int chunk = 0;
    // Offset 20000 plus 10000 bytes ends exactly at the end of the 30000-byte file. The chunk size
    // comes back at once, the progress only as the send advances.
    ASSERT_EQ(s.SendFileRaw(file, 20000, 10000, rest.data(), &progress, &chunk), SE_OK);
    EXPECT_EQ(chunk, 10000);
    ASSERT_TRUE(WaitFor({s.Id, SE_SEND, SE_OK}));
    RWinSocket::EnableTrace(0);
    EXPECT_EQ(progress, 10000);
    std::string got;
    ASSERT_TRUE(PumpWithReader(pair.peer, got, 65536, [&] { return got.size() >= 10000; }));
    EXPECT_TRUE(got == contents.substr(20000));
    EXPECT_EQ(NoticesOf(s.Id).size(), 1u);
    size_t sends = 0;
    for (const std::string& line : traceLines) sends += line.find(" send(") != std::string::npos;
    // The traced pass sends 4096, 4096 and 1808 bytes, the same three steps as a raw send of this
    // size.
    EXPECT_EQ(sends, c.traced ? 3u : 0u);
  }

  // The file's end: an empty chunk starts nothing; a file that cannot be read is refused.
  // Neither is followed by a notice.
  AcceptedPair pair = Accepted();
  std::vector<char> rest(16384);
  int progress = 0;
  int chunk = -1;
  // Offset 30000 is the end of the file. The result is SE_OK, so a caller recognises the end by
  // the chunk size of 0 and must not wait for a notice.
  EXPECT_EQ(pair.server->SendFileRaw(file, 30000, 16384, rest.data(), &progress, &chunk), SE_OK);
  EXPECT_EQ(chunk, 0);
  EXPECT_EQ(pair.server->Sending, 0);
  EXPECT_EQ(pair.server->SendFileRaw(-1, 0, 16384, rest.data(), &progress, &chunk), SE_FAILED);
  EXPECT_EQ(pair.server->Sending, 0);
  Settle(30);
  EXPECT_TRUE(NoticesOf(pair.server->Id).empty());
  ::close(file);
}

TEST_F(RawTransfer, ReceiveNotifiesWhenFullOrAtThePeersClose) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  std::vector<char> buffer(16384);
  int progress = 0;
  ASSERT_EQ(s.ReceiveRaw(buffer.data(), 16384, &progress, 0), SE_OK);
  std::string first = Pattern(5000);
  ASSERT_TRUE(loopback::SendAll(pair.peer, first));
  Settle(50);
  EXPECT_TRUE(NoticesOf(s.Id).empty()) << "not full yet";
  // Closing only the peer's sending side gives the server an end of stream. The unfinished receive
  // is reported first, with SE_CLOSED, and the connection's close follows.
  loopback::ShutdownSend(pair.peer);
  ASSERT_TRUE(WaitFor({s.Id, SE_CLOSE, SE_CLOSED}));
  EXPECT_EQ(NoticesOf(s.Id),
            (std::vector<Notice>{{s.Id, SE_RECEIVE, SE_CLOSED}, {s.Id, SE_CLOSE, SE_CLOSED}}));
  // After an early end the progress counter tells how much of the buffer is valid, here 5000 of
  // 16384 bytes.
  EXPECT_EQ(progress, 5000);
  EXPECT_EQ(std::string(buffer.data(), 5000), first);
}

TEST_F(RawTransfer, ReceiveOfAFullBufferEndsWithOneNotice) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  std::vector<char> buffer(16384);
  int progress = 0;
  ASSERT_EQ(s.ReceiveRaw(buffer.data(), 16384, &progress, 0), SE_OK);
  // The buffer takes 16384 of the 20000 bytes. The other 3616 stay unread in the socket until the
  // next receive is started.
  std::string data = Pattern(20000);
  ASSERT_TRUE(loopback::SendAll(pair.peer, data));
  ASSERT_TRUE(WaitFor({s.Id, SE_RECEIVE, SE_OK}));
  Settle(30);
  EXPECT_EQ(NoticesOf(s.Id).size(), 1u);
  EXPECT_EQ(s.Receiving, 0);
  EXPECT_EQ(progress, 16384);
  EXPECT_EQ(std::string(buffer.data(), 16384), data.substr(0, 16384));

  // Each-chunk mode notices every chunk; ReadReceived takes bytes out of it.
  ASSERT_EQ(s.ReceiveRaw(buffer.data(), 16384, &progress, 1), SE_OK);
  ASSERT_TRUE(RunUntil([&] { return progress == 20000 - 16384; }));
  char taken[100];
  EXPECT_EQ(s.ReadReceived(taken, 100), 100);
  EXPECT_EQ(std::string(taken, 100), data.substr(16384, 100));
  // Taking bytes out lowers the counter, 3616 - 100 = 3516, and the receive keeps running.
  EXPECT_EQ(progress, 20000 - 16384 - 100);
  EXPECT_EQ(s.Receiving, 1);
}

TEST_F(RawTransfer, AResetDuringASendIsReportedAndThenTheClose) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  loopback::SetReceiveBuffer(pair.peer, 16384);
  std::string data = Pattern(8 << 20);
  ASSERT_EQ(s.SendRaw(data.data(), static_cast<int>(data.size()), nullptr), SE_OK);
  std::string got;
  // Reading 100000 of the 8 MiB first makes sure the reset hits a send that is well under way.
  ASSERT_TRUE(PumpWithReader(pair.peer, got, 4096, [&] { return got.size() >= 100000; }));
  // The peer leaves the fixture's list before it is closed here; otherwise TearDown would close
  // the same number again, which may by then belong to another descriptor.
  Forget(pair.peer);
  loopback::ResetClose(pair.peer);
  ASSERT_TRUE(RunUntil([&] {
    for (const Notice& n : NoticesOf(s.Id))
      if (n.kind == SE_CLOSE) return true;
    return false;
  }));
  std::vector<Notice> mine = NoticesOf(s.Id);
  ASSERT_GE(mine.size(), 2u);
  // The send has to be reported before the close, so the owner learns what became of its data
  // while it still knows the connection. The code of the close is left open.
  EXPECT_EQ(mine.front(), (Notice{s.Id, SE_SEND, SE_RESET}));
  EXPECT_EQ(mine.back().kind, SE_CLOSE);
  EXPECT_EQ(s.Sending, 0);
  EXPECT_EQ(s.Open, 0);
}

TEST_F(RawTransfer, GracefulCloseAfterASendDeliversEveryByte) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  loopback::SetReceiveBuffer(pair.peer, 16384);
  // The client sent something the server never read: closing must not reset over it.
  ASSERT_TRUE(loopback::SendAll(pair.peer, "NOOP\r\nNOOP\r\n"));
  std::string data = Pattern(256 * 1024);
  ASSERT_EQ(s.SendRaw(data.data(), static_cast<int>(data.size()), nullptr), SE_OK);
  std::string got;
  // Reading just 1024 bytes per pass keeps the peer behind, so the send completes while much of
  // the data still sits in socket buffers.
  ASSERT_TRUE(PumpWithReader(pair.peer, got, 1024, [&] { return Seen({s.Id, SE_SEND, SE_OK}); }));
  ASSERT_LT(got.size(), data.size()) << "the close must find bytes still on their way";
  EXPECT_EQ(s.Close(), SE_OK);
  // The object gives up its handle immediately, although the host is still delivering the
  // remaining bytes.
  EXPECT_EQ(s.Handle, INVALID_SOCKET);
  bool end = false;
  int error = 0;
  // Runs until the end of the stream. A reset would end the loop early with an error set and the
  // end flag still false.
  PumpWithReader(pair.peer, got, 65536, [&] { return end; }, 20, &end, &error);
  EXPECT_EQ(error, 0) << "the peer saw a reset";
  EXPECT_TRUE(end);
  EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes";
  EXPECT_TRUE(Seen({s.Id, SE_CLOSE, SE_CLOSED}));
}

TEST_F(RawTransfer, LineSenderSendsCrLfAndCutsLongLines) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  EXPECT_EQ(s.SendLine("early"), SE_FAILED);
  ASSERT_EQ(s.InitLineSend(512), SE_OK);
  ASSERT_TRUE(WaitFor({s.Id, SE_SEND, SE_OK})) << "the sender announces it is ready";
  // The ready notice equals the one for a sent line, so it has to go before the wait below can
  // mean anything.
  notices.clear();
  std::string text(600, 'L');
  // SE_TRUNCATED is not a refusal: the first 512 characters are sent, which keeps the sender busy
  // for the next call.
  EXPECT_EQ(s.SendLine(text.c_str()), SE_TRUNCATED);
  EXPECT_EQ(s.SendLine("next"), SE_BUSY);
  ASSERT_TRUE(WaitFor({s.Id, SE_SEND, SE_OK}));
  EXPECT_EQ(s.SendLine("220 Ready"), SE_OK);
  // Counts notices because the first line's notice is still in the list and would satisfy WaitFor
  // at once.
  ASSERT_TRUE(RunUntil([&] { return NoticesOf(s.Id).size() == 2; }));
  std::string got;
  // The cut line takes 512 + 2 bytes and "220 Ready" takes 9 + 2, so 525 in all. "next" was
  // refused, not queued, and must not appear.
  ASSERT_TRUE(PumpWithReader(pair.peer, got, 65536, [&] { return got.size() >= 514 + 11; }));
  EXPECT_EQ(got, std::string(512, 'L') + "\r\n220 Ready\r\n");
}

TEST_F(RawTransfer, LinesSentOneAfterAnotherTakeOneStepEach) {
  AcceptedPair pair = Accepted();
  RWinSocket& s = *pair.server;
  ASSERT_EQ(s.InitLineSend(512), SE_OK);
  ASSERT_TRUE(WaitFor({s.Id, SE_SEND, SE_OK}));
  RWinSocket::SetTraceTarget(1, owner, WM_SocketTrace);
  traceLines.clear();
  // As the session does: the next line goes as soon as the last one is reported sent, while the
  // loop still holds whatever the last step left behind.
  const int lines = 200;
  for (int sent = 0; sent < lines; ++sent) {
    // Without this the wait would be satisfied by the previous line's notice.
    notices.clear();
    ASSERT_EQ(s.SendLine("214 line"), SE_OK);
    ASSERT_TRUE(WaitFor({s.Id, SE_SEND, SE_OK}));
  }
  Settle(30);
  RWinSocket::SetTraceTarget(0, nullptr, 0);
  int steps = 0;
  for (const std::string& line : traceLines)
    if (line.find(" FD_WRITE ") != std::string::npos) ++steps;
  // The 200 lines may take at most 202 steps. A step left over after each line would push the
  // count well past that.
  EXPECT_LE(steps, lines + 2) << "no step left over after a line to multiply with the next";
  std::string got;
  // Each "214 line" is 8 characters plus CR LF, so 200 lines make 2000 bytes.
  ASSERT_TRUE(PumpWithReader(pair.peer, got, 65536, [&] { return got.size() >= 10u * lines; }));
}

}  // namespace
