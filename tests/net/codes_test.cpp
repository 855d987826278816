// Result codes, notice decoding, settings, ids and the throughput figures.
#include <climits>

#include "platform/clock.h"
#include "socket_fixture.h"

namespace {

// Checks the socket layer's conversions and bookkeeping without making a connection. The first
// tests run tables through static functions that map error numbers, split notices and name Winsock
// errors. The others build socket objects on the fixture's owner window, set or read their fields
// directly, and call OnEvent or TimerTick by hand instead of waiting for a timer. The object
// count, lookup pool and rate ring belong to the class and not to one object, so results there
// depend on which objects are alive.
TEST(MapError, GivesTheCodeOfEachNamedError) {
  const struct {
    int error;
    int code;
  } cases[] = {
      {0, SE_OK},
      {WSAENOBUFS, SE_NO_BUFFERS},
      {WSAENOTSOCK, SE_NO_BUFFERS},
      {WSAENETDOWN, SE_NET_DOWN},
      {WSAEADDRINUSE, SE_ADDR_IN_USE},
      {WSAEINVAL, SE_INVALID},
      {WSAHOST_NOT_FOUND, SE_HOST_NOT_FOUND},
      {WSAECONNABORTED, SE_NOT_CONNECTED},
      {WSAENOTCONN, SE_NOT_CONNECTED},
      {WSAECONNREFUSED, SE_REFUSED},
      {WSAECONNRESET, SE_RESET},
      {WSAEMSGSIZE, SE_MSG_SIZE},
      {WSAETIMEDOUT, SE_TIMEOUT},
      // Would-block is handled before mapping wherever it is expected.
      {WSAEWOULDBLOCK, SE_FAILED},
      {WSATRY_AGAIN, SE_FAILED},
      {WSAEHOSTUNREACH, SE_FAILED},
      {12345, SE_FAILED},
  };
  for (const auto& c : cases) EXPECT_EQ(RWinSocket::MapError(c.error), c.code) << c.error;
}

// wParam holds kind * 256 + code and lParam the object's id, so 0x0216 splits into kind 2 and code
// 0x16. As a bare number, that case also pins the values of SE_RECEIVE and SE_CLOSED. In 0x10301
// the bit above the low 16 is dropped, which leaves 0x0301.
TEST(DecodeNotify, SplitsKindCodeAndId) {
  const struct {
    WPARAM wParam;
    LPARAM lParam;
    int kind;
    int code;
  } cases[] = {
      {0x0216, 7, SE_RECEIVE, SE_CLOSED},
      {SE_ACTIVITY * 256 + SE_TICK, 1, SE_ACTIVITY, SE_TICK},
      {SE_CLOSE * 256 + SE_TIMEOUT, 0x7FFFFFFF, SE_CLOSE, SE_TIMEOUT},
      {0x10301, 3, SE_SEND, SE_ACCEPT},  // only the low 16 bits carry kind and code
  };
  for (const auto& c : cases) {
    uint32_t id;
    int kind, code;
    RWinSocket::DecodeNotify(c.wParam, c.lParam, id, kind, code);
    EXPECT_EQ(id, static_cast<uint32_t>(c.lParam));
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(code, c.code);
    MSG message = {nullptr, WM_SocketNotify, c.wParam, c.lParam, 0};
    RWinSocket::DecodeNotifyMsg(message, id, kind, code);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(code, c.code);
  }
}

// A number without a name comes out as decimal text, be it negative or, like 10003, close to the
// named ones.
TEST(WinSockErrorName, NamesKnownNumbersAndPrintsOthers) {
  const struct {
    int error;
    const char* name;
  } cases[] = {
      {0, "0"},          {10061, "WSAECONNREFUSED"}, {10035, "WSAEWOULDBLOCK"},
      {11004, "WSANO_DATA"}, {10101, "WSAEDISCON"},  {10003, "10003"},
      {-5, "-5"},
  };
  for (const auto& c : cases) {
    char text[32];
    WinSockErrorName(c.error, text);
    EXPECT_STREQ(text, c.name);
  }
}

using SocketObject = SocketFixture;

TEST_F(SocketObject, StartsWithDefaultsAndEveryCounterZero) {
  RWinSocket s(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  EXPECT_EQ(s.Timeout[ST_LISTEN], -1);
  EXPECT_EQ(s.Timeout[ST_CONNECT], 120);
  EXPECT_EQ(s.Timeout[ST_SEND], 90);
  EXPECT_EQ(s.Timeout[ST_RECEIVE], -1);
  EXPECT_EQ(s.Timeout[ST_RESOLVE], 120);
  for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(s.Elapsed[slot], 0) << slot;
  EXPECT_EQ(s.Handle, INVALID_SOCKET);
  RSockStateStr state;
  s.GetState(state);
  EXPECT_EQ(state.WinSockReady, 1);
  EXPECT_EQ(state.Open, 0);
  EXPECT_EQ(state.AcceptPending, 0);
  EXPECT_EQ(state.ConnectCode, SE_OK);
}

// A 0 keeps the slot's present value, a negative number switches the limit off and is stored as
// -1, and a positive one replaces it. So -7 below becomes -1, and the 300 set by the first call
// survives the second call's 0.
TEST_F(SocketObject, SetTimeoutsSetsSwitchesOffOrKeepsEachValue) {
  RWinSocket s(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  s.SetTimeouts({0, 0, 0, 300, 0});
  EXPECT_EQ(s.Timeout[ST_LISTEN], -1);
  EXPECT_EQ(s.Timeout[ST_CONNECT], 120);
  EXPECT_EQ(s.Timeout[ST_SEND], 90);
  EXPECT_EQ(s.Timeout[ST_RECEIVE], 300);
  EXPECT_EQ(s.Timeout[ST_RESOLVE], 120);
  s.SetTimeouts({5, -7, 20, 0, -1});
  EXPECT_EQ(s.Timeout[ST_LISTEN], 5);
  EXPECT_EQ(s.Timeout[ST_CONNECT], -1);
  EXPECT_EQ(s.Timeout[ST_SEND], 20);
  EXPECT_EQ(s.Timeout[ST_RECEIVE], 300);
  EXPECT_EQ(s.Timeout[ST_RESOLVE], -1);
}

// A notice names its object only by this id, so a reused one would let a late notice pass for a
// newer object's. The id counter must therefore survive the shutdown of the layer.
TEST_F(SocketObject, IdsAreNeverReusedAlsoAcrossALayerRestart) {
  uint32_t first, second, third;
  {
    RWinSocket a(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
    first = a.Id;
    RWinSocket b(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
    second = b.Id;
  }
  // Both objects went with the block, and the layer shuts down with the last of them.
  EXPECT_EQ(RWinSocket::ObjectCount, 0);
  EXPECT_EQ(RWinSocket::WinSockReady, 0);
  RWinSocket c(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  third = c.Id;
  EXPECT_EQ(second, first + 1);
  EXPECT_GT(third, second);
  EXPECT_EQ(RWinSocket::WinSockReady, 1) << "the layer starts again with its next object";
  EXPECT_NE(RWinSocket::TimerId, 0u);
}

TEST_F(SocketObject, LookupBuffersArePooledUntilTheLastObjectGoes) {
  {
    // Holds the layer up, since the pool is emptied with the last object. Until then a freed
    // buffer is kept, and the next request gets the same pointer.
    RWinSocket keeper(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
    char* buffer = RWinSocket::AllocLookupBuffer();
    RWinSocket::FreeLookupBuffer(buffer);
    EXPECT_EQ(RWinSocket::AllocLookupBuffer(), buffer);
    RWinSocket::FreeLookupBuffer(buffer);
    EXPECT_EQ(RWinSocket::LookupPool.Count, 1u);
  }
  EXPECT_EQ(RWinSocket::LookupPool.Count, 0u);
}

TEST_F(SocketObject, TakeByteCountHandsOutAndResets) {
  RWinSocket s(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  s.SendDone = 12;
  s.RecvDone = 34;
  EXPECT_EQ(s.TakeByteCount(1), 12);
  EXPECT_EQ(s.TakeByteCount(1), 0);
  EXPECT_EQ(s.TakeByteCount(2), 34);
  EXPECT_EQ(s.TakeByteCount(3), -1);
}

// The figure is bytes * 1000 / milliseconds, so 5000 bytes in 2000 ms give 2500. At 999 ms the
// sample is still too short and goes on collecting.
TEST_F(SocketObject, ThroughputSampleNeedsASecondAndComputesIn64Bits) {
  const struct {
    uint64_t bytes;
    uint32_t milliseconds;
    int expected;  // -1: unchanged
  } cases[] = {
      {5000, 999, -1},
      {5000, 2000, 2500},
      {5000, 1000, 5000},
      // 32 bits would wrap at about 4 MB per sample.
      {10000000, 1000, 10000000},
      {3000000000ULL, 1500, 2000000000},
      // Faster than an int can say: the figure saturates.
      {6000000000ULL, 1000, INT_MAX},
  };
  RWinSocket s(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  for (const auto& c : cases) {
    s.BytesPerSec = -1;
    s.SampleBytes = c.bytes;
    // Backdates the start of the sample, so that its length is set without waiting.
    s.SampleTick = GetTickCount() - c.milliseconds;
    s.OnEvent(SE_TICK);
    EXPECT_EQ(s.BytesPerSec, c.expected) << c.bytes << " in " << c.milliseconds;
    // A sample that was too short keeps its bytes for the next tick; a computed one starts again
    // from 0.
    if (c.expected == -1) EXPECT_EQ(s.SampleBytes, c.bytes);
    else EXPECT_EQ(s.SampleBytes, 0u);
  }
}

// A socket whose throughput figure is whatever the test says.
struct FixedRate : RWinSocket {
  FixedRate(HWND owner, int rate) : RWinSocket(nullptr, owner, WM_SocketNotify, Stream), rate(rate) {}
  // Takes the place of the base class's calculation. TimerTick gets here through the virtual call
  // before it adds BytesPerSec to the ring's new slot.
  int OnEvent(int what) override {
    BytesPerSec = rate;
    return 0;
  }
  int rate;
};

TEST_F(SocketObject, TheRingKeepsTheLastFiveTickSums) {
  FixedRate s(owner, 0);
  for (int sum : {10, 20, 30, 40, 50, 60}) {
    s.rate = sum;
    RWinSocket::TimerTick();
  }
  int start = (RWinSocket::RateIndex + 4) % 5;  // the slot of the last tick
  EXPECT_EQ(RWinSocket::RateRing[start], 60);
  // Six ticks went into five slots, so 60 has overwritten 10 and the older slots read 50, 40, 30
  // and 20. Adding 5 before the subtraction keeps the index from going negative when start is 0.
  for (int back = 1; back < 5; ++back)
    EXPECT_EQ(RWinSocket::RateRing[(start + 5 - back) % 5], 60 - 10 * back);
}

// One slot holds the sum over the live objects, so two are needed to pass INT_MAX, here by 95.
TEST_F(SocketObject, TheRingSumSaturatesInsteadOfWrapping) {
  FixedRate a(owner, INT_MAX - 5);
  FixedRate b(owner, 100);
  RWinSocket::TimerTick();
  EXPECT_EQ(RWinSocket::RateRing[(RWinSocket::RateIndex + 4) % 5], INT_MAX);
}

}  // namespace

namespace {

// The flag and code fields change width with TARVIX20, which also moves the fields behind them,
// while the byte counts keep their 4 bytes in both builds.
TEST(StateSnapshot, FieldWidthsFollowTheBuild) {
#ifdef TARVIX20
  const size_t flag = 2;
#else
  const size_t flag = 4;
#endif
  RSockStateStr state;
  EXPECT_EQ(sizeof state.Open, flag);
  EXPECT_EQ(sizeof state.AcceptPending, flag);
  EXPECT_EQ(sizeof state.ResolveCode, flag);
  EXPECT_EQ(sizeof state.BytesSent, 4u) << "byte counts stay 32 bits";
  EXPECT_EQ(sizeof state.BytesReceived, 4u);
  EXPECT_EQ(sizeof(RSockTimeoutsStr), 20u);
}

}  // namespace
