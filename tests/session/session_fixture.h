// The fixture of the session tests: a temporary drive C:, the stand-in frame answering from a
// FakeAccount, a listening port, and clients that connect to it over loopback.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/message_loop.h"
#include "session/fake_account.h"
#include "support/loopback_client.h"
#include "session/session_frame.h"
#include "support/temp_drive.h"

namespace sessiontest {

using testsupport::ClientListener;
using testsupport::ClientSocket;
using testsupport::FtpClient;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RFTPSComInterp::SetMaxUsers(-1, -1);
    RFTPSComInterp::SetTimeouts(600, 15);
    RFTPSComInterp::ExitPending = 0;
    RFTPSComInterp::LookupIPNames = 0;
    frame.Answerer = [this](RSecurityQueryStr& query) { account.Answer(query); };
    port = frame.Listen();
    ASSERT_NE(port, 0);
  }
  void TearDown() override {
    frame.DeleteSessions();
    platform::SetManualClock(false);
  }

  // Connects and returns the greeting's lines.
  std::vector<std::string> Connect(FtpClient& client) {
    EXPECT_TRUE(client.Connect(port));
    return client.Reply();
  }
  // Connects and logs BOB in (home from the account).
  void ConnectAndLogin(FtpClient& client, const std::string& user = "BOB",
                       const std::string& password = "secret") {
    Connect(client);
    EXPECT_EQ(client.Login(user, password).substr(0, 4), "230 ");
  }
  // The one session the frame holds for the last client.
  RFTPSComInterp* Session() const { return frame.Last(); }
  // Runs the loop until the session list has `count` sessions.
  bool WaitSessions(size_t count, int timeoutMs = 5000) {
    return platform::RunMessageLoopUntil([&] { return frame.Sessions.size() == count; },
                                         timeoutMs);
  }
  // Runs the loop for a moment so that posted work is done.
  void Settle(int milliseconds = 50) { platform::RunMessageLoopFor(milliseconds); }
  // With the manual clock: one second at a time, so every tick is handled.
  void PassSeconds(int seconds) {
    platform::AdvanceClockDispatching(static_cast<uint64_t>(seconds) * 1000);
    Settle(20);
  }

  testsupport::TempDrive drive;
  FakeAccount account;
  SessionFrame frame;
  unsigned short port = 0;
};

}  // namespace sessiontest
