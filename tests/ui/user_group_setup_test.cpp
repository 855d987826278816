// Setup > Users... and Groups... on the real frame: the dialog answered by the modal runner,
// what it writes to TARVIX.INI, and what the next FTP command of a loopback client meets.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/owl/beep.h"
#include "platform/owl/button.h"
#include "platform/owl/edit.h"
#include "platform/owl/list_box.h"
#include "platform/owl/message_box.h"
#include "ui/setup_dialog_fixture.h"
#include "ui/menu_ids.h"
#include "ui/picture.h"
#include "ui/user_group_ids.h"
#include "ui/user_group_setup.h"

namespace {

// Two users (one of them also on IP home 1), two groups and their rules.
std::string AccountsIni(const std::string& more = "") {
  return "[GLOBAL]\r\nVersion=2.1.0.3\r\nPortNr=0\r\n"
         "[IP-HOMES]\r\nIP1=127.0.0.2\r\n"
         "[USER=alice]\r\nPassword=" + std::string(CryptPassword("alicepw", "qz")) + "\r\n"
         "HomeDir=c:\\\r\nAccess1=c:\\,RWLPC\r\nAccess2=c:\\pub,RLP\r\n" + more +
         "[USER=bob]\r\nGroup=staff\r\nHomeDir=c:\\\r\nAccess1=c:\\,RLP\r\n"
         "[USER=bob@1]\r\nPassword=" + std::string(CryptPassword("homepw", "ab")) + "\r\n"
         "HomeDir=c:\\pub\r\nAccess1=c:\\,RLP\r\n"
         "[GROUP=staff]\r\nPassword=" + std::string(CryptPassword("staffpw", "cd")) + "\r\n"
         "Access1=c:\\pub,RWLP\r\n"
         "[GROUP=admins]\r\nHomeDir=c:\\\r\nAccess1=c:\\,RWMCDLEP\r\n";
}

// Drives the dialog and the FTP server it configures from one test. StartAccounts comes first,
// since RunSetup and the client calls need its file and server. A client can talk to the server
// after the dialog has closed or while it is still open.
class UserGroupSetup : public SetupDialogFixture {
 public:
  void StartAccounts(const std::string& more = "") {
    StartSetup(AccountsIni(more));
    // Several entries use c:\pub as home directory or rule path, so the folder has to exist before
    // a client logs in or changes to it.
    drive->MakeDir("pub");
  }

  // Runs Setup > Users... (or Groups...) with `work` as the operator.
  void RunSetup(int command, const std::function<void(RFTPSetupUserGroup&)>& work) {
    SetupDialogFixture::RunSetup<RFTPSetupUserGroup>(command, work);
  }

  // What the operator does: selects a line, types into a field, clicks a button.
  static void Select(RFTPSetupUserGroup& d, const std::string& line) {
    // Setting the index does not tell the dialog, so the selection notification is sent by hand
    // afterwards. A line that is not in the list gives a negative index, which then acts like
    // SelectNone, so the text must match a listed line apart from case.
    d.GetEntries()->SetSelIndex(d.GetEntries()->FindExactString(line.c_str(), -1));
    d.EvCommand(IDC_ENTRY_LIST, nullptr, LBN_SELCHANGE);
  }
  // No line selected: the editor is cleared for a new entry.
  static void SelectNone(RFTPSetupUserGroup& d) {
    d.GetEntries()->SetSelIndex(-1);
    d.EvCommand(IDC_ENTRY_LIST, nullptr, LBN_SELCHANGE);
  }
  // The id must belong to an edit control: for another kind of control the cast gives null, and
  // the callers use the result directly.
  static TEdit* Field(RFTPSetupUserGroup& d, int id) {
    return dynamic_cast<TEdit*>(d.ControlWithId(id));
  }
  // Replaces the whole text instead of appending to it. No notification is sent by hand here, and
  // RestoreFollowsUnstoredChanges expects the change to be noticed from this call alone.
  static void Type(RFTPSetupUserGroup& d, int id, const char* text) {
    Field(d, id)->SetText(text);
  }
  // The lines of this list are the bare paths. The rights of the selected rule appear in check
  // boxes such as IDC_RULE_MAKE.
  static TListBox* Rules(RFTPSetupUserGroup& d) {
    return dynamic_cast<TListBox*>(d.ControlWithId(IDC_RULE_LIST));
  }
  static std::vector<std::string> Lines(TListBox* list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list->GetCount(); ++i) lines.push_back(list->GetString(i));
    return lines;
  }
  static bool RestoreEnabled(RFTPSetupUserGroup& d) {
    return d.ControlWithId(IDC_RESTORE)->IsWindowEnabled();
  }

  // The reply to one command line of a client, up to its last line ("NNN text").
  std::string Command(int fd, const std::string& line) {
    // An empty line sends nothing and only waits for a reply. Login uses this for the greeting and
    // Upload for the second reply of a transfer.
    if (!line.empty()) {
      EXPECT_TRUE(loopback::SendLine(fd, line));
    }
    std::string reply;
    // Tells whether the last complete line ends the reply, which needs a space after the code.
    // After "230-Hi\r\n" the fourth character is '-', so the wait goes on. Once "230 Ok\r\n"
    // follows, end is 14 and start is 8, and the character at 11 is a space.
    auto complete = [&] {
      if (loopback::IsReadable(fd)) reply += loopback::ReceiveNow(fd);
      size_t end = reply.rfind("\r\n");
      if (end == std::string::npos) return false;
      // The search starts before the final line break so that it finds the previous one; from end
      // itself it would find the same break again.
      size_t start = reply.rfind("\r\n", end - 1);
      start = start == std::string::npos ? 0 : start + 2;
      return end - start >= 4 && reply[start + 3] == ' ';
    };
    EXPECT_TRUE(RunUntil(complete)) << line << " got " << reply;
    size_t end = reply.rfind("\r\n");
    size_t start = reply.rfind("\r\n", end - 1);
    start = start == std::string::npos ? 0 : start + 2;
    // The whole last line is kept because the code alone is not enough for PASV, whose reply also
    // carries the port.
    lastReply = reply.substr(start, end - start);
    return lastReply.substr(0, 3);
  }
  // Connects to the server at address and logs in; the code of PASS's reply (and fd).
  std::string Login(const char* user, const char* password, int& fd,
                    const char* address = "127.0.0.1") {
    fd = loopback::Connect(Port(), address);
    EXPECT_GE(fd, 0);
    clients.push_back(fd);
    // The greeting has to be read before USER is sent, or its 220 would be taken for the reply to
    // USER and each later reply would be one command behind.
    EXPECT_EQ(Command(fd, ""), "220");
    // The reply to USER is not checked, so a refused account shows up only in the code that PASS
    // returns.
    Command(fd, std::string("USER ") + user);
    return Command(fd, std::string("PASS ") + password);
  }
  std::string LoginCode(const char* user, const char* password, const char* address = "127.0.0.1") {
    int fd = -1;
    std::string code = Login(user, password, fd, address);
    Disconnect(fd);
    return code;
  }

  // Uploads bytes as name over a passive data connection of a logged-in client; the code of
  // the transfer's last reply.
  std::string Upload(int fd, const char* name, const std::string& bytes) {
    // Success gives a three-digit code. A failure before that gives the name of the step or the
    // server's whole reply line, so a failed comparison with "226" shows where the transfer
    // stopped.
    if (Command(fd, "PASV") != "227") return "PASV";
    unsigned a, b, c, d, high, low;
    const size_t open = lastReply.find('(');
    if (open == std::string::npos ||
        std::sscanf(lastReply.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &a, &b, &c, &d, &high,
                    &low) != 6)
      return lastReply;
    // The last two numbers are the high and low byte of the port: "(127,0,0,1,4,210)" gives 4 *
    // 256 + 210 = 1234. The four address numbers are parsed only to reach them.
    const int data = loopback::Connect(static_cast<unsigned short>(high * 256 + low));
    if (data < 0) return "connect";
    if (Command(fd, std::string("STOR ") + name) != "150") {
      loopback::Close(data);
      return lastReply;
    }
    // Small enough for the host's socket buffers: sent whole before the server reads it.
    const bool sent = loopback::SendAll(data, bytes);
    // Closing the data connection marks the end of the file. It must come before the wait for the
    // final reply, because the server cannot finish the transfer until it sees the end.
    loopback::Close(data);
    return sent ? Command(fd, "") : "send";
  }

  // Last line of the latest reply, without its line break. Each Command overwrites it, so it must
  // be read before the next one is sent.
  std::string lastReply;
};

TEST_F(UserGroupSetup, ListsEntriesAndIsPhotographed) {
  StartAccounts();
  RunSetup(CM_SETUPUSERS, [&](RFTPSetupUserGroup& d) {
    EXPECT_EQ(d.GetCaption(), "Setup Users");
    EXPECT_EQ(d.ControlWithId(IDC_ENTRY_BOX)->GetText(), "Users");
    // The file has alice, bob and bob@1 in that order, so the list is sorted: '[' comes before the
    // lower-case letters and puts the home line first.
    EXPECT_EQ(Lines(d.GetEntries()),
              (std::vector<std::string>{"[127.0.0.2] bob", "alice", "bob"}));
    // The first line is loaded: the home user, with its own section's rules.
    EXPECT_EQ(Field(d, IDC_USER_NAME)->GetText(), "bob");
    EXPECT_EQ(Field(d, IDC_PASSWORD)->GetText(), PasswordKept);
    EXPECT_EQ(Field(d, IDC_HOME_DIR)->GetText(), "c:\\pub");
    Select(d, "alice");
    EXPECT_EQ(Lines(Rules(d)), (std::vector<std::string>{"c:\\", "c:\\pub"}));
    EXPECT_EQ(d.ControlWithId(IDC_RULE_MAKE)->GetCheck(), BF_CHECKED);
    // Loading an entry fills the same fields an operator edits, and this must not count as a
    // change.
    EXPECT_FALSE(RestoreEnabled(d));
    Photograph(d, "users-setup");
  });
  RunSetup(CM_SETUPGROUPS, [&](RFTPSetupUserGroup& d) {
    EXPECT_EQ(d.GetCaption(), "Setup Groups");
    EXPECT_EQ(d.ControlWithId(IDC_ENTRY_BOX)->GetText(), "Groups");
    EXPECT_EQ(Lines(d.GetEntries()), (std::vector<std::string>{"admins", "staff"}));
    EXPECT_FALSE(d.ControlWithId(IDC_USER_NAME)->IsWindowEnabled());
    EXPECT_EQ(Field(d, IDC_GROUP_NAME)->GetText(), "admins");
    EXPECT_EQ(Lines(Rules(d)), (std::vector<std::string>{"c:\\"}));
    Photograph(d, "groups-setup");
  });
  EXPECT_EQ(beeps, 0);
}

TEST_F(UserGroupSetup, StoredEntriesCountAtTheNextCommand) {
  // Operator runs while the dialog is open, and Check runs after it has closed, against the file
  // and the running server. The server is not restarted in between, so a login in Check shows that
  // it uses the stored values.
  struct Case {
    const char* Name;
    std::function<void(RFTPSetupUserGroup&)> Operator;
    std::function<void(UserGroupSetup&)> Check;
  } cases[] = {
      {"a user named in the cleared editor logs in with its password only",
       [](RFTPSetupUserGroup& d) {
         SelectNone(d);
         Type(d, IDC_USER_NAME, "carol");
         Type(d, IDC_PASSWORD, "carolpw");
         Type(d, IDC_HOME_DIR, "c:\\pub\\");
         Click(d, IDC_STORE);
         // The store drops the trailing backslash and shows the shortened path in the field too.
         EXPECT_EQ(Field(d, IDC_HOME_DIR)->GetText(), "c:\\pub");
         EXPECT_GE(d.GetEntries()->FindExactString("carol", -1), 0);
       },
       [](UserGroupSetup& t) {
         const std::string hash = t.Value("USER=carol", "Password");
         // The stored value is a hash of 13 characters. Its first two are checked to be lower-case
         // letters, like the two-letter salts passed to CryptPassword in AccountsIni.
         ASSERT_EQ(hash.size(), 13u);
         EXPECT_TRUE(islower(hash[0]) && islower(hash[1])) << hash;
         EXPECT_EQ(t.LoginCode("carol", "carolpw"), "230");
         EXPECT_EQ(t.LoginCode("carol", "other"), "530");
       }},
      {"anonymous and all are spelled as the server's sections, anonymous without group or "
       "password",
       [](RFTPSetupUserGroup& d) {
         SelectNone(d);
         Type(d, IDC_USER_NAME, "ANONYMOUS");
         Type(d, IDC_GROUP_NAME, "staff");
         Type(d, IDC_PASSWORD, "secret");
         Type(d, IDC_HOME_DIR, "c:\\pub");
         Click(d, IDC_STORE);
         EXPECT_GE(d.GetEntries()->FindExactString("Anonymous", -1), 0);
         // The group typed above is cleared from the field by the store, and Check finds neither
         // Group nor Password in the section.
         EXPECT_EQ(Field(d, IDC_GROUP_NAME)->GetText(), "");
         SelectNone(d);
         Type(d, IDC_USER_NAME, "all");
         Type(d, IDC_HOME_DIR, "c:\\");
         Click(d, IDC_STORE);
         EXPECT_EQ(d.GetEntries()->GetString(d.GetEntries()->GetSelIndex()), "ALL");
         // FindExactString ignores case, so finding the line proves nothing about its spelling.
         // The string is read back to see the capital A.
         EXPECT_EQ(d.GetEntries()->GetString(d.GetEntries()->FindExactString("anonymous", -1)),
                   "Anonymous");
       },
       [](UserGroupSetup& t) {
         EXPECT_EQ(t.Value("USER=Anonymous", "HomeDir"), "c:\\pub");
         EXPECT_EQ(t.Value("USER=Anonymous", "Group"), "<missing>");
         EXPECT_EQ(t.Value("USER=Anonymous", "Password"), "<missing>");
         EXPECT_EQ(t.Value("USER=ALL", "HomeDir"), "c:\\");
         EXPECT_EQ(t.LoginCode("anonymous", "me@host.org"), "230");
       }},
      {"a right removed and two rules reordered",
       [](RFTPSetupUserGroup& d) {
         Select(d, "alice");
         // c:\pub up above c:\, and c:\ without its make right.
         Rules(d)->SetSelIndex(1);
         Click(d, IDC_RULE_UP);
         Rules(d)->SetSelIndex(1);
         d.ControlWithId(IDC_RULE_MAKE)->SetCheck(BF_UNCHECKED);
         // SetCheck changes only the box. The click has to be reported by hand for the dialog to
         // take the right out of the selected rule.
         d.EvCommand(IDC_RULE_MAKE, nullptr, BN_CLICKED);
         d.CmOk();
       },
       [](UserGroupSetup& t) {
         EXPECT_EQ(t.Value("USER=alice", "Access1"), "c:\\pub,RLP");
         EXPECT_EQ(t.Value("USER=alice", "Access2"), "c:\\,RWLP");
         int fd = -1;
         ASSERT_EQ(t.Login("alice", "alicepw", fd), "230");
         EXPECT_EQ(t.Command(fd, "MKD /made"), "550");
         // Neither rule has the make right now, so the command fails in both folders, while CWD
         // below shows that /pub itself is still reachable.
         EXPECT_EQ(t.Command(fd, "MKD /pub/made"), "550");
         EXPECT_EQ(t.Command(fd, "CWD /pub"), "250");
       }},
      {"a disabled account refuses the next login",
       [this](RFTPSetupUserGroup& d) {
         Select(d, "alice");
         // The answer for the nested dialog must be in place before the click, because that dialog
         // opens and closes within it.
         inner = [](TDialog& misc) {
           misc.ControlWithId(101)->SetCheck(BF_CHECKED);
           misc.CmOk();
         };
         Click(d, IDC_MISC);
         d.CmOk();
       },
       [](UserGroupSetup& t) {
         EXPECT_EQ(t.Value("USER=alice", "Enable"), "NO");
         EXPECT_EQ(t.LoginCode("alice", "alicepw"), "530");
       }},
      {"the IP-home user is edited in its own section",
       [](RFTPSetupUserGroup& d) {
         Select(d, "[127.0.0.2] bob");
         Type(d, IDC_PASSWORD, "newhomepw");
         d.CmOk();
       },
       [](UserGroupSetup& t) {
         // The new password must not end up in plain bob's section, which has none and relies on
         // the group.
         EXPECT_EQ(t.Value("USER=bob", "Password"), "<missing>");
         EXPECT_EQ(t.LoginCode("bob", "newhomepw", "127.0.0.2"), "230");
         EXPECT_EQ(t.LoginCode("bob", "homepw", "127.0.0.2"), "530");
         EXPECT_EQ(t.LoginCode("bob", "staffpw"), "230") << "bob elsewhere keeps his group's";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartAccounts();
    RunSetup(CM_SETUPUSERS, c.Operator);
    c.Check(*this);
    EXPECT_EQ(beeps, 0);
    // Ends this case's server and drive so that the next one starts from fresh accounts. The
    // framework calls TearDown once more after the test, so it has to allow a repeated call.
    TearDown();
  }
}

TEST_F(UserGroupSetup, NewEntryWithARuleFromItsDialogsCountsAtOnce) {
  StartAccounts();
  std::vector<std::string> dialogs;
  // One runner answers all three dialogs and is entered again while still running: the New and Add
  // clicks in the setup branch open dialogs that come back here before the click returns.
  SetModalRunner([&](TDialog& dialog) {
    dialogs.push_back(dialog.GetTemplateName());
    if (auto* setup = dynamic_cast<RFTPSetupUserGroup*>(&dialog)) {
      Click(*setup, IDC_NEW);
      EXPECT_EQ(setup->GetEntries()->GetString(setup->GetEntries()->GetSelIndex()), "dave");
      EXPECT_EQ(Value("USER=dave", "HomeDir"), "<missing>") << "a new entry has no keys yet";
      Type(*setup, IDC_PASSWORD, "davepw");
      Type(*setup, IDC_HOME_DIR, "c:\\pub");
      Click(*setup, IDC_ADD_RULE);
      EXPECT_EQ(Lines(Rules(*setup)), std::vector<std::string>{"c:\\pub"});
      setup->CmOk();
      return;
    }
    // The new-name dialog, then the rule path's.
    auto* text = dynamic_cast<TEdit*>(dialog.ControlWithId(101));
    ASSERT_NE(text, nullptr);
    // The count includes the current dialog: the setup is 1, the new name 2 and the rule path 3. A
    // further dialog opened in between would shift the texts.
    text->SetText(dialogs.size() == 2 ? "dave" : "c:\\pub\\");
    dialog.CmOk();
  });
  frame->EvCommand(CM_SETUPUSERS, nullptr, 0);
  // The runner refers to local variables of this test, so it must not outlive them.
  SetModalRunner(nullptr);
  ASSERT_EQ(dialogs.size(), 3u);
  // No rights were ticked, so RLP is what a new rule starts with. The path has lost the trailing
  // backslash that was typed.
  EXPECT_EQ(Value("USER=dave", "Access1"), "c:\\pub,RLP");
  int fd = -1;
  ASSERT_EQ(Login("dave", "davepw", fd), "230");
  EXPECT_EQ(Command(fd, "CWD /pub"), "250");
  EXPECT_EQ(Command(fd, "CWD /"), "550") << "no rule covers c:\\";
  Disconnect(fd);
  EXPECT_EQ(LoginCode("dave", "other"), "530");
}

// The option dialogs' OK reaches the section at the next store; Cancel changes nothing.
TEST_F(UserGroupSetup, OptionDialogsReachTheSection) {
  // Each case opens one option dialog from alice's entry. The first pair in Keys also decides
  // whether Restore is expected to be enabled, so it must be "<missing>" exactly when the dialog
  // is cancelled.
  struct Case {
    const char* Name;
    int Button;
    std::function<void(TDialog&)> Operator;
    std::vector<std::pair<const char*, const char*>> Keys;  // of USER=alice after OK
  } cases[] = {
      {"miscellaneous: the account disabled", IDC_MISC,
       [](TDialog& o) {
         o.ControlWithId(101)->SetCheck(BF_CHECKED);
         o.CmOk();
       },
       {{"Enable", "NO"}}},
      {"ratios in kilobytes", IDC_RATIOS,
       [](TDialog& o) {
         o.ControlWithId(101)->SetCheck(BF_CHECKED);
         o.EvCommand(101, nullptr, BN_CLICKED);
         o.ControlWithId(102)->SetCheck(BF_UNCHECKED);
         o.ControlWithId(103)->SetCheck(BF_CHECKED);
         dynamic_cast<TEdit*>(o.ControlWithId(106))->SetText("2");
         // The credit is typed in kilobytes and stored in bytes: 3 * 1024 gives 3072.000000.
         // RatioDown is not typed, so its 1 is the dialog's own value.
         dynamic_cast<TEdit*>(o.ControlWithId(108))->SetText("3");
         o.CmOk();
       },
       {{"RatiosEnable", "YES"}, {"Ratios", "BytesPerSession"}, {"RatioUp", "2"},
        {"RatioDown", "1"}, {"RatiosCredit", "3072.000000"}}},
      {"quota", IDC_QUOTA,
       [](TDialog& o) {
         o.ControlWithId(101)->SetCheck(BF_CHECKED);
         o.EvCommand(101, nullptr, BN_CLICKED);
         // The limit is typed in kilobytes as well, so 8 becomes 8192. The number after the comma
         // is the usage, still 0 for alice.
         dynamic_cast<TEdit*>(o.ControlWithId(102))->SetText("8");
         o.CmOk();
       },
       {{"QuotaEnable", "YES"}, {"QuotaMaxCurrent", "8192,0"}}},
      {"cancelled", IDC_QUOTA,
       [](TDialog& o) {
         o.ControlWithId(101)->SetCheck(BF_CHECKED);
         o.CmCancel();
       },
       {{"QuotaEnable", "<missing>"}, {"Enable", "<missing>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartAccounts();
    bool restoreAfter = false;
    SetModalRunner([&](TDialog& dialog) {
      auto* setup = dynamic_cast<RFTPSetupUserGroup*>(&dialog);
      // An option dialog is not an RFTPSetupUserGroup, so the cast gives null and the case's
      // operator answers it. This happens inside the Click below, before that call returns.
      if (!setup) {
        c.Operator(dialog);
        return;
      }
      Select(*setup, "alice");
      Click(*setup, c.Button);
      // Read before OK, which stores the entry and closes the dialog. At this point the option
      // dialog's values are held only in the setup dialog.
      restoreAfter = RestoreEnabled(*setup);
      setup->CmOk();
    });
    frame->EvCommand(CM_SETUPUSERS, nullptr, 0);
    SetModalRunner(nullptr);
    EXPECT_EQ(restoreAfter, c.Keys.front().second != std::string("<missing>"));
    for (const auto& [key, value] : c.Keys) EXPECT_EQ(Value("USER=alice", key), value) << key;
    TearDown();
  }
}

TEST_F(UserGroupSetup, PasswordField) {
  struct Case {
    const char* Name;
    const char* Line;    // the entry edited
    const char* Typed;   // into the password field; null: untouched (the home changes)
    const char* User;
    // A null Accepted or Refused means that no login of that kind is tried, as for anonymous,
    // where no password is expected to be refused.
    const char* Accepted;
    const char* Refused;
  } cases[] = {
      {"untouched", "alice", nullptr, "alice", "alicepw", "other"},
      {"changed", "alice", "fresh", "alice", "fresh", "alicepw"},
      {"emptied: no password anywhere, no login", "alice", "", "alice", nullptr, "alicepw"},
      {"anonymous never stores one", "Anonymous", "typed", "anonymous", "any@where.org", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartAccounts();
    // AccountsIni has no anonymous user, so the section is added before the dialog opens and reads
    // the list.
    WritePrivateProfileString("USER=Anonymous", "HomeDir", "c:\\pub", drive->IniPath().c_str());
    RunSetup(CM_SETUPUSERS, [&](RFTPSetupUserGroup& d) {
      Select(d, c.Line);
      TEdit* password = Field(d, IDC_PASSWORD);
      // Focus selects the whole field, so typing replaces the marker of the stored hash.
      d.EvCommand(IDC_PASSWORD, nullptr, EN_SETFOCUS);
      int start = -1, end = -1;
      password->GetSelection(start, end);
      EXPECT_EQ(start, 0);
      EXPECT_EQ(end, static_cast<int>(password->GetText().size()));
      // Null and empty differ here. Null leaves the password alone and changes the home directory,
      // so that a store really happens and must keep the old hash, not hash the marker. An empty
      // string removes the password.
      if (c.Typed)
        Type(d, IDC_PASSWORD, c.Typed);
      else
        Type(d, IDC_HOME_DIR, "c:\\pub");
      d.CmOk();
    });
    if (c.Accepted) {
      EXPECT_EQ(LoginCode(c.User, c.Accepted), "230");
    }
    if (c.Refused) {
      EXPECT_EQ(LoginCode(c.User, c.Refused), "530");
    }
    if (std::string(c.User) == "anonymous") {
      EXPECT_EQ(Value("USER=Anonymous", "Password"), "<missing>");
    }
    TearDown();
  }
}

TEST_F(UserGroupSetup, RestoreFollowsUnstoredChanges) {
  StartAccounts();
  RunSetup(CM_SETUPUSERS, [&](RFTPSetupUserGroup& d) {
    // The steps build on each other: each starts from the state the previous one left, so their
    // order is part of the test.
    struct Step {
      const char* Name;
      std::function<void()> Do;
      bool Enabled;
    } steps[] = {
        {"a loaded entry", [&] { Select(d, "alice"); }, false},
        {"a typed field", [&] { Type(d, IDC_HOME_DIR, "c:\\x"); }, true},
        {"restored", [&] { Click(d, IDC_RESTORE); }, false},
        {"a flag with no rule selected", [&] {
           // With no rule selected the flag has no rule to change, yet the click still has to
           // count as an unstored change.
           Rules(d)->SetSelIndex(-1);
           d.EvCommand(IDC_RULE_READ, nullptr, BN_CLICKED);
         }, true},
        {"stored", [&] { Click(d, IDC_STORE); }, false},
        {"a rule moved down", [&] {
           Rules(d)->SetSelIndex(0);
           Click(d, IDC_RULE_DOWN);
         }, true},
        {"another entry selected, the change stored first", [&] { Select(d, "bob"); }, false},
    };
    for (const Step& step : steps) {
      step.Do();
      EXPECT_EQ(RestoreEnabled(d), step.Enabled) << step.Name;
    }
    EXPECT_EQ(Field(d, IDC_HOME_DIR)->GetText(), "c:\\") << "bob's";
  });
  EXPECT_EQ(Value("USER=alice", "Access1"), "c:\\pub,RLP");
  EXPECT_EQ(Value("USER=alice", "HomeDir"), "c:\\");
  EXPECT_EQ(beeps, 0);
}

TEST_F(UserGroupSetup, ASectionThatIsNoHomeIsReachedByItsLine) {
  Start("[GLOBAL]\r\nVersion=2.1.0.3\r\nPortNr=0\r\n[IP-HOMES]\r\nIP1=127.0.0.2\r\n"
        "[USER=bob]\r\nHomeDir=c:\\\r\n[USER=bob@x]\r\nHomeDir=c:\\x\r\n");
  // Delete asks for confirmation, so every message box in this test is answered with OK.
  SetMessageBoxAnswerer([](const TMessageBoxCall&) { return IDOK; });
  RunSetup(CM_SETUPUSERS, [&](RFTPSetupUserGroup& d) {
    // The text after the '@' is not a home number, so the line shows the section name whole, even
    // though an IP home is configured.
    EXPECT_EQ(Lines(d.GetEntries()), (std::vector<std::string>{"bob", "bob@x"}));
    Select(d, "bob@x");
    EXPECT_EQ(Field(d, IDC_HOME_DIR)->GetText(), "c:\\x");
    Click(d, IDC_DELETE);
    EXPECT_EQ(Lines(d.GetEntries()), std::vector<std::string>{"bob"});
  });
  SetMessageBoxAnswerer(nullptr);
  // Only the selected section may go; plain bob shares the name before the '@' and has to keep his
  // keys.
  EXPECT_EQ(Value("USER=bob@x", "HomeDir"), "<missing>");
  EXPECT_EQ(Value("USER=bob", "HomeDir"), "c:\\");
}

TEST_F(UserGroupSetup, AnUnreadableFileClosesTheSetupWithTheBeep) {
  StartAccounts();
  const std::string ini = drive->IniPath();
  // With the file renamed, reading the entries fails. Its absence afterwards also shows that
  // nothing was stored, since writing a key would have created a new file.
  ASSERT_EQ(rename(ini.c_str(), (ini + ".away").c_str()), 0);
  bool answered = false;
  SetModalRunner([&](TDialog&) { answered = true; });
  frame->EvCommand(CM_SETUPUSERS, nullptr, 0);
  SetModalRunner(nullptr);
  EXPECT_FALSE(answered) << "the dialog closed before the operator saw it";
  EXPECT_EQ(beeps, 1);
  EXPECT_NE(access(ini.c_str(), F_OK), 0) << "nothing was written";
  rename((ini + ".away").c_str(), ini.c_str());
}

TEST_F(UserGroupSetup, FailuresAndQuestionsKeepTheFieldsAndTheFile) {
  // These keys land in alice's section: a limit of 1048576 bytes with 0 used.
  StartAccounts("QuotaEnable=YES\r\nQuotaMaxCurrent=1048576,0\r\n");
  RunSetup(CM_SETUPUSERS, [&](RFTPSetupUserGroup& d) {
    // The entry is loaded while its usage is still 0. The upload then raises it to 40000 in the
    // file, so a store that wrote back the loaded number would wipe out the server's count.
    Select(d, "alice");
    // An upload while the dialog is open: the server charges it to the usage in the file.
    int client = -1;
    ASSERT_EQ(Login("alice", "alicepw", client), "230");
    EXPECT_EQ(Upload(client, "/up.bin", std::string(40000, 'u')), "226") << lastReply;
    Disconnect(client);
    EXPECT_EQ(Value("USER=alice", "QuotaMaxCurrent"), "1048576,40000");

    // A read-only file: the store is refused and told, the fields stay unsaved.
    Type(d, IDC_HOME_DIR, "c:\\pub");
    // The refusal depends on file permissions, which do not bind root, so this part needs an
    // ordinary user account.
    chmod(drive->IniPath().c_str(), 0444);
    const std::string before = drive->ReadIni();
    // Selecting another line first stores the changed entry. That fails here, so the dialog must
    // return to alice instead of loading bob over the unsaved fields.
    Select(d, "bob");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, "Store User");
    EXPECT_NE(boxes[0].Text.find("Cannot write user \"alice\""), std::string::npos);
    EXPECT_EQ(Field(d, IDC_USER_NAME)->GetText(), "alice") << "the selection went back";
    EXPECT_TRUE(RestoreEnabled(d));
    EXPECT_EQ(drive->ReadIni(), before);
    chmod(drive->IniPath().c_str(), 0600);
    Click(d, IDC_STORE);
    EXPECT_FALSE(RestoreEnabled(d));
    EXPECT_EQ(Value("USER=alice", "QuotaMaxCurrent"), "1048576,40000") << "the server's usage stays";
    EXPECT_EQ(Value("USER=alice", "HomeDir"), "c:\\pub");

    // Storing under another entry's name asks first; No keeps both.
    answer = IDNO;
    // alice is still the loaded entry and only the name field changes, so a store would overwrite
    // bob's section. His Group key below shows that No left it alone.
    Type(d, IDC_USER_NAME, "bob");
    Click(d, IDC_STORE);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].Text, "User \"bob\" exists already\nDo you want to replace it?");
    EXPECT_EQ(Value("USER=bob", "Group"), "staff");
    EXPECT_TRUE(RestoreEnabled(d));
    Click(d, IDC_RESTORE);
    EXPECT_EQ(Field(d, IDC_USER_NAME)->GetText(), "alice");
    EXPECT_FALSE(RestoreEnabled(d));

    // Names that cannot name a section are refused with the beep.
    for (const char* name : {"bad]name", "tab\tname", "at@home", "[x"}) {
      Type(d, IDC_USER_NAME, name);
      // The count is taken anew for each name, so that one refusal with two beeps cannot hide
      // another with none.
      const int before = beeps;
      Click(d, IDC_STORE);
      EXPECT_EQ(beeps, before + 1) << name;
    }
    EXPECT_EQ(Value("USER=bad]name", "HomeDir"), "<missing>");
    // Puts alice's name back in place of the last refused one before the delete steps.
    Click(d, IDC_RESTORE);

    // Delete asks with the line; Cancel keeps it, OK deletes the section.
    answer = IDCANCEL;
    Click(d, IDC_DELETE);
    EXPECT_EQ(boxes.back().Text, "Are you sure you want to delete user \"alice\"?");
    EXPECT_EQ(boxes.back().Caption, "Delete User");
    EXPECT_GE(d.GetEntries()->FindExactString("alice", -1), 0);
    answer = IDOK;
    chmod(drive->IniPath().c_str(), 0444);
    Click(d, IDC_DELETE);
    // The last box is now the failure message, which follows the question; both get OK as their
    // answer. The line must stay, because its section is still in the file.
    EXPECT_EQ(boxes.back().Text, "Cannot delete user \"alice\" from " + drive->IniPath() + "!");
    EXPECT_GE(d.GetEntries()->FindExactString("alice", -1), 0) << "the line stays with its section";
    chmod(drive->IniPath().c_str(), 0600);
    Click(d, IDC_DELETE);
    EXPECT_LT(d.GetEntries()->FindExactString("alice", -1), 0);
    EXPECT_EQ(Value("USER=alice", "HomeDir"), "<missing>");
  });
  // The deletion reaches the server too: the password that logged in earlier in this test is now
  // refused.
  EXPECT_EQ(LoginCode("alice", "alicepw"), "530");
}

}  // namespace
