// Sender threads: each takes pipes handed to it, sends them to their sockets as the host has
// room, and hands each back to the loop through an eventfd in the loop's epoll set. Sending is
// what costs most where many peers are served at once (on loopback the host does each reader's
// receiving and waking in the sender's context), so it is spread over a few threads and the
// loop's thread keeps to the sessions. A sender knows only its sends: it never takes the socket
// table's lock, and the table keeps a descriptor open while a send to it is on its way.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/loop_internal.h"
#include "platform/no_pipe_signal.h"
#include "platform/winsock_host.h"
#include "platform/winsock_table.h"

namespace winsock::internal {

namespace {

struct Sender {
  ~Sender() {  // only one that never started: the others live as long as the process
    if (epoll >= 0) ::close(epoll);
    if (wake >= 0) ::close(wake);
  }
  int epoll = -1;
  int wake = -1;
  std::mutex mutex;
  std::vector<std::shared_ptr<PipeSend>> incoming;
  bool stop = false;
  std::thread thread;
};

struct Senders {
  ~Senders() {  // only where none could be started
    if (sent >= 0) ::close(sent);
  }
  std::vector<std::unique_ptr<Sender>> senders;
  int sent = -1;  // readable while sends have come back
  std::mutex mutex;
  std::vector<std::shared_ptr<PipeSend>> back;
  bool stopped = false;
};

void Signal(int eventFd) {
  uint64_t one = 1;
  while (::write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Drain(int eventFd) {
  uint64_t count;
  while (::read(eventFd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

void HandBack(Senders& all, std::shared_ptr<PipeSend> send) {
  std::lock_guard lock(all.mutex);
  all.back.push_back(std::move(send));
  if (all.back.size() == 1) Signal(all.sent);
}

// A send is over: it goes back to the loop, or, a closed socket's last, its descriptor is
// closed: in order where every byte went, else with a reset, so that no peer takes what it got
// for the whole file.
void Conclude(Senders& all, std::shared_ptr<PipeSend> send) {
  send->finished = true;
  if (!send->closes) {
    HandBack(all, std::move(send));
    return;
  }
  bool lost = send->closeHard || send->gap || send->error || send->left.load() > 0;
  if (lost) {
    ::linger abort{1, 0};
    ::setsockopt(send->fd, host::kSolSocket, host::kSoLinger, &abort, sizeof abort);
  } else {
    if (send->shutdownHow >= 0) ::shutdown(send->fd, send->shutdownHow);
    ReadAwayUnreadInput(send->fd);
  }
  ::close(send->fd);
}

// One try of a send; true when it is over. At the end (`last`) nothing waits for room.
bool TryOnce(PipeSend& send, bool last) {
  if (send.after) {
    if (!send.after->finished) return false;  // its bytes go after the other's
    const PipeSend& before = *send.after;
    send.gap = before.error || before.cancelled.load() || before.left.load() > 0;
    send.after.reset();
  }
  if (send.cancelled.load(std::memory_order_relaxed) || send.gap) return true;
  send.error = SendFromPipe(send.fd, send.pipe, send.left);
  if (send.error != EAGAIN) return true;
  if (!last && !send.lastTry.load(std::memory_order_relaxed) && !send.closeHard) return false;
  send.error = 0;  // what is left stays left
  return true;
}

void Run(Senders& all, Sender& me) {
  std::vector<std::shared_ptr<PipeSend>> active;
  epoll_event events[64];
  for (;;) {
    int n = ::epoll_wait(me.epoll, events, 64, -1);
    if (n < 0 && errno != EINTR) n = 0;
    bool woken = false;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.ptr) static_cast<PipeSend*>(events[i].data.ptr)->ready = true;
      else woken = true;
    }
    bool stopping;
    {
      // The wake-up is taken with what it was for: one given later stays for the next wait.
      std::lock_guard lock(me.mutex);
      if (woken) Drain(me.wake);
      for (auto& send : me.incoming) active.push_back(std::move(send));
      me.incoming.clear();
      stopping = me.stop;
    }
    // Rounds while sends end: one that waited for another may go now.
    for (bool ended = true; ended;) {
      ended = false;
      size_t kept = 0;
      for (auto& send : active) {
        bool due = send->fresh || send->ready || stopping ||
                   send->cancelled.load(std::memory_order_relaxed) ||
                   send->lastTry.load(std::memory_order_relaxed) ||
                   (send->after && send->after->finished);
        if (!due || !TryOnce(*send, stopping)) {
          if (due) {
            send->fresh = send->ready = false;
            if (!send->watched && !send->after) {
              epoll_event ev{};
              ev.events = EPOLLOUT;
              ev.data.ptr = send.get();
              send->watched = ::epoll_ctl(me.epoll, EPOLL_CTL_ADD, send->fd, &ev) == 0;
            }
          }
          active[kept++] = std::move(send);
          continue;
        }
        if (send->watched) ::epoll_ctl(me.epoll, EPOLL_CTL_DEL, send->fd, nullptr);
        send->watched = false;
        Conclude(all, std::move(send));
        ended = true;
      }
      active.resize(kept);
    }
    if (stopping) return;
  }
}

// At the program's end the loop runs no more: each send is tried once more, and a closed
// socket's last send closes its descriptor as its bytes stand.
void StopPipeSenders();

Senders* Start() {
  auto all = std::make_unique<Senders>();
  all->sent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (all->sent < 0 ||
      !platform::loop::WatchDescriptor(all->sent, kPipesSentKey, EPOLLIN, false))
    return nullptr;
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  unsigned count = std::clamp((cores - 1) / 2, 1u, 4u);
  // The threads take no signal: the program's handlers run on the loop's thread.
  sigset_t every, previous;
  sigfillset(&every);
  pthread_sigmask(SIG_BLOCK, &every, &previous);
  for (unsigned i = 0; i < count; ++i) {
    auto sender = std::make_unique<Sender>();
    sender->epoll = ::epoll_create1(EPOLL_CLOEXEC);
    sender->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;
    if (sender->epoll < 0 || sender->wake < 0 ||
        ::epoll_ctl(sender->epoll, EPOLL_CTL_ADD, sender->wake, &ev) < 0)
      break;
    try {
      sender->thread = std::thread(Run, std::ref(*all), std::ref(*sender));
    } catch (const std::system_error&) {
      break;
    }
    all->senders.push_back(std::move(sender));
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (all->senders.empty()) return nullptr;
  std::atexit(StopPipeSenders);
  return all.release();  // never destroyed: its threads live as long as the process
}

Senders* TheSenders() {
  static Senders* senders = Start();
  return senders;
}

// A socket's sends all go to one sender, so that they keep their order.
Sender& SenderFor(Senders& all, int fd) {
  return *all.senders[static_cast<size_t>(fd) % all.senders.size()];
}

}  // namespace

int SendFromPipe(int fd, const HostPipe& pipe, std::atomic<int>& left) {
  NoPipeSignal quiet;
  for (;;) {
    int most = left.load(std::memory_order_relaxed);
    if (most <= 0) return 0;
    ssize_t n = ::splice(pipe.out, nullptr, fd, nullptr, static_cast<size_t>(most),
                         SPLICE_F_NONBLOCK | SPLICE_F_MOVE);
    if (n > 0) {
      left.fetch_sub(static_cast<int>(n), std::memory_order_relaxed);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return EAGAIN;
    return n < 0 && errno != ENODATA ? errno : EIO;  // ENODATA: the file was cut under its pages
  }
}

bool PipeSendersReady() { return TheSenders() != nullptr; }

void StartPipeSend(const std::shared_ptr<PipeSend>& send) {
  Senders& all = *TheSenders();
  Sender& sender = SenderFor(all, send->fd);
  {
    std::lock_guard lock(sender.mutex);
    if (!sender.stop) {
      sender.incoming.push_back(send);
      if (sender.incoming.size() == 1) Signal(sender.wake);
      return;
    }
  }
  // The senders have stopped (the program ends): one try here, and over at once. The send on
  // its way is tried once more first, now that the close has made room in the host for it: the
  // bytes of this one go only after all of it.
  if (send->after && send->after->finished) TryOnce(*send->after, true);
  if (send->after && !send->after->finished) {
    send->gap = true;
    send->after.reset();
  }
  TryOnce(*send, true);
  Conclude(all, send);
}

void CancelPipeSend(PipeSend& send) {
  send.cancelled.store(true);
  Signal(SenderFor(*TheSenders(), send.fd).wake);
}

std::vector<std::shared_ptr<PipeSend>> TakeSentPipes() {
  Senders& all = *TheSenders();
  std::vector<std::shared_ptr<PipeSend>> back;
  std::lock_guard lock(all.mutex);
  Drain(all.sent);
  back.swap(all.back);
  return back;
}

namespace {

void StopPipeSenders() {
  Senders* all = TheSenders();
  if (!all || all->stopped) return;
  all->stopped = true;
  for (auto& sender : all->senders) {
    {
      std::lock_guard lock(sender->mutex);
      sender->stop = true;
    }
    Signal(sender->wake);
  }
  for (auto& sender : all->senders) {
    if (sender->thread.joinable()) sender->thread.join();
  }
}

}  // namespace

}  // namespace winsock::internal
