/*
 * Collects what the sockets post to a test's owner window and drives the message loop the tests
 * wait on. OwnerProc turns each message into an entry in one of three static lists, and the
 * waiting helpers run the loop while searching the notice list. SetUp empties the lists and
 * creates the window, and TearDown closes the remaining peers before destroying it.
 */
#include "socket_fixture.h"

#include <chrono>
#include <ostream>
#include <thread>

#include "platform/clock.h"
#include "platform/message_loop.h"
#include "support/loopback.h"

// The lists are static because the window procedure is a plain function with no pointer to the
// running fixture.
std::vector<Notice> SocketFixture::notices;
std::vector<std::string> SocketFixture::traceLines;
std::vector<RStatusStr> SocketFixture::statuses;

std::ostream& operator<<(std::ostream& out, const Notice& notice) {
  return out << "{id " << notice.id << ", kind " << notice.kind << ", code " << notice.code
             << "}";
}

namespace {

LRESULT OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SocketNotify) {
    Notice notice;
    RWinSocket::DecodeNotify(wParam, lParam, notice.id, notice.kind, notice.code);
    SocketFixture::notices.push_back(notice);
    return 0;
  }
  if (message == WM_SocketTrace) {
    SocketFixture::traceLines.emplace_back(reinterpret_cast<const char*>(lParam));
    return 0;
  }
  if (message == WM_StatusUpdate) {
    SocketFixture::statuses.push_back(*reinterpret_cast<const RStatusStr*>(lParam));
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

void SocketFixture::SetUp() {
  platform::SetManualClock(true);
  owner = CreateProcWindow(OwnerProc, 0);
  notices.clear();
  traceLines.clear();
  statuses.clear();
}

void SocketFixture::TearDown() {
  // Tracing is static state that outlives the test, so it goes off while its target window still
  // exists.
  RWinSocket::EnableTrace(0);
  for (int fd : peers_) loopback::Close(fd);
  peers_.clear();
  DestroyWindow(owner);
  platform::SetManualClock(false);
}

bool SocketFixture::RunUntil(const std::function<bool()>& done, int milliseconds) {
  return platform::RunMessageLoopUntil(done, milliseconds);
}

bool SocketFixture::Seen(const Notice& notice) const {
  for (const Notice& n : notices)
    if (n == notice) return true;
  return false;
}

// The search covers everything since the last clear, so an equal notice from earlier satisfies it
// at once. Clear the list first to wait for a new one.
bool SocketFixture::WaitFor(const Notice& notice, int milliseconds) {
  return RunUntil([&] { return Seen(notice); }, milliseconds);
}

std::vector<Notice> SocketFixture::NoticesOf(uint32_t id) const {
  std::vector<Notice> mine;
  for (const Notice& n : notices)
    if (n.id == id) mine.push_back(n);
  return mine;
}

void SocketFixture::Tick(int seconds) {
  platform::AdvanceClockDispatching(static_cast<uint64_t>(seconds) * 1000);
}

void SocketFixture::Settle(int milliseconds) { platform::RunMessageLoopFor(milliseconds); }

SocketFixture::AcceptedPair SocketFixture::Accepted() {
  AcceptedPair pair;
  pair.listener = std::make_unique<RWinSocket>(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  EXPECT_EQ(pair.listener->Listen(0, 0), SE_OK);
  unsigned short port = pair.listener->GetLocalPort();
  pair.peer = loopback::Connect(port);
  // TearDown closes the peer from this list, even when a later assertion ends the test early.
  peers_.push_back(pair.peer);
  // The accept notice has to arrive before Accept is called below. EXPECT is used because ASSERT
  // needs a function that returns void.
  EXPECT_TRUE(WaitFor({pair.listener->Id, SE_ACCEPT, SE_OK}));
  pair.server = std::make_unique<RWinSocket>(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  EXPECT_EQ(pair.server->Accept(*pair.listener), SE_OK);
  return pair;
}

void SocketFixture::Forget(int fd) {
  for (auto it = peers_.begin(); it != peers_.end(); ++it)
    if (*it == fd) {
      peers_.erase(it);
      // erase invalidates the iterator, so the loop must not go on. An unknown descriptor changes
      // nothing.
      return;
    }
}
