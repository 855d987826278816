// The fixture of the server manager's end-to-end tests: a temporary TARVIX folder with the
// accounts below, a fake frame running the manager and the account database on a free loopback
// port, and helpers to connect and log in.
//
// Accounts: anonymous (home c:\pub), BOB with password "secret" (home c:\home\bob), and on IP
// home 1 (local address 127.0.0.2) BOB with password "other" (home c:\home\bob1).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "server/ftp_security.h"
#include "server/manager_clients.h"
#include "support/fake_frame.h"
#include "support/temp_drive.h"

namespace managertest {

inline constexpr char kBanner[] = "Tarvix FTP-Server v2.1 for WinSock ready...";

struct IniOptions {
  std::string global{};  // extra GLOBAL lines, each ending in "\r\n"
  std::string signOnOff =
      "SignOn1=Welcome %name at %time\r\n"
      "SignOn2=You are user %unow of %MaxUsers\r\n"
      "SignOff1=Bye %name\r\n"
      "SignOff2=You stored %fup files\r\n";
  std::string sections{};  // extra sections
};

inline std::string FixtureIni(const IniOptions& options = {}) {
  const std::string secret = CryptPassword("secret", "ab");
  const std::string other = CryptPassword("other", "cd");
  return "[GLOBAL]\r\nVersion=2.1.0.3\r\nPortNr=0\r\n" + options.global +
         "[SIGNONOFF]\r\n" + options.signOnOff +
         "[IP-HOMES]\r\nIP1=127.0.0.2\r\n"
         "[USER=Anonymous]\r\nHomeDir=c:\\pub\r\nAccess1=c:\\pub,RL\r\n"
         "[USER=BOB]\r\nPassword=" + secret + "\r\nHomeDir=c:\\home\\bob\r\n"
         "Access1=c:\\home\\bob,RWMCDL\r\n"
         "[USER=BOB@1]\r\nPassword=" + other + "\r\nHomeDir=c:\\home\\bob1\r\n" +
         options.sections;
}

class ManagerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    clients_.clear();
    frame_.reset();
    drive_.reset();
    platform::SetManualClock(false);
    platform::SetClockSpeed(1);
    platform::SetBeepHook(nullptr);
  }

  // From now on beeps_ counts the warning beeps.
  void CountBeeps() {
    platform::SetBeepHook([this](UINT) { ++beeps_; });
  }

  // Writes the configuration, builds the drive and starts the server (which must come on line
  // unless told otherwise).
  void Start(const std::string& ini = FixtureIni(), bool security = true,
             bool mustListen = true) {
    drive_ = std::make_unique<testsupport::TempDrive>(ini);
    drive_->MakeDir("pub");
    drive_->MakeDir("home/bob");
    drive_->MakeDir("home/bob1");
    frame_ = std::make_unique<testsupport::FakeFrame>(drive_->IniPath());
    frame_->StartServer(security);
    if (mustListen) {
      ASSERT_NE(frame_->Port(), 0) << frame_->LogText();
    }
  }

  RawClient& Connect(const std::string& address = "127.0.0.1",
                     const std::string& bindAddress = "") {
    clients_.push_back(std::make_unique<RawClient>(address, frame_->Port(), bindAddress));
    EXPECT_TRUE(clients_.back()->Connected());
    return *clients_.back();
  }

  // Connects and reads the greeting.
  RawClient& ConnectGreeted(const std::string& address = "127.0.0.1") {
    RawClient& client = Connect(address);
    std::vector<std::string> greeting = client.ReadReply();
    EXPECT_FALSE(greeting.empty());
    if (!greeting.empty()) {
      EXPECT_EQ(greeting.back().substr(0, 4), "220 ");
    }
    return client;
  }

  // USER and PASS; the reply to PASS.
  std::vector<std::string> Login(RawClient& client, const std::string& user,
                                 const std::string& password) {
    client.Command("USER " + user);
    return client.Command("PASS " + password);
  }

  ProcessResult Ftplib(const std::string& body, const std::string& host = "127.0.0.1") {
    return RunFtplib(host, frame_->Port(), body);
  }

  // Runs the loop until the manager holds `count` sessions.
  bool WaitForSessions(int count, int timeoutMs = 5000) {
    struct Wait {
      testsupport::FakeFrame* frame;
      int count;
    } wait{frame_.get(), count};
    return LoopUntil(
        [](void* context) {
          auto* w = static_cast<Wait*>(context);
          return w->frame->Manager() && w->frame->Manager()->GetSessionCount() == w->count;
        },
        &wait, timeoutMs);
  }

  // Steps the manual clock one second at a time, running the loop after each.
  static void AdvanceSeconds(int seconds) {
    platform::AdvanceClockDispatching(static_cast<uint64_t>(seconds) * 1000);
  }

  std::unique_ptr<testsupport::TempDrive> drive_;
  std::unique_ptr<testsupport::FakeFrame> frame_;
  std::vector<std::unique_ptr<RawClient>> clients_;
  int beeps_ = 0;
};

// "(nnnnnn) " followed by `rest`, as a regular expression on a whole log line.
inline bool MatchesSessionLine(const std::string& line, const std::string& restPattern) {
  return std::regex_match(line, std::regex("\\(\\d{6}\\) " + restPattern));
}

// True when one of the frame's log lines of `kind` that hold `part` matches "(nnnnnn) " and
// `restPattern`.
inline bool HasSessionLine(const testsupport::FakeFrame& frame, const std::string& part, int kind,
                           const std::string& restPattern) {
  for (const std::string& line : frame.LogLinesWith(part, kind))
    if (MatchesSessionLine(line, restPattern)) return true;
  return false;
}

}  // namespace managertest
