// Moves 1 GiB over loopback from one RWinSocket (SendRaw) to another (ReceiveRaw) inside the one
// message loop, then the same amount through a plain blocking socket pair with 4096-byte writes
// in two threads, and prints both rates and their ratio.
//
//   build/bench_socket_throughput [megabytes]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "messages/messages.h"
#include "net/win_socket.h"
#include "platform/message_loop.h"

// The plain pair calls the C library's socket functions directly: their headers cannot share a
// file with the Winsock names, and the address record has the same layout.
extern "C" {
int socket(int domain, int type, int protocol) noexcept;
int bind(int fd, const void* address, unsigned int length) noexcept;
int listen(int fd, int backlog) noexcept;
int accept(int fd, void* address, unsigned int* length);
int connect(int fd, const void* address, unsigned int length);
int getsockname(int fd, void* address, unsigned int* length) noexcept;
}

namespace {

// Bounds a single write or read of the plain pair only; the socket layer is handed up to BlockSize
// bytes per call.
const size_t Chunk = 4096;
const int BlockSize = 1 << 20;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// ---- the socket layer, one loop ----

struct LayerRun {
  // Both pointers stay null until MeasureLayer sets them, and OwnerProc tests them before
  // comparing ids. receiver is set only after Accept succeeds.
  RWinSocket* sender = nullptr;
  RWinSocket* receiver = nullptr;
  uint64_t total = 0;
  uint64_t sent = 0;
  uint64_t received = 0;
  // Both buffers live as long as the run and are reused by each following call, so no allocation
  // falls inside the timed part.
  std::vector<char> out = std::vector<char>(BlockSize, 'x');
  std::vector<char> in = std::vector<char>(BlockSize);
  bool failed = false;
  bool connected = false;

  // Compares in 64 bits before narrowing to int. With a total of 3145728 and 2621440 done, 524288
  // is left and returned; with nothing done the result is 1048576.
  int NextLength(uint64_t done) const {
    uint64_t left = total - done;
    return static_cast<int>(left < static_cast<uint64_t>(BlockSize) ? left : BlockSize);
  }
  // Starts one send, or nothing once sent has reached total. A result other than SE_OK sets
  // failed, which ends the wait in MeasureLayer.
  void SendMore() {
    if (sent < total && sender->SendRaw(out.data(), NextLength(sent), nullptr) != SE_OK)
      failed = true;
  }
  void ReceiveMore() {
    if (received < total &&
        receiver->ReceiveRaw(in.data(), NextLength(received), nullptr, 0) != SE_OK)
      failed = true;
  }
};

// Hands MeasureLayer's local state to the window procedure, which has no parameter for it.
LayerRun* run = nullptr;

LRESULT OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_SocketNotify || !run) return DefWindowProc(window, message, wParam, lParam);
  uint32_t id;
  int kind, code;
  RWinSocket::DecodeNotify(wParam, lParam, id, kind, code);
  // All the sockets notify the same window, so the id tells whose event this is.
  if (run->sender && id == run->sender->Id && kind == SE_CONNECT) {
    run->connected = code == SE_OK;
    run->failed |= code != SE_OK;
  } else if (run->sender && id == run->sender->Id && kind == SE_SEND) {
    // Each completion is counted before the next call is made, because NextLength works from the
    // updated count. This chain keeps the transfer going without a loop here.
    if (code != SE_OK) run->failed = true;
    run->sent += run->sender->SendDone;
    run->SendMore();
  } else if (run->receiver && id == run->receiver->Id && kind == SE_RECEIVE) {
    if (code != SE_OK) run->failed = true;
    run->received += run->receiver->RecvDone;
    run->ReceiveMore();
  }
  return 0;
}

// Returns bytes per second, or 0 when the run fails.
double MeasureLayer(uint64_t total) {
  HWND owner = CreateProcWindow(OwnerProc, 0);
  LayerRun state;
  state.total = total;
  run = &state;
  RWinSocket listener(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  RWinSocket sender(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  RWinSocket receiver(nullptr, owner, WM_SocketNotify, RWinSocket::Stream);
  state.sender = &sender;
  // The port is read back only after Listen succeeds; the order of the || operands guarantees
  // that.
  if (listener.Listen(0, 0) != SE_OK ||
      sender.Connect("127.0.0.1", listener.GetLocalPort(), 0) != SE_OK) {
    std::fprintf(stderr, "socket layer: cannot listen or connect\n");
    return 0;
  }
  // The result is not needed: a wait that runs out leaves connected false, which the next test
  // catches.
  platform::RunMessageLoopUntil([&] { return state.connected || state.failed; }, 5000);
  if (!state.connected ||
      !platform::RunMessageLoopUntil([&] { return receiver.Accept(listener) == SE_OK; }, 5000)) {
    std::fprintf(stderr, "socket layer: no connection\n");
    return 0;
  }
  state.receiver = &receiver;

  auto start = std::chrono::steady_clock::now();
  // Starts both chains; from here OwnerProc issues every further call while the loop runs.
  state.ReceiveMore();
  state.SendMore();
  // Waits on received rather than sent, so the time covers delivery of the last byte.
  platform::RunMessageLoopUntil([&] { return state.received >= total || state.failed; },
                                600000);
  double seconds = Seconds(std::chrono::steady_clock::now() - start);
  // Cleared before the window goes, so messages sent during its destruction fall through to
  // DefWindowProc.
  run = nullptr;
  DestroyWindow(owner);
  if (state.failed || state.received != total) {
    std::fprintf(stderr, "socket layer: transfer failed after %llu bytes\n",
                 static_cast<unsigned long long>(state.received));
    return 0;
  }
  return static_cast<double>(total) / seconds;
}

// ---- the plain blocking pair, two threads ----

double MeasurePlain(uint64_t total) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still zero at bind, so the system picks a port and getsockname writes it into
  // address for connect.
  unsigned int length = sizeof address;
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0 || ::bind(listener, &address, sizeof address) != 0 ||
      ::listen(listener, 1) != 0 || ::getsockname(listener, &address, &length) != 0) {
    std::fprintf(stderr, "plain pair: cannot listen\n");
    return 0;
  }
  int writer = ::socket(AF_INET, SOCK_STREAM, 0);
  // Connecting before accept works in one thread because the kernel completes the handshake from
  // the listen backlog.
  if (::connect(writer, &address, sizeof address) != 0) {
    std::fprintf(stderr, "plain pair: cannot connect\n");
    return 0;
  }
  int reader = ::accept(listener, nullptr, nullptr);
  ::close(listener);

  auto start = std::chrono::steady_clock::now();
  // Blocking writes stall once the socket buffers fill, so sending needs its own thread while this
  // one reads.
  std::thread sending([&] {
    std::vector<char> block(Chunk, 'x');
    for (uint64_t done = 0; done < total;) {
      // A write may be partial, so the remainder is worked out afresh each time and the last write
      // never passes total.
      size_t want = total - done < Chunk ? static_cast<size_t>(total - done) : Chunk;
      ssize_t n = ::write(writer, block.data(), want);
      if (n <= 0) break;
      done += static_cast<uint64_t>(n);
    }
  });
  uint64_t received = 0;
  std::vector<char> block(Chunk);
  while (received < total) {
    ssize_t n = ::read(reader, block.data(), Chunk);
    if (n <= 0) break;
    received += static_cast<uint64_t>(n);
  }
  // The thread uses writer and total by reference, so it must end before the socket is closed.
  sending.join();
  double seconds = Seconds(std::chrono::steady_clock::now() - start);
  ::close(writer);
  ::close(reader);
  if (received != total) {
    std::fprintf(stderr, "plain pair: transfer failed\n");
    return 0;
  }
  return static_cast<double>(total) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  // A zero or non-numeric argument falls back to the default.
  if (megabytes == 0) megabytes = 1024;
  uint64_t total = megabytes << 20;
  double layer = MeasureLayer(total);
  double plain = MeasurePlain(total);
  std::printf("bytes moved:           %llu\n", static_cast<unsigned long long>(total));
  // Rates use decimal megabytes while the argument counts binary ones: 1024 moved in one second
  // prints 1073.7.
  std::printf("RWinSocket, one loop:  %.1f MB/s\n", layer / 1e6);
  std::printf("plain blocking pair:   %.1f MB/s\n", plain / 1e6);
  std::printf("ratio:                 %.2f\n", plain > 0 ? layer / plain : 0.0);
  // A failed run reports a rate of 0, so the exit code is 0 only when both were measured.
  return layer > 0 && plain > 0 ? 0 : 1;
}
