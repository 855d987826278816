// The account database over a temporary TARVIX.INI, with a window standing in for the frame
// that collects log lines and counts WM_IniFileError.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "messages/messages.h"
#include "platform/message_loop.h"
#include "platform/profile.h"
#include "server/ftp_security.h"
#include "support/temp_drive.h"

namespace securitytest {

// Puts questions to a real RFTPSSecurity that reads an INI file on a temporary drive. Ask copies
// the test's text into a query, has the database answer in place and returns the result by value.
// Reports come back the other way, as messages to a window whose procedure finds its object
// through the window's user data and keeps log lines and error notices for the test. The window
// has to exist before the database is opened, which gets its handle, and must outlive it.
constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1

inline uint32_t Address(int a, int b, int c, int d) {
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
         static_cast<uint32_t>(c) << 8 | static_cast<uint32_t>(d);
}

struct LoggedLine {
  int Kind;
  std::string Text;
};

class SecurityDatabase {
 public:
  explicit SecurityDatabase(const std::string& ini) : drive_(ini) {
    window_ = CreateProcWindow(&SecurityDatabase::Procedure, reinterpret_cast<LONG_PTR>(this));
    Open();
  }
  ~SecurityDatabase() {
    security_.reset();
    DestroyWindow(window_);
  }

  void Open() {
    security_.reset();
    security_ = std::make_unique<RFTPSSecurity>(window_, drive_.IniPath().c_str(), nullptr);
  }

  // Replaces the file; the lists are loaded again as the setups make them.
  void Rewrite(const std::string& ini) {
    drive_.WriteIni(ini);
    security_->Reload();
  }

  RSecurityQueryStr Ask(uint32_t type, const std::string& user, const std::string& data = "",
                        uint32_t localIP = kLoopback) {
    RSecurityQueryStr query{};
    query.Type = static_cast<decltype(query.Type)>(type);
    query.Result = 1;  // senders preset yes; the database must decide
    // The struct is zeroed, so copying one byte less than the field keeps the terminator; longer
    // text is cut.
    std::strncpy(query.User, user.c_str(), sizeof(query.User) - 1);
    query.LocalIP = localIP;
    std::strncpy(query.Data, data.c_str(), sizeof(query.Data) - 1);
    security_->Query(query);
    return query;
  }

  int Allowed(uint32_t type, const std::string& user, const std::string& data = "",
              uint32_t localIP = kLoopback) {
    return Ask(type, user, data, localIP).Result;
  }

  // WM_IniFileError notices posted since the last call.
  int TakeIniFileErrors() {
    // Posted notices reach the procedure only when the queue is dispatched; before that the count
    // would be too low.
    platform::DispatchPendingMessages();
    const int errors = iniFileErrors_;
    iniFileErrors_ = 0;
    return errors;
  }

  std::string Ini() const { return drive_.ReadIni(); }
  bool LogHolds(const std::string& part, int kind) const {
    for (const LoggedLine& line : log_)
      if (line.Kind == kind && line.Text.find(part) != std::string::npos) return true;
    return false;
  }

  RFTPSSecurity& Security() { return *security_; }
  testsupport::TempDrive& Drive() { return drive_; }
  std::vector<LoggedLine>& Log() { return log_; }

 private:
  static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<SecurityDatabase*>(GetWindowLongPtr(window, GWLP_USERDATA));
    // Messages sent while the window is being created can come before the pointer is set.
    if (!self) return DefWindowProc(window, message, wParam, lParam);
    if (message == WM_LogMessage) {
      self->log_.push_back({static_cast<int>(wParam), reinterpret_cast<const char*>(lParam)});
      return 0;
    }
    if (message == WM_IniFileError) {
      ++self->iniFileErrors_;
      return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
  }

  testsupport::TempDrive drive_;
  HWND window_ = nullptr;
  std::unique_ptr<RFTPSSecurity> security_;
  std::vector<LoggedLine> log_;
  int iniFileErrors_ = 0;
};

}  // namespace securitytest
