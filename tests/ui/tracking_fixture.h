// The real frame with the user-tracking window open over it, accounts to log in to, files to
// move, and raw FTP control connections (the manager tests' client) whose conversations run the
// loop while they wait.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "server/ftp_security.h"
#include "server/manager_clients.h"
#include "ui/frame_fixture.h"
#include "ui/info_win.h"
#include "ui/list_box.h"
#include "ui/user_info.h"

class TrackingFixture : public FrameFixture {
 protected:
  using Client = managertest::RawClient;

  static std::string TrackingIni(const std::string& global = "", const std::string& more = "") {
    return "[GLOBAL]\r\nVersion=2.1.0.3\r\nPortNr=0\r\nMaxNrUsers=100\r\nMaxNrAnonymous=100\r\n" +
           global +
           "[USER=Anonymous]\r\nHomeDir=c:\\pub\r\nAccess1=c:\\pub,RL\r\n"
           "[USER=JOE]\r\nPassword=" + std::string(CryptPassword("secret", "ab")) +
           "\r\nHomeDir=c:\\pub\r\nAccess1=c:\\pub,RWLMP\r\n"
           "[USER=ANN]\r\nPassword=" + std::string(CryptPassword("other", "cd")) +
           "\r\nHomeDir=c:\\pub\r\nAccess1=c:\\pub,RL\r\n" + more;
  }

  void StartTracking(const std::string& ini = TrackingIni()) {
    Start(ini);
    drive->WriteFile("pub/small.txt", "hello\r\n");
  }

  // File > User Info...
  RFTPUserInfo* Open() {
    frame->CmUserInfo();
    info = RFTPUserInfo::GetInstance();
    EXPECT_NE(info, nullptr);
    Settle(20);
    return info;
  }

  // A control connection, greeted; from bindAddress when given.
  std::unique_ptr<Client> Arrive(const std::string& bindAddress = "") {
    auto client = std::make_unique<Client>("127.0.0.1", Port(), bindAddress);
    EXPECT_TRUE(client->Connected());
    std::vector<std::string> greeting = client->ReadReply();
    EXPECT_FALSE(greeting.empty());
    return client;
  }
  // Arrived and logged in ("anonymous" logs in with an e-mail address).
  std::unique_ptr<Client> LoggedIn(const std::string& user, const std::string& password) {
    auto client = Arrive();
    client->Command("USER " + user);
    std::vector<std::string> reply = client->Command("PASS " + password);
    EXPECT_FALSE(reply.empty());
    if (!reply.empty()) {
      EXPECT_EQ(reply.back().substr(0, 3), "230") << reply.back();
    }
    return client;
  }

  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    RListBox* list = info->GetSessionList();
    for (NativeInt i = 0; i < list->GetCount(); ++i) rows.push_back(list->ItemText(i));
    return rows;
  }
  // The row's columns, split at its tabs.
  static std::vector<std::string> Columns(const std::string& row) {
    std::vector<std::string> columns;
    size_t start = 0, tab;
    while ((tab = row.find('\t', start)) != std::string::npos) {
      columns.push_back(row.substr(start, tab - start));
      start = tab + 1;
    }
    columns.push_back(row.substr(start));
    return columns;
  }
  bool WaitForRows(size_t count) {
    return RunUntil([&] { return Rows().size() == count; });
  }
  // The session number of the client's session, from the manager's list order.
  RSessionId IdOfRow(size_t row) const { return info->GetSessionIds().at(row); }
  std::string Detail(int id) const { return info->DetailText(id); }
  bool KillEnabled() const {
    return info->ControlWithId(RFTPUserInfo::IDC_KILLUSER)->IsWindowEnabled();
  }
  std::string CommandsText() const {
    RInfoWin* commands = info->GetCommandsWindow();
    return commands ? commands->GetLog()->GetHandle()->GetText() : std::string();
  }

  RFTPUserInfo* info = nullptr;
};
