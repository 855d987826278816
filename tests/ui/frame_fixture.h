// The real main frame with its status bar, started on a temporary TARVIX folder (named by the
// environment variable TARVIX) with the server listening on a port of the system's choice, and
// loopback clients to connect to it. The loop is run by the test.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "owl/qt_test_app.h"
#include "platform/message_loop.h"
#include "platform/owl/dialog.h"
#include "platform/profile.h"
#include "server/ftp_manager.h"
#include "server/ftp_security.h"
#include "session/ftp_session.h"
#include "support/loopback.h"
#include "support/temp_drive.h"
#include "ui/ftps_logger.h"
#include "ui/ftps_window.h"
#include "ui/ini_location.h"
#include "ui/status_bar.h"
#include "ui/switches.h"
#include "ui/tarvix_app.h"

class FrameFixture : public ::testing::Test {
 protected:
  // The test configuration with more GLOBAL keys ("Key=value\r\n" each).
  static std::string Ini(const std::string& global = "") {
    return "[GLOBAL]\r\nVersion=2.1.0.3\r\nPortNr=0\r\nMaxNrUsers=10\r\nMaxNrAnonymous=5\r\n" +
           global + "[USER=Anonymous]\r\nHomeDir=c:\\\r\n";
  }

  void Start(const std::string& iniText = Ini()) {
    TestQtApplication();
    // A file made "beside the program" would land in the build folder.
    ASSERT_FALSE(IsReadableFile(ProgramFolder() + "TARVIX.INI"));
    drive = std::make_unique<testsupport::TempDrive>(iniText);
    setenv("TARVIX", drive->Folder().c_str(), 1);
    app = std::make_unique<RTarvixApp>();
    ASSERT_TRUE(app->CreateMainWindow());
    frame = app->GetFrame();
  }

  void TearDown() override {
    for (int fd : clients) loopback::Close(fd);
    clients.clear();
    app.reset();
    frame = nullptr;
    unsetenv("TARVIX");
    SetModalRunner(nullptr);
    RFTPSComInterp::ExitPending = 0;
    StartHiddenSwitch = StartIconicSwitch = NoExitQuestionSwitch = 0;
    Settle(100);
    drive.reset();
  }

  // Runs the message core and Qt's events until done() or the time is up.
  bool RunUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loopback::WaitReadable(platform::MessageLoopDescriptor(), 5);
      platform::DispatchPendingMessages();
      QCoreApplication::processEvents();
    }
    return true;
  }
  void Settle(int milliseconds) { RunUntil([] { return false; }, milliseconds); }

  unsigned short Port() const { return frame->GetManager() ? frame->GetManager()->GetListenPort() : 0; }

  // A client connected to the server (to its listening port, or to the one given); the frame's
  // caption counts it once it is accepted.
  int Connect(unsigned short port = 0) {
    int fd = loopback::Connect(port ? port : Port());
    EXPECT_GE(fd, 0);
    clients.push_back(fd);
    return fd;
  }
  void Disconnect(int fd) {
    loopback::Close(fd);
    clients.erase(std::remove(clients.begin(), clients.end(), fd), clients.end());
  }
  bool WaitForSessions(int count) {
    return RunUntil([&] { return frame->GetManager() && frame->GetManager()->GetSessionCount() == count; });
  }

  std::string ScreenText() const { return frame->GetLogger()->GetHandle()->GetText(); }
  std::vector<std::string> ScreenLines() const {
    std::vector<std::string> lines;
    std::string text = ScreenText();
    size_t start = 0, end;
    while ((end = text.find("\r\n", start)) != std::string::npos) {
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }
  int CountLines(const std::string& part) const {
    int count = 0;
    for (const std::string& line : ScreenLines()) count += line.find(part) != std::string::npos;
    return count;
  }
  std::string Gadget(int id) const { return frame->GetStatusBar()->GetText(id); }

  std::unique_ptr<testsupport::TempDrive> drive;
  std::unique_ptr<RTarvixApp> app;
  RFTPSWindow* frame = nullptr;
  std::vector<int> clients;
};
