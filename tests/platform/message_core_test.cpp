// The message core: one FIFO for posts and ticks, handles, timers, the loop descriptor, the clock.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "platform/windows.h"

namespace {

// What the test windows and the timer procedure saw, in order, as "message:wParam" texts.
std::vector<std::string> g_seen;

// With WM_USER being 1024, Seen(WM_USER, 2) gives "1024:2".
std::string Seen(UINT message, WPARAM wParam) {
  return std::to_string(message) + ":" + std::to_string(wParam);
}

// WM_DESTROY is left out so that destroying a window adds nothing to the expected lists. The
// result is wParam + 1, which lets a sender tell a call that arrived (41 gives 42) from one that
// reached no window (0).
LRESULT Recorder(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message != WM_DESTROY) g_seen.push_back(Seen(message, wParam));
  return static_cast<LRESULT>(wParam) + 1;
}

// The entry carries no timer id, so with several timers a test can count ticks but not tell whose
// they are.
void TimerRecorder(HWND, UINT message, UINT_PTR, DWORD) { g_seen.push_back("tick"); }

// A zero timeout makes poll answer at once, and nothing is read from the descriptor, so asking
// does not change its state.
bool DescriptorReadable() {
  pollfd descriptor{platform::MessageLoopDescriptor(), POLLIN, 0};
  return ::poll(&descriptor, 1, 0) == 1;
}

// One pass takes only what was queued when it began, so passes are repeated until one dispatches
// nothing. With a live window that posts to itself on every message, such as one run by PostAgain,
// this would not end.
void Drain() {
  while (platform::DispatchPendingMessages() > 0) {
  }
}

class MessageCore : public ::testing::Test {
 protected:
  // The manual clock comes first so that no real time passes into timers during the test. g_seen
  // is cleared last because draining leftovers may itself record entries.
  void SetUp() override {
    platform::SetManualClock(true);
    Drain();
    g_seen.clear();
  }
  // Windows go before the drain: a procedure that keeps posting to itself would otherwise hold
  // Drain in its loop. The lists may name timers and windows that the test has already ended; the
  // second call then just returns FALSE.
  void TearDown() override {
    for (UINT_PTR id : timers_) KillTimer(nullptr, id);
    for (HWND w : windows_) DestroyWindow(w);
    Drain();
    platform::SetLoopPassHook(nullptr);
    platform::SetManualClock(false);
  }
  // The handle is noted for TearDown. Tests that need another procedure call CreateProcWindow
  // themselves and either add the handle to windows_ or destroy the window.
  HWND Window() {
    HWND w = CreateProcWindow(Recorder, 0);
    windows_.push_back(w);
    return w;
  }
  // Without a window the timer's id is chosen by SetTimer, so the returned value, not the 0 passed
  // in, is what KillTimer needs.
  UINT_PTR Timer(UINT milliseconds) {
    UINT_PTR id = SetTimer(nullptr, 0, milliseconds, TimerRecorder);
    timers_.push_back(id);
    return id;
  }
  std::vector<HWND> windows_;
  std::vector<UINT_PTR> timers_;
};

TEST_F(MessageCore, PostsAndTicksLeaveTheQueueInTheOrderTheyHappened) {
  HWND w = Window();
  Timer(1000);
  PostMessage(w, WM_USER, 1, 0);
  platform::AdvanceClock(1000);  // the tick joins the back of the queue
  PostMessage(w, WM_USER, 2, 0);
  EXPECT_EQ(platform::DispatchPendingMessages(), 3);
  EXPECT_EQ(g_seen, (std::vector<std::string>{Seen(WM_USER, 1), "tick", Seen(WM_USER, 2)}));
}

// The first and last cases advance by the same 300000 ms, which is 300 intervals. In one jump,
// with nothing dispatched in between, the pending tick absorbs the other 299; in steps each tick
// is taken before the next falls due, so all 300 arrive.
TEST_F(MessageCore, AtMostOneTickIsPendingPerTimer) {
  struct Case {
    const char* name;
    uint64_t advance;
    bool stepwise;
    size_t ticks;
  };
  const Case cases[] = {
      {"a long jump while busy gives one tick", 300000, false, 1},
      {"less than an interval gives none", 999, false, 0},
      {"second by second gives one per second", 300000, true, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets its own timer, so its first interval starts at the clock's present reading,
    // and kills it at the end so that it cannot tick in the next case.
    UINT_PTR id = Timer(1000);
    g_seen.clear();
    if (c.stepwise) {
      platform::AdvanceClockDispatching(c.advance);
    } else {
      platform::AdvanceClock(c.advance);
      Drain();
    }
    EXPECT_EQ(g_seen.size(), c.ticks);
    KillTimer(nullptr, id);
  }
}

// Ten intervals of one timer and twenty of the other pass in the jump, yet one pass finds two
// ticks: the limit holds per timer, not for the queue as a whole.
TEST_F(MessageCore, TwoTimersEachKeepOnePendingTick) {
  Timer(1000);
  Timer(500);
  platform::AdvanceClock(10000);
  EXPECT_EQ(platform::DispatchPendingMessages(), 2);
}

// The tick is already queued when the timer is killed, so KillTimer has to take it out of the
// queue as well as stop the timer. A second kill finds no such timer and returns FALSE.
TEST_F(MessageCore, KilledTimerLeavesNoTickBehind) {
  UINT_PTR id = Timer(1000);
  platform::AdvanceClock(1000);
  EXPECT_TRUE(KillTimer(nullptr, id));
  EXPECT_FALSE(KillTimer(nullptr, id));
  EXPECT_EQ(platform::DispatchPendingMessages(), 0);
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(MessageCore, WindowTimerWithoutProcedureReachesTheWindow) {
  HWND w = Window();
  // For a window's own timer the caller's id is kept and comes back as the result; with no
  // procedure given, the tick arrives as WM_TIMER with that id in wParam.
  EXPECT_EQ(SetTimer(w, 7, 250, nullptr), 7u);
  // 500 ms in steps of 250 make two ticks, each dispatched before the next step.
  platform::AdvanceClockDispatching(500, 250);
  EXPECT_EQ(g_seen, (std::vector<std::string>{Seen(WM_TIMER, 7), Seen(WM_TIMER, 7)}));
  DestroyWindow(w);  // takes its timer with it
  g_seen.clear();
  // Four more intervals pass, so a timer that outlived its window would show up here.
  platform::AdvanceClockDispatching(1000, 250);
  EXPECT_TRUE(g_seen.empty());
}

// A handle that named a new window after the old one's death would let a stale holder reach the
// wrong window. Each round destroys its window before the next is made, which is when reuse would
// be most tempting.
TEST_F(MessageCore, HandlesAreNeverReused) {
  std::set<HWND> handles;
  for (int i = 0; i < 200; ++i) {
    HWND w = CreateProcWindow(Recorder, 0);
    ASSERT_NE(w, nullptr);
    // insert reports false in second when the set already holds the handle.
    EXPECT_TRUE(handles.insert(w).second);
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
  }
}

TEST_F(MessageCore, DeadWindowsGetNothing) {
  HWND w = Window();
  PostMessage(w, WM_USER, 1, 0);
  PostMessage(w, WM_USER, 2, 0);
  HWND other = Window();
  PostMessage(other, WM_USER, 3, 0);
  // SendMessage calls the procedure directly, past the three posts that are still queued, and
  // hands back its result, 41 + 1.
  EXPECT_EQ(SendMessage(w, WM_USER, 41, 0), 42);
  // The sent message has been recorded too, so the list is emptied before the part that counts.
  g_seen.clear();
  DestroyWindow(w);
  EXPECT_FALSE(DestroyWindow(w));
  // Recorder would have returned 6, so 0 shows that it was not called.
  EXPECT_EQ(SendMessage(w, WM_USER, 5, 0), 0);
  EXPECT_FALSE(PostMessage(w, WM_USER, 6, 0));
  EXPECT_EQ(platform::DispatchPendingMessages(), 1);  // only the live window's message
  EXPECT_EQ(g_seen, (std::vector<std::string>{Seen(WM_USER, 3)}));
}

// IsWindow is asked from inside the procedure, because only there can the test see whether the
// handle is still valid during WM_DESTROY.
LRESULT DestroyRecorder(HWND w, UINT message, WPARAM, LPARAM) {
  if (message == WM_DESTROY) g_seen.push_back(IsWindow(w) ? "destroy while alive" : "late");
  return 0;
}

TEST_F(MessageCore, DestroyWindowSendsWmDestroyWhileTheWindowStillExists) {
  HWND w = CreateProcWindow(DestroyRecorder, 0);
  DestroyWindow(w);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"destroy while alive"}));
}

// Every message posts its successor, so the queue is never empty after a pass and a pass without a
// bound would not return.
LRESULT PostAgain(HWND w, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_USER) {
    g_seen.push_back(Seen(message, wParam));
    PostMessage(w, WM_USER, wParam + 1, 0);
  }
  return 0;
}

// The post made while message 1 is handled waits for the second pass, which is why each pass
// reports 1. This keeps a window that posts to itself from holding up the caller.
TEST_F(MessageCore, APassDispatchesOnlyWhatWasQueuedWhenItBegan) {
  HWND w = CreateProcWindow(PostAgain, 0);
  windows_.push_back(w);
  PostMessage(w, WM_USER, 1, 0);
  EXPECT_EQ(platform::DispatchPendingMessages(), 1);
  EXPECT_EQ(platform::DispatchPendingMessages(), 1);
  EXPECT_EQ(g_seen, (std::vector<std::string>{Seen(WM_USER, 1), Seen(WM_USER, 2)}));
  // Message 3 is queued by now; it goes with its window.
  DestroyWindow(w);
}

// A chain with an end: 1 posts 2, and so on up to 5, which posts nothing, so it takes five passes
// to empty the queue.
LRESULT PostUpToFive(HWND w, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_USER) {
    g_seen.push_back(Seen(message, wParam));
    if (wParam < 5) PostMessage(w, WM_USER, wParam + 1, 0);
  }
  return 0;
}

// The result adds up the messages of all passes run. With no time the first call handles message 1
// and leaves 2 queued; the second call needs four passes for messages 2 to 5 and returns 4.
TEST_F(MessageCore, HostPumpRunsPassesUntilTheQueueIsEmptyOrTheTimeIsUp) {
  HWND w = CreateProcWindow(PostUpToFive, 0);
  windows_.push_back(w);
  PostMessage(w, WM_USER, 1, 0);
  EXPECT_EQ(platform::DispatchPendingMessagesFor(0), 1);  // no time left: one pass only
  EXPECT_EQ(platform::DispatchPendingMessagesFor(10000000), 4);
  EXPECT_FALSE(platform::HasQueuedMessages());
  EXPECT_FALSE(DescriptorReadable());
  EXPECT_EQ(g_seen, (std::vector<std::string>{Seen(WM_USER, 1), Seen(WM_USER, 2),
                                              Seen(WM_USER, 3), Seen(WM_USER, 4),
                                              Seen(WM_USER, 5)}));
  EXPECT_EQ(platform::DispatchPendingMessagesFor(10000000), 0);
}

// Message 1 starts a second pass while the outer one is still busy with it, as a dialog's own loop
// would.
LRESULT NestedLoop(HWND, UINT message, WPARAM wParam, LPARAM) {
  g_seen.push_back(Seen(message, wParam));
  if (wParam == 1) platform::DispatchPendingMessages();  // a modal loop inside a handler
  return 0;
}

// The outer pass begins with four messages in view, but by the time message 1 returns the inner
// pass has emptied the queue. The outer one must notice that instead of relying on its starting
// count, and it reports only the message it dispatched itself.
TEST_F(MessageCore, NestedPassesKeepTheOrderAndDispatchEachMessageOnce) {
  HWND w = CreateProcWindow(NestedLoop, 0);
  windows_.push_back(w);
  for (WPARAM i = 1; i <= 4; ++i) PostMessage(w, WM_USER, i, 0);
  EXPECT_EQ(platform::DispatchPendingMessages(), 1);  // the nested pass took the other three
  EXPECT_EQ(g_seen, (std::vector<std::string>{Seen(WM_USER, 1), Seen(WM_USER, 2),
                                              Seen(WM_USER, 3), Seen(WM_USER, 4)}));
}

// A host that polls the descriptor sleeps while it is not readable, so it has to stay readable
// until the last message is gone, not merely signal once per post. Timer ticks count as work just
// as posts do.
TEST_F(MessageCore, DescriptorIsReadableExactlyWhileWorkWaits) {
  HWND w = Window();
  EXPECT_FALSE(DescriptorReadable());
  PostMessage(w, WM_USER, 1, 0);
  PostMessage(w, WM_USER, 2, 0);
  EXPECT_TRUE(DescriptorReadable());
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(DescriptorReadable());  // one is still queued
  platform::DispatchPendingMessages();
  EXPECT_FALSE(DescriptorReadable());
  Timer(1000);
  platform::AdvanceClock(1000);
  EXPECT_TRUE(DescriptorReadable());
  platform::DispatchPendingMessages();
  EXPECT_FALSE(DescriptorReadable());
}

// The cases share one queue and depend on their order: those with PM_NOREMOVE must leave all three
// messages for the later ones, and the removals at the end take them out one by one.
TEST_F(MessageCore, PeekMessageFiltersAndKeepsWhatItDoesNotRemove) {
  HWND a = Window();
  HWND b = Window();
  PostMessage(a, WM_USER + 1, 1, 0);
  PostMessage(b, WM_USER + 2, 2, 0);
  PostMessage(nullptr, WM_USER + 3, 3, 0);
  struct Case {
    const char* name;
    // Null accepts messages for all windows and for the thread, a handle only its own, and -1 only
    // those posted without a window.
    HWND window;
    // Both bounds 0 mean no filter by message number; otherwise the range includes both ends.
    UINT min, max;
    UINT remove;
    BOOL found;
    WPARAM wParam;
  };
  const Case cases[] = {
      {"looking leaves it queued", nullptr, 0, 0, PM_NOREMOVE, TRUE, 1},
      {"by window", b, 0, 0, PM_NOREMOVE, TRUE, 2},
      {"by range", nullptr, WM_USER + 2, WM_USER + 3, PM_NOREMOVE, TRUE, 2},
      {"thread messages only", reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE, TRUE, 3},
      {"nothing in range", nullptr, WM_USER + 9, WM_USER + 9, PM_REMOVE, FALSE, 0},
      {"removing by window", b, 0, 0, PM_REMOVE, TRUE, 2},
      {"removed is gone", b, 0, 0, PM_REMOVE, FALSE, 0},
      {"the rest in order", nullptr, 0, 0, PM_REMOVE, TRUE, 1},
      {"then the thread message", nullptr, 0, 0, PM_REMOVE, TRUE, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MSG m{};
    EXPECT_EQ(PeekMessage(&m, c.window, c.min, c.max, c.remove), c.found);
    // Where nothing is found, only the return value is checked, so the 0 in those cases is a
    // filler.
    if (c.found) {
      EXPECT_EQ(m.wParam, c.wParam);
    }
  }
}

// The post may come before the loop starts to wait or while it waits, and must end the wait either
// way. The other thread only posts; Recorder runs from the loop on this thread, so g_seen needs no
// lock.
TEST_F(MessageCore, PostFromAnotherThreadWakesTheLoop) {
  HWND w = Window();
  std::thread poster([w] { PostMessage(w, WM_USER, 9, 0); });
  EXPECT_TRUE(platform::RunMessageLoopUntil([] { return !g_seen.empty(); }, 5000));
  poster.join();
  EXPECT_EQ(g_seen, (std::vector<std::string>{Seen(WM_USER, 9)}));
}

// The request falls due after exactly 2000 ms: at 1999 the descriptor is still quiet, one more
// makes it readable with an empty queue. The pass that follows runs the hook and uses the request
// up.
TEST_F(MessageCore, WakeUpRequestRunsAPassWithoutAnyMessage) {
  int passes = 0;
  platform::SetLoopPassHook([&] { ++passes; });
  platform::RequestLoopWakeUp(2000);
  platform::AdvanceClock(1999);
  EXPECT_FALSE(DescriptorReadable());
  platform::AdvanceClock(1);
  EXPECT_TRUE(DescriptorReadable());
  platform::DispatchPendingMessages();
  EXPECT_EQ(passes, 1);
  EXPECT_FALSE(DescriptorReadable());
}

// If the inner pass ran the hook again, the two would call each other without end. Two outer
// passes therefore give two calls, and the second shows that the hook also runs when nothing is
// queued.
TEST_F(MessageCore, PassHookMayRunTheLoopWithoutRecursing) {
  HWND w = Window();
  int calls = 0;
  platform::SetLoopPassHook([&] {
    ++calls;
    platform::DispatchPendingMessages();  // e.g. a close retry that pumps
  });
  PostMessage(w, WM_USER, 1, 0);
  platform::DispatchPendingMessages();
  platform::DispatchPendingMessages();
  EXPECT_EQ(calls, 2);
}

// The prefix tells these entries from Recorder's, which have the same number and wParam.
LRESULT ClassProcedure(HWND, UINT message, WPARAM wParam, LPARAM) {
  g_seen.push_back("class " + Seen(message, wParam));
  return 0;
}

TEST_F(MessageCore, WindowClassesByNameCaseBlind) {
  WNDCLASS wc{};
  wc.lpfnWndProc = ClassProcedure;
  wc.lpszClassName = "TestSockWin";
  ASSERT_NE(RegisterClass(&wc), 0);
  EXPECT_EQ(RegisterClass(&wc), 0);  // already there
  HWND w = CreateWindow("testsockwin", "t", WS_DLGFRAME, CW_USEDEFAULT, CW_USEDEFAULT, 1, 1,
                        nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(CreateWindow("NoSuchClass", "t", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  // ClassProcedure records every message it gets, so the single entry expected next also shows
  // that creating the window sent it nothing.
  SendMessage(w, WM_USER, 5, 0);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"class " + Seen(WM_USER, 5)}));
  EXPECT_FALSE(UnregisterClass("TestSockWin", nullptr));  // a window still uses it
  // The class can go once its last window is gone, and only once: the second attempt finds no such
  // class.
  DestroyWindow(w);
  EXPECT_TRUE(UnregisterClass("TestSockWin", nullptr));
  EXPECT_FALSE(UnregisterClass("TestSockWin", nullptr));
}

TEST_F(MessageCore, UserDataAndProcedureAreKeptPerWindow) {
  HWND w = Window();
  // SetWindowLongPtr returns the value it replaces, which is 0 for a new window.
  EXPECT_EQ(SetWindowLongPtr(w, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtr(w, GWLP_USERDATA), 1234);
  // The new procedure takes effect with the next message; Recorder would have left an entry
  // without the "class " prefix.
  SetWindowLongPtr(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ClassProcedure));
  SendMessage(w, WM_USER, 1, 0);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"class " + Seen(WM_USER, 1)}));
}

TEST_F(MessageCore, PostedTimerMessageIsNoJumpToAnUnknownAddress) {
  // The lParam holds a procedure's address, as a timer message's does, but no timer was set with
  // it. DispatchMessage may call only what a live timer vouches for, so it returns 0 and
  // TimerRecorder stays silent.
  MSG forged{nullptr, WM_TIMER, 1, reinterpret_cast<LPARAM>(&TimerRecorder), 0};
  EXPECT_EQ(DispatchMessage(&forged), 0);
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(MessageCore, BeepGoesToTheHook) {
  std::vector<UINT> beeps;
  platform::SetBeepHook([&](UINT type) { beeps.push_back(type); });
  EXPECT_TRUE(MessageBeep(MB_ICONWARNING));
  // The hook refers to the local vector, so it is taken away before that goes out of scope.
  // Without a hook MessageBeep still succeeds.
  platform::SetBeepHook(nullptr);
  EXPECT_TRUE(MessageBeep(MB_OK));
  EXPECT_EQ(beeps, (std::vector<UINT>{MB_ICONWARNING}));
}

// Sleep moves the manual clock instead of waiting, so 90000 + 30000 ms pass at once: 120000 ticks,
// 120 seconds of calendar time. The tick difference is unsigned and so stays right even if the
// counter wraps in between.
TEST_F(MessageCore, ManualClockMovesTickCountTimeAndSleep) {
  DWORD tick = GetTickCount();
  time_t now = platform::ClockTime();
  platform::AdvanceClock(90000);
  Sleep(30000);
  EXPECT_EQ(GetTickCount() - tick, 120000u);
  EXPECT_EQ(platform::ClockTime() - now, 120);
}

TEST(Clock, SwitchingModesNeverRunsBackwards) {
  uint64_t before = platform::ClockMilliseconds();
  time_t calendar = platform::ClockTime();
  platform::SetManualClock(true);
  platform::AdvanceClock(5000);
  // Back in real mode the clock goes on from the manual reading; returning to the host's own time
  // would take back the 5000 ms.
  platform::SetManualClock(false);
  EXPECT_GE(platform::ClockMilliseconds(), before + 5000);
  EXPECT_GE(platform::ClockTime(), calendar + 5);
}

// The pace changes from the reading of that moment: no jump ahead, no step back, however the
// host's time is read at each pace.
TEST(Clock, ChangingThePaceNeitherJumpsNorRunsBackwards) {
  platform::SetManualClock(false);
  for (int round = 0; round < 20; ++round) {
    // The host's time is taken before the first clock reading and again after the fast one, so
    // realMs is never shorter than the span between them and can serve as an upper bound.
    auto realStart = std::chrono::steady_clock::now();
    uint64_t before = platform::ClockMilliseconds();
    platform::SetClockSpeed(1000);
    uint64_t fast = platform::ClockMilliseconds();
    double realMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                              realStart)
                        .count();
    platform::SetClockSpeed(1);
    uint64_t after = platform::ClockMilliseconds();
    EXPECT_GE(fast, before);
    EXPECT_GE(after, fast);
    // At speed 1000 the clock may gain at most 1000 ms for each real one, plus a little for
    // rounding. If the factor were applied to all the time since the clock began, the difference
    // would go far beyond this.
    EXPECT_LE(static_cast<double>(fast - before), 1000 * realMs + 5) << "round " << round;
  }
}

TEST(Clock, SpeedFactorMakesRealTicksComeFaster) {
  platform::SetManualClock(false);
  platform::SetClockSpeed(200);
  int ticks = 0;
  // The timer takes a plain function pointer, so the lambda can capture nothing and reaches the
  // local count through this static pointer.
  static int* counter;
  counter = &ticks;
  UINT_PTR id = SetTimer(nullptr, 0, 1000, [](HWND, UINT, UINT_PTR, DWORD) { ++*counter; });
  auto start = std::chrono::steady_clock::now();
  // Three intervals are 3000 clock milliseconds, which at speed 200 last about 15 real ones.
  EXPECT_TRUE(platform::RunMessageLoopUntil([&] { return ticks >= 3; }, 5000));
  auto real = std::chrono::steady_clock::now() - start;
  KillTimer(nullptr, id);
  // The speed is shared by the whole process, so it is set back for the tests that follow.
  platform::SetClockSpeed(1);
  EXPECT_LT(real, std::chrono::milliseconds(1000));  // three "seconds" in well under one
}

// The speed is read once, at the clock's first use, so each case runs in a child process: this
// same test, which then only checks the speed it was started with.
TEST(Clock, SpeedFactorIsReadFromTheEnvironment) {
  // Only the child processes have this variable set; returning here also keeps a child from
  // starting children of its own.
  if (const char* expected = std::getenv("TARVIX_EXPECTED_SPEED")) {
    EXPECT_EQ(platform::ClockSpeed(), static_cast<unsigned>(std::atoi(expected)));
    return;
  }
  char self[4096];
  // readlink adds no final zero, so one byte is held back for it.
  ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  struct Case {
    const char* text;
    const char* speed;
  };
  // Text that is not wholly a number, or is zero, falls back to 1; "5x" is refused outright and
  // not read as 5.
  const Case cases[] = {{"37", "37"}, {"abc", "1"}, {"0", "1"}, {"5x", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Variables written before a command hold for that command alone, so this process keeps its
    // own environment. The filter restricts the child to this test, and the quotes keep a path
    // with blanks in one piece.
    std::string command = std::string("TARVIX_CLOCK_SPEED=") + c.text +
                          " TARVIX_EXPECTED_SPEED=" + c.speed + " '" + self +
                          "' --gtest_filter=Clock.SpeedFactorIsReadFromTheEnvironment"
                          " >/dev/null 2>&1";
    // A googletest program exits with 0 only if its tests passed, so the child's check comes back
    // as the command's status.
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
}

}  // namespace
