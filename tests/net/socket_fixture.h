// A test's owner window for socket notices, trace lines and status reports, the manual clock,
// and helpers that drive the one loop.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messages/messages.h"
#include "net/win_socket.h"

struct Notice {
  uint32_t id;
  int kind;
  int code;
  bool operator==(const Notice& other) const {
    return id == other.id && kind == other.kind && code == other.code;
  }
};
std::ostream& operator<<(std::ostream& out, const Notice& notice);

class SocketFixture : public ::testing::Test {
 public:
  static std::vector<Notice> notices;
  static std::vector<std::string> traceLines;
  static std::vector<RStatusStr> statuses;

 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the loop (real time) until done() or the limit.
  bool RunUntil(const std::function<bool()>& done, int milliseconds = 5000);
  bool WaitFor(const Notice& notice, int milliseconds = 5000);
  bool Seen(const Notice& notice) const;
  std::vector<Notice> NoticesOf(uint32_t id) const;
  // Moves the manual clock one second at a time and lets every tick run.
  void Tick(int seconds = 1);
  // Lets what is queued now, and what the sockets report meanwhile, run for a moment.
  void Settle(int milliseconds = 50);

  // A listener of the layer and an accepted connection with a plain peer on the other end.
  struct AcceptedPair {
    std::unique_ptr<RWinSocket> listener;
    std::unique_ptr<RWinSocket> server;
    int peer = -1;
  };
  AcceptedPair Accepted();
  // The test closes this peer itself.
  void Forget(int fd);

  HWND owner = nullptr;

 private:
  std::vector<int> peers_;
};
