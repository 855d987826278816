// Windows, classes, the one queue, timers and dispatch.
//
// One lock guards the tables and the queue; it is never held while a window procedure, a timer
// procedure, a take action or the descriptor handler runs, so every one of them may call back in.

#include <strings.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/loop_internal.h"
#include "platform/message_loop.h"
#include "platform/windows.h"

namespace {

constexpr uint64_t kEventKey = ~uint64_t{0};
constexpr uint64_t kTimerKey = ~uint64_t{0} - 1;
constexpr uint64_t kNever = ~uint64_t{0};

struct WindowClassRecord {
  std::string name;
  WNDPROC procedure;
  ATOM atom;
};

struct WindowRecord {
  WNDPROC procedure;
  LONG_PTR userData;
  std::string className;
  bool destroying = false;
};

struct TimerRecord {
  uint64_t serial;
  HWND window;
  UINT_PTR id;
  UINT interval;
  TIMERPROC procedure;
  uint64_t due;
  bool pending;
};

struct Entry {
  MSG message;
  uint64_t timerSerial = 0;  // a tick: clears its timer's pending mark when taken
  std::function<bool()> onTake;
};

struct Core {
  std::mutex mutex;
  int epoll = -1;
  int event = -1;
  int timer = -1;
  bool eventSignalled = false;
  bool passRequested = false;
  std::deque<Entry> queue;
  std::unordered_map<uintptr_t, WindowRecord> windows;
  uintptr_t nextWindow = 1;
  std::vector<WindowClassRecord> classes;
  ATOM nextAtom = 0xC000;
  std::vector<TimerRecord> timers;
  uint64_t nextTimerSerial = 1;
  UINT_PTR nextThreadTimerId = 1;
  std::vector<uint64_t> wakeUps;
  uint64_t armedDue = kNever;  // clock time the timerfd is set for
  int busyPasses = 0;          // passes since the epoll set was last asked
  uint64_t lastReading = 0;    // the clock when the loop last looked at the timers
  bool inPassHook = false;
  std::function<void()> passHook;
  std::function<void(UINT)> beepHook;
  void (*readyHandler)(uint64_t, uint32_t) = nullptr;
  // Each part of the layer that keeps work for the end of a pass has one slot.
  std::array<void (*)(bool queueEmpty), 4> passEndHandlers{};
};

Core& MakeCore() {
  Core* core = new Core;  // never destroyed: look-up threads may post while the process ends
  core->epoll = ::epoll_create1(EPOLL_CLOEXEC);
  core->event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  core->timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kEventKey;
  ::epoll_ctl(core->epoll, EPOLL_CTL_ADD, core->event, &ev);
  ev.data.u64 = kTimerKey;
  ::epoll_ctl(core->epoll, EPOLL_CTL_ADD, core->timer, &ev);
  return *core;
}

Core& C() {
  static Core& core = MakeCore();
  return core;
}

HWND ToHandle(uintptr_t value) { return reinterpret_cast<HWND>(value); }
uintptr_t FromHandle(HWND window) { return reinterpret_cast<uintptr_t>(window); }

// The eventfd is kept readable exactly while the queue holds something or a pass was asked for.
void SignalLocked(Core& c) {
  if (c.eventSignalled) return;
  uint64_t one = 1;
  while (::write(c.event, &one, sizeof one) < 0 && errno == EINTR) {
  }
  c.eventSignalled = true;
}

void UnsignalIfIdleLocked(Core& c) {
  if (!c.eventSignalled || !c.queue.empty() || c.passRequested) return;
  uint64_t value;
  while (::read(c.event, &value, sizeof value) < 0 && errno == EINTR) {
  }
  c.eventSignalled = false;
}

void PushLocked(Core& c, Entry entry) {
  c.queue.push_back(std::move(entry));
  SignalLocked(c);
}

bool AliveLocked(Core& c, HWND window) { return c.windows.count(FromHandle(window)) != 0; }

TimerRecord* FindTimerLocked(Core& c, HWND window, UINT_PTR id) {
  for (TimerRecord& t : c.timers)
    if (t.window == window && t.id == id) return &t;
  return nullptr;
}

void ArmTimerLocked(Core& c, uint64_t now) {
  uint64_t due = kNever;
  if (!platform::IsManualClock()) {
    for (const TimerRecord& t : c.timers) due = std::min(due, t.due);
    for (uint64_t w : c.wakeUps) due = std::min(due, w);
  }
  // Re-arming costs a system call; a busy loop passes here on every message.
  if (due == c.armedDue && (due == kNever || due > now)) return;
  c.armedDue = due;
  itimerspec arming{};
  if (due != kNever) {
    uint64_t clockMs = due > now ? due - now : 0;
    unsigned speed = platform::ClockSpeed();
    // Real nanoseconds until the clock reaches `due`, rounded up, never zero (zero disarms).
    uint64_t ns = (clockMs * 1000000 + speed - 1) / speed;
    if (ns == 0) ns = 1;
    arming.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    arming.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  }
  ::timerfd_settime(c.timer, 0, &arming, nullptr);
}

// Queues a tick for every due timer that has none pending, fires due wake-ups, re-arms.
void ProcessTimersLocked(Core& c) {
  uint64_t now = platform::ClockMilliseconds();
  c.lastReading = now;
  for (TimerRecord& t : c.timers) {
    if (t.due > now) continue;
    t.due = now + std::max<UINT>(t.interval, 1);
    if (t.pending) continue;
    t.pending = true;
    Entry entry;
    entry.message = MSG{t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.procedure),
                        static_cast<DWORD>(now)};
    entry.timerSerial = t.serial;
    PushLocked(c, std::move(entry));
  }
  auto fired = std::remove_if(c.wakeUps.begin(), c.wakeUps.end(),
                              [now](uint64_t w) { return w <= now; });
  if (fired != c.wakeUps.end()) {
    c.wakeUps.erase(fired, c.wakeUps.end());
    c.passRequested = true;
    SignalLocked(c);
  }
  ArmTimerLocked(c, now);
}

// While messages keep the loop busy, the epoll set is asked only every few passes: the
// descriptors' events wait a little (they stay ready, level-triggered), and a busy transfer
// finds several chunks waiting per look instead of one.
constexpr int kBusyPassesPerPoll = 16;

// Ready descriptors taken from the epoll set per look; the rest stay ready for the next one.
constexpr int kEventBatch = 256;

// Moves ready socket events and due ticks into the queue.
void Collect(bool force) {
  Core& c = C();
  {
    std::lock_guard lock(c.mutex);
    // Ticks wait with the socket events: a busy pass does not even read the clock.
    if (!force && !c.queue.empty() && ++c.busyPasses < kBusyPassesPerPoll) return;
    c.busyPasses = 0;
  }
  epoll_event events[kEventBatch];
  int n;
  do {
    n = ::epoll_wait(c.epoll, events, kEventBatch, 0);
  } while (n < 0 && errno == EINTR);
  void (*handler)(uint64_t, uint32_t);
  {
    std::lock_guard lock(c.mutex);
    handler = c.readyHandler;
  }
  for (int i = 0; i < n; ++i) {
    uint64_t key = events[i].data.u64;
    if (key == kEventKey) continue;
    if (key == kTimerKey) {
      uint64_t expirations;
      while (::read(c.timer, &expirations, sizeof expirations) < 0 && errno == EINTR) {
      }
      std::lock_guard lock(c.mutex);
      c.armedDue = 0;  // it has fired: whatever is due next, it must be set again
      continue;
    }
    if (handler) handler(key, events[i].events);
  }
  std::lock_guard lock(c.mutex);
  ProcessTimersLocked(c);
}

// Bookkeeping when an entry leaves the queue; false when it is to be dropped.
bool TakeLocked(Core& c, const Entry& entry) {
  if (entry.timerSerial) {
    auto it = std::find_if(c.timers.begin(), c.timers.end(),
                           [&](const TimerRecord& t) { return t.serial == entry.timerSerial; });
    if (it == c.timers.end()) return false;
    it->pending = false;
  }
  if (entry.message.hwnd && !AliveLocked(c, entry.message.hwnd)) return false;
  return true;
}

bool Matches(const MSG& m, HWND window, UINT filterMin, UINT filterMax) {
  if (window == reinterpret_cast<HWND>(-1)) {
    if (m.hwnd) return false;
  } else if (window && m.hwnd != window) {
    return false;
  }
  if (filterMin == 0 && filterMax == 0) return true;
  return m.message >= filterMin && m.message <= filterMax;
}

void EraseTimersOfLocked(Core& c, HWND window) {
  c.timers.erase(std::remove_if(c.timers.begin(), c.timers.end(),
                                [window](const TimerRecord& t) { return t.window == window; }),
                 c.timers.end());
}

}  // namespace

// ---- window classes and windows ----

ATOM RegisterClass(const WNDCLASS* windowClass) {
  if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
  Core& c = C();
  std::lock_guard lock(c.mutex);
  for (const WindowClassRecord& r : c.classes)
    if (::strcasecmp(r.name.c_str(), windowClass->lpszClassName) == 0) return 0;
  ATOM atom = c.nextAtom++;
  c.classes.push_back({windowClass->lpszClassName, windowClass->lpfnWndProc, atom});
  return atom;
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE) {
  if (!className) return FALSE;
  Core& c = C();
  std::lock_guard lock(c.mutex);
  auto it = std::find_if(c.classes.begin(), c.classes.end(), [&](const WindowClassRecord& r) {
    return ::strcasecmp(r.name.c_str(), className) == 0;
  });
  if (it == c.classes.end()) return FALSE;
  for (const auto& [handle, w] : c.windows)
    if (::strcasecmp(w.className.c_str(), className) == 0) return FALSE;
  c.classes.erase(it);
  return TRUE;
}

static HWND AddWindowLocked(Core& c, WNDPROC procedure, LONG_PTR userData, std::string name) {
  uintptr_t handle = c.nextWindow++;
  c.windows.emplace(handle, WindowRecord{procedure, userData, std::move(name)});
  return ToHandle(handle);
}

HWND CreateWindow(LPCSTR className, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                  LPVOID) {
  if (!className) return nullptr;
  Core& c = C();
  std::lock_guard lock(c.mutex);
  for (const WindowClassRecord& r : c.classes)
    if (::strcasecmp(r.name.c_str(), className) == 0)
      return AddWindowLocked(c, r.procedure, 0, r.name);
  return nullptr;
}

HWND CreateProcWindow(WNDPROC procedure, LONG_PTR userData) {
  if (!procedure) return nullptr;
  Core& c = C();
  std::lock_guard lock(c.mutex);
  return AddWindowLocked(c, procedure, userData, std::string());
}

BOOL DestroyWindow(HWND window) {
  Core& c = C();
  WNDPROC procedure;
  {
    std::lock_guard lock(c.mutex);
    auto it = c.windows.find(FromHandle(window));
    if (it == c.windows.end() || it->second.destroying) return FALSE;
    it->second.destroying = true;
    procedure = it->second.procedure;
  }
  procedure(window, WM_DESTROY, 0, 0);
  std::lock_guard lock(c.mutex);
  c.windows.erase(FromHandle(window));
  EraseTimersOfLocked(c, window);
  c.queue.erase(std::remove_if(c.queue.begin(), c.queue.end(),
                               [window](const Entry& e) { return e.message.hwnd == window; }),
                c.queue.end());
  UnsignalIfIdleLocked(c);
  return TRUE;
}

BOOL IsWindow(HWND window) {
  if (!window) return FALSE;
  Core& c = C();
  std::lock_guard lock(c.mutex);
  return AliveLocked(c, window) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND, int) { return FALSE; }

LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
  Core& c = C();
  std::lock_guard lock(c.mutex);
  auto it = c.windows.find(FromHandle(window));
  if (it == c.windows.end()) return 0;
  LONG_PTR previous = 0;
  if (index == GWLP_USERDATA) {
    previous = it->second.userData;
    it->second.userData = value;
  } else if (index == GWLP_WNDPROC && value) {
    previous = reinterpret_cast<LONG_PTR>(it->second.procedure);
    it->second.procedure = reinterpret_cast<WNDPROC>(value);
  }
  return previous;
}

LONG_PTR GetWindowLongPtr(HWND window, int index) {
  Core& c = C();
  std::lock_guard lock(c.mutex);
  auto it = c.windows.find(FromHandle(window));
  if (it == c.windows.end()) return 0;
  if (index == GWLP_USERDATA) return it->second.userData;
  if (index == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(it->second.procedure);
  return 0;
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(window);
  return 0;
}

// ---- messages ----

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return platform::loop::PostMessageWithAction(window, message, wParam, lParam, nullptr);
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Core& c = C();
  WNDPROC procedure;
  {
    std::lock_guard lock(c.mutex);
    auto it = c.windows.find(FromHandle(window));
    if (it == c.windows.end()) return 0;
    procedure = it->second.procedure;
  }
  return procedure(window, message, wParam, lParam);
}

BOOL PeekMessage(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  Collect(false);
  Core& c = C();
  for (;;) {
    Entry taken;
    {
      std::lock_guard lock(c.mutex);
      auto it = std::find_if(c.queue.begin(), c.queue.end(), [&](const Entry& e) {
        return Matches(e.message, window, filterMin, filterMax);
      });
      if (it == c.queue.end()) {
        UnsignalIfIdleLocked(c);
        return FALSE;
      }
      if (!(remove & PM_REMOVE)) {
        if (message) *message = it->message;
        return TRUE;
      }
      taken = std::move(*it);
      c.queue.erase(it);
      UnsignalIfIdleLocked(c);
      if (!TakeLocked(c, taken)) continue;
    }
    if (taken.onTake && !taken.onTake()) continue;
    if (message) *message = taken.message;
    return TRUE;
  }
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* message) {
  if (!message) return 0;
  Core& c = C();
  if (message->message == WM_TIMER && message->lParam) {
    // Only a procedure some timer was set with is called: a posted WM_TIMER is no jump.
    TIMERPROC procedure = reinterpret_cast<TIMERPROC>(message->lParam);
    {
      std::lock_guard lock(c.mutex);
      bool known = std::any_of(c.timers.begin(), c.timers.end(),
                               [&](const TimerRecord& t) { return t.procedure == procedure; });
      if (!known) return 0;
    }
    procedure(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
    return 0;
  }
  if (!message->hwnd) return 0;
  return SendMessage(message->hwnd, message->message, message->wParam, message->lParam);
}

void PostQuitMessage(int exitCode) {
  PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

// ---- timers and time ----

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC procedure) {
  Core& c = C();
  std::lock_guard lock(c.mutex);
  if (window && !AliveLocked(c, window)) return 0;
  uint64_t now = platform::ClockMilliseconds();
  TimerRecord* existing = (window || id) ? FindTimerLocked(c, window, id) : nullptr;
  if (existing) {
    existing->interval = milliseconds;
    existing->procedure = procedure;
    existing->due = now + std::max<UINT>(milliseconds, 1);
  } else {
    if (!window) id = c.nextThreadTimerId++;
    c.timers.push_back(TimerRecord{c.nextTimerSerial++, window, id, milliseconds, procedure,
                                   now + std::max<UINT>(milliseconds, 1), false});
  }
  ArmTimerLocked(c, now);
  return id ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  Core& c = C();
  std::lock_guard lock(c.mutex);
  auto it = std::find_if(c.timers.begin(), c.timers.end(),
                         [&](const TimerRecord& t) { return t.window == window && t.id == id; });
  if (it == c.timers.end()) return FALSE;
  uint64_t serial = it->serial;
  c.timers.erase(it);
  c.queue.erase(std::remove_if(c.queue.begin(), c.queue.end(),
                               [serial](const Entry& e) { return e.timerSerial == serial; }),
                c.queue.end());
  UnsignalIfIdleLocked(c);
  ArmTimerLocked(c, platform::ClockMilliseconds());
  return TRUE;
}

DWORD GetTickCount() { return static_cast<DWORD>(platform::ClockMilliseconds()); }

void Sleep(DWORD milliseconds) {
  if (platform::IsManualClock()) {
    platform::AdvanceClock(milliseconds);
    return;
  }
  uint64_t ns = static_cast<uint64_t>(milliseconds) * 1000000 / platform::ClockSpeed();
  timespec left{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (::nanosleep(&left, &left) < 0 && errno == EINTR) {
  }
}

BOOL MessageBeep(UINT type) {
  Core& c = C();
  std::function<void(UINT)> hook;
  {
    std::lock_guard lock(c.mutex);
    hook = c.beepHook;
  }
  if (hook) hook(type);
  return TRUE;
}

namespace platform {

void SetBeepHook(std::function<void(UINT type)> hook) {
  Core& c = C();
  std::lock_guard lock(c.mutex);
  c.beepHook = std::move(hook);
}

// ---- the loop ----

int MessageLoopDescriptor() { return C().epoll; }

bool HasQueuedMessages() {
  Core& c = C();
  std::lock_guard lock(c.mutex);
  return !c.queue.empty();
}

int DispatchPendingMessages() {
  Collect(false);
  Core& c = C();
  size_t waiting;
  {
    std::lock_guard lock(c.mutex);
    waiting = c.queue.size();
    c.passRequested = false;
  }
  int dispatched = 0;
  // A nested pass (a procedure running a loop of its own) takes from the same queue, so this
  // pass stops early rather than reach messages posted after it began.
  for (size_t i = 0; i < waiting; ++i) {
    Entry entry;
    WNDPROC procedure = nullptr;
    {
      std::lock_guard lock(c.mutex);
      if (c.queue.empty()) break;
      entry = std::move(c.queue.front());
      c.queue.pop_front();
      if (entry.message.hwnd && !entry.timerSerial) {
        // A message for a window: the one look-up that finds it alive also finds its procedure,
        // which a plain message goes to straight away.
        auto it = c.windows.find(FromHandle(entry.message.hwnd));
        if (it == c.windows.end()) continue;
        if (!entry.onTake && !(entry.message.message == WM_TIMER && entry.message.lParam))
          procedure = it->second.procedure;
      } else if (!TakeLocked(c, entry)) {
        continue;
      }
    }
    if (procedure) {
      procedure(entry.message.hwnd, entry.message.message, entry.message.wParam,
                entry.message.lParam);
      ++dispatched;
      continue;
    }
    if (entry.onTake && !entry.onTake()) continue;
    DispatchMessage(&entry.message);
    ++dispatched;
  }
  std::array<void (*)(bool), 4> passEnd{};
  bool queueEmpty = false;
  std::function<void()> hook;
  {
    std::lock_guard lock(c.mutex);
    passEnd = c.passEndHandlers;
    queueEmpty = c.queue.empty();
    UnsignalIfIdleLocked(c);
    if (!c.inPassHook) hook = c.passHook;  // a pass run from inside the hook doesn't recurse
    c.inPassHook = static_cast<bool>(hook);
  }
  for (auto* handler : passEnd)
    if (handler) handler(queueEmpty);
  if (hook) {
    hook();
    std::lock_guard lock(c.mutex);
    c.inPassHook = false;
  }
  return dispatched;
}

void SetLoopPassHook(std::function<void()> hook) {
  Core& c = C();
  std::lock_guard lock(c.mutex);
  c.passHook = std::move(hook);
}

void RequestLoopWakeUp(unsigned milliseconds) {
  Core& c = C();
  std::lock_guard lock(c.mutex);
  if (milliseconds == 0) {
    c.passRequested = true;
    SignalLocked(c);
    return;
  }
  uint64_t now = ClockMilliseconds();
  c.wakeUps.push_back(now + milliseconds);
  ArmTimerLocked(c, now);
}

namespace loop {

bool WatchDescriptor(int descriptor, uint64_t key, uint32_t events, bool alreadyWatched) {
  Core& c = C();
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = key;
  if (events == 0) {
    if (!alreadyWatched) return true;
    return ::epoll_ctl(c.epoll, EPOLL_CTL_DEL, descriptor, &ev) == 0;
  }
  return ::epoll_ctl(c.epoll, alreadyWatched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, descriptor, &ev) ==
         0;
}

void SetDescriptorReadyHandler(void (*handler)(uint64_t key, uint32_t events)) {
  Core& c = C();
  std::lock_guard lock(c.mutex);
  c.readyHandler = handler;
}

void AddPassEndHandler(void (*handler)(bool queueEmpty)) {
  Core& c = C();
  std::lock_guard lock(c.mutex);
  for (auto& slot : c.passEndHandlers) {
    if (slot == handler) return;
    if (slot == nullptr) {
      slot = handler;
      return;
    }
  }
  std::abort();  // more parts than slots: a fault of the build, not of the run
}

BOOL PostMessageWithAction(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                           std::function<bool()> onTake) {
  Core& c = C();
  std::lock_guard lock(c.mutex);
  if (window && !AliveLocked(c, window)) return FALSE;
  Entry entry;
  // The time stamp is when the loop last looked: a transfer posts a message for every step,
  // and reading the clock for each costs more than the stamp is worth.
  entry.message = MSG{window, message, wParam, lParam, static_cast<DWORD>(c.lastReading)};
  entry.onTake = std::move(onTake);
  PushLocked(c, std::move(entry));
  return TRUE;
}

void ClockChanged() {
  {
    Core& c = C();
    std::lock_guard lock(c.mutex);
    c.armedDue = 0;  // the pace may have changed: set the timerfd afresh
  }
  // Socket events that are ready now happened before the ticks this change makes due.
  Collect(true);
}

}  // namespace loop
}  // namespace platform
